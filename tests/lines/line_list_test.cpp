/*
 * Pins down how a line's tick follows its level and how the list keeps its line records across
 * resizes. The first tests drive single LineState values by hand: SetLevel raises and stamps the
 * tick, and UpdateTick later lets it fall. The list tests then grow, shrink and refuse counts,
 * comparing record addresses as well as values, and the last one leaves the passes to the list's
 * own worker. Time comes from a ManualClock, so stamps and pass times are exact. The tests touch a
 * list's records under LineListLock, and each guard ends before the clock is advanced.
 */
#include "lines/line_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "tests/skips.h"

namespace vumara {
namespace {

using platform::LockGuard;
using platform::ManualClock;

TEST(LineStateTest, SetLevelLiftsAndStampsOnlyAboveTheTick) {
  ManualClock clock(500);
  LineState line;
  line.SetLevel(-20.0f, clock);
  EXPECT_EQ(line.tick, -20.0f);
  EXPECT_EQ(line.tickStamp, 500u);

  clock.Advance(30);
  line.SetLevel(-50.0f, clock);  // a falling level leaves the tick
  EXPECT_EQ(line.level, -50.0f);
  EXPECT_EQ(line.tick, -20.0f);
  EXPECT_EQ(line.tickStamp, 500u);

  line.SetLevel(-20.0f, clock);  // equal to the tick: no lift, no new stamp
  EXPECT_EQ(line.tickStamp, 500u);

  // Comparisons with NaN are false, so a "greater than the tick" test rejects it, while a negated
  // "not at or below" test would let it through.
  line.SetLevel(std::numeric_limits<float>::quiet_NaN(), clock);
  EXPECT_EQ(line.tick, -20.0f) << "a NaN never lifts";
}

// Each row: hold time, stamp, the clock when UpdateTick runs, the level and
// tick before, and the tick and stamp after.
struct TickCase {
  const char* name;
  int32_t hold;
  uint32_t stamp;
  // May be numerically below the stamp once the 32-bit count wraps, so only the unsigned
  // difference between the two gives the time held.
  uint32_t now;
  float level;
  float tick;
  float tickAfter;
  uint32_t stampAfter;
};

// A pass first drops a released tick by one, then lifts it if the level is now above it. From -30
// the tick falls to -31, the level of -30.5 lifts it to -30.5, and the stamp moves to 1300. A fall
// alone keeps the old stamp, so the next pass drops the tick again.
TEST(LineStateTest, UpdateTickHoldsFallsAndLifts) {
  // In the wrap rows, 0x10 minus 0xFFFFFFF0 is 32 ms, still inside the hold of 200, and 0xB8 minus
  // 0xFFFFFFF0 is exactly 200, which releases the tick.
  const TickCase cases[] = {
      {"held one ms before the hold time ends", 200, 1000, 1199, -50.0f, -20.0f, -20.0f, 1000},
      {"falls by exactly one when the hold time is reached", 200, 1000, 1200, -50.0f, -20.0f, -21.0f, 1000},
      {"keeps falling once released", 200, 1000, 5000, -50.0f, -30.0f, -31.0f, 1000},
      {"lifted back onto the level and restamped", 200, 1000, 1300, -30.5f, -30.0f, -30.5f, 1300},
      {"a tick on its level falls and is lifted in one pass", 200, 0, 200, -91.0f, -91.0f, -91.0f, 200},
      {"hold time 0 falls at the first pass", 0, 1000, 1000, -50.0f, -20.0f, -21.0f, 1000},
      {"held across the 32-bit wrap", 200, 0xFFFFFFF0u, 0x00000010u, -50.0f, -20.0f, -20.0f, 0xFFFFFFF0u},
      {"released across the 32-bit wrap", 200, 0xFFFFFFF0u, 0x000000B8u, -50.0f, -20.0f, -21.0f, 0xFFFFFFF0u},
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock(c.now);
    // The initializer follows LineState's member order, hold, level, tick, stamp, which differs
    // from the column order of the rows.
    LineState line{c.hold, c.level, c.tick, c.stamp};
    line.UpdateTick(clock);
    EXPECT_EQ(line.tick, c.tickAfter);
    EXPECT_EQ(line.tickStamp, c.stampAfter);
    EXPECT_EQ(line.level, c.level);
  }
}

TEST(LineListTest, ResizesKeepTheRecordsOfSurvivingLines) {
  ManualClock clock(77);
  CMyLineList list(clock);
  ASSERT_TRUE(list.SetLineCount(100));
  list.SetHoldTime(200);
  // Holds addresses, not copies, so the test notices a resize that moves a surviving record even
  // if its values are kept.
  std::vector<LineState*> before;
  {
    LockGuard guard(list.LineListLock());
    for (int i = 0; i < 100; ++i) {
      list.GetLine(i)->SetLevel(-1.0f * static_cast<float>(i), clock);
      before.push_back(list.GetLine(i));
    }
  }

  ASSERT_TRUE(list.SetLineCount(40));
  EXPECT_EQ(list.Count(), 40);
  ASSERT_TRUE(list.SetLineCount(60));
  EXPECT_EQ(list.Count(), 60);

  LockGuard guard(list.LineListLock());
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(list.GetLine(i), before[i]) << "line " << i << " keeps its record";
    EXPECT_EQ(list.GetLine(i)->level, -1.0f * static_cast<float>(i));
    EXPECT_EQ(list.GetLine(i)->holdTime, 200);
    EXPECT_EQ(list.GetLine(i)->tickStamp, 77u);
  }
  for (int i = 40; i < 60; ++i) {
    const LineState* line = list.GetLine(i);
    EXPECT_EQ(line->holdTime, 1000) << "new lines do not take the current hold time";
    EXPECT_EQ(line->level, kLevelFloor);
    EXPECT_EQ(line->tick, kLevelFloor);
    EXPECT_EQ(line->tickStamp, 0u);
  }
}

// However the count swings, across block edges and between the bounds, a
// line that stays keeps its record and one the count brings back is new.
TEST(LineListTest, SwingsOfTheCountKeepSurvivorsAndBringBackNewLines) {
  const struct {
    int32_t first, down, up;
  } swings[] = {{1025, 1023, 2049},
                {2048, 1024, 1025},
                {CMyLineList::kMaxLineCount, 3, CMyLineList::kMaxLineCount},
                {5, 0, 3000}};
  for (const auto& swing : swings) {
    SCOPED_TRACE(std::to_string(swing.first) + " " + std::to_string(swing.down) + " " + std::to_string(swing.up));
    ManualClock clock(5);
    CMyLineList list(clock);
    ASSERT_TRUE(list.SetLineCount(swing.first));
    list.SetHoldTime(300);
    std::vector<LineState*> before;
    {
      LockGuard guard(list.LineListLock());
      for (int32_t i = 0; i < swing.first; ++i) {
        list.GetLine(i)->SetLevel(-2.0f, clock);
        before.push_back(list.GetLine(i));
      }
    }
    ASSERT_TRUE(list.SetLineCount(swing.down));
    ASSERT_TRUE(list.SetLineCount(swing.up));
    ASSERT_EQ(list.Count(), swing.up);
    LockGuard guard(list.LineListLock());
    for (int32_t i = 0; i < swing.up; ++i) {
      const LineState* line = list.GetLine(i);
      if (i < swing.down) {
        // ASSERT stops at the first bad line, where EXPECT could report thousands.
        ASSERT_EQ(line, before[static_cast<size_t>(i)]) << "line " << i;
        ASSERT_EQ(line->holdTime, 300) << "line " << i;
        ASSERT_EQ(line->level, -2.0f) << "line " << i;
      } else {
        ASSERT_EQ(line->holdTime, 1000) << "line " << i;
        ASSERT_EQ(line->level, kLevelFloor) << "line " << i;
        ASSERT_EQ(line->tick, kLevelFloor) << "line " << i;
        ASSERT_EQ(line->tickStamp, 0u) << "line " << i;
      }
    }
  }
}

// With its level on the floor, a line's tick stays at -10 until later passes let it fall.
TEST(LineListTest, ResetLevelsDropsLevelsAndKeepsTicks) {
  ManualClock clock;
  CMyLineList list(clock);
  list.SetLineCount(3);
  LockGuard guard(list.LineListLock());
  for (int i = 0; i < 3; ++i) list.GetLine(i)->SetLevel(-10.0f, clock);
  list.ResetLevels();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.GetLine(i)->level, kLevelFloor);
    EXPECT_EQ(list.GetLine(i)->tick, -10.0f);
  }
}

TEST(LineListTest, RefusedResizesLeaveTheListAsItWasAndTheLockFree) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock;
  CMyLineList list(clock);
  ASSERT_TRUE(list.SetLineCount(10));
  LineState* first;
  {
    LockGuard guard(list.LineListLock());
    first = list.GetLine(0);
  }

  EXPECT_FALSE(list.SetLineCount(-1));
  EXPECT_FALSE(list.SetLineCount(CMyLineList::kMaxLineCount + 1));
  // The switch belongs to the class, not to this list, so it must be off again before the resize
  // at the end.
  CMyLineList::FailAllocationsForTesting(true);
  EXPECT_FALSE(list.SetLineCount(20));
  CMyLineList::FailAllocationsForTesting(false);

  EXPECT_EQ(list.Count(), 10);
  // Another thread can still take the lock.
  std::thread other([&] { list.SetHoldTime(5); });
  // Hangs if a refused resize kept the lock. A call from this thread might not show that, since a
  // thread can use the list while holding its lock, as the final resize does.
  other.join();
  LockGuard guard(list.LineListLock());
  EXPECT_EQ(list.GetLine(0), first);
  EXPECT_EQ(list.GetLine(9)->holdTime, 5);
  EXPECT_TRUE(list.SetLineCount(CMyLineList::kMaxLineCount));
}

TEST(LineListTest, TickWorkerLetsTicksFallOnePerPeriodAfterTheHold) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock(1000);
  CMyLineList list(clock);
  list.SetLineCount(3);
  list.SetHoldTime(200);
  list.SetTickPeriod(20);
  clock.Settle();
  {
    LockGuard guard(list.LineListLock());
    list.GetLine(1)->SetLevel(-10.0f, clock);  // stamped at 1000
    // Drops the level far below the tick so that it cannot lift the falling tick; the stamp stays
    // at 1000.
    list.GetLine(1)->SetLevel(-91.0f, clock);
  }
  clock.Advance(180);  // passes at 1020 .. 1180: still held
  {
    LockGuard guard(list.LineListLock());
    EXPECT_EQ(list.GetLine(1)->tick, -10.0f);
  }
  clock.Advance(100);  // passes at 1200 .. 1280: five falls
  {
    LockGuard guard(list.LineListLock());
    // The hold ends at 1000 + 200, so the pass at 1200 already counts, and five falls take -10 to
    // -15.
    EXPECT_EQ(list.GetLine(1)->tick, -15.0f);
    EXPECT_EQ(list.GetLine(0)->tick, kLevelFloor) << "an idle line sits on the floor";
  }

  list.EnableTicks(0);
  EXPECT_FALSE(list.IsRunning());
  clock.Advance(100);
  {
    LockGuard guard(list.LineListLock());
    // Five more periods have gone by, so a worker still running would have brought the tick to
    // -20.
    EXPECT_EQ(list.GetLine(1)->tick, -15.0f) << "stopped ticks do not fall";
  }
  list.EnableTicks(1);
  EXPECT_TRUE(list.IsRunning());
  // The period set before the stop outlasts it, as EnableTicks is given none.
  EXPECT_EQ(list.Period(), 20u);
}

}  // namespace
}  // namespace vumara
