#include "lines/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"
#include "tests/skips.h"
#include "tests/lines/one_processor.h"

namespace vumara {
namespace {

using platform::ManualClock;

// A timer owner that counts its calls and can run a hook inside a call.
class Counter : public CTimer<Counter> {
 public:
  explicit Counter(platform::Clock& clock) : CTimer<Counter>(clock) {}
  ~Counter() { Stop(); }

  void OnTimer() {
    calls.fetch_add(1);
    if (hook) hook();
  }

  std::atomic<int> calls{0};
  std::function<void()> hook;
};

TEST(TimerTest, CallsComeOnePeriodApartAndNeverAtOnce) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock;
  Counter timer(clock);
  timer.Start(20);
  clock.Settle();
  EXPECT_EQ(timer.calls, 0);
  clock.Advance(19);
  EXPECT_EQ(timer.calls, 0);
  clock.Advance(1);
  EXPECT_EQ(timer.calls, 1);
  clock.Advance(60);
  EXPECT_EQ(timer.calls, 4);
  timer.Stop();
  clock.Advance(100);
  EXPECT_EQ(timer.calls, 4) << "no call may follow a returned Stop";
  EXPECT_FALSE(timer.IsRunning());
}

TEST(TimerTest, StartThenStopAtOnceMakesNoCall) {
  ManualClock clock;
  Counter timer(clock);
  timer.Start(20);
  timer.Stop();
  clock.Advance(100);
  EXPECT_EQ(timer.calls, 0);
  timer.Stop();  // an idle timer's Stop changes nothing
  EXPECT_FALSE(timer.IsRunning());
}

TEST(TimerTest, StartOnRunningTimerKeepsOneWorkerAndTakesNewPeriodFromNextSleep) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock;
  Counter timer(clock);
  timer.Start(10);
  clock.Settle();
  timer.Start(20);  // the worker already sleeps until 10
  clock.Advance(10);
  EXPECT_EQ(timer.calls, 1);
  clock.Advance(19);
  EXPECT_EQ(timer.calls, 1);
  clock.Advance(1);
  EXPECT_EQ(timer.calls, 2);
  EXPECT_EQ(timer.Period(), 20u);
}

TEST(TimerTest, PeriodZeroRunsAPassForEveryStepOfTheClock) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock;
  Counter timer(clock);
  timer.Start(0);
  for (int i = 0; i < 5; ++i) clock.Advance(1);
  EXPECT_EQ(timer.calls, 5);
}

TEST(TimerTest, StopCutsTheLongestSleepShort) {
  // With the system clock: a Stop that waited out the period would hang.
  Counter timer(platform::SystemClock());
  timer.Start(2147483647u);
  timer.Stop();
  EXPECT_EQ(timer.calls, 0);
  EXPECT_FALSE(timer.IsRunning());
}

TEST(TimerTest, StopDuringACallLetsItFinishAndDispatchesWhatItSends) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock;
  Counter timer(clock);
  const platform::ThreadId owner = platform::CurrentThreadId();
  std::atomic<bool> dispatched{false};
  std::atomic<bool> callFinished{false};
  // The call blocks on work sent to the owner's thread, as a worker that
  // moves the control's window does; only Stop's dispatching wait runs it.
  timer.hook = [&] {
    platform::SendToThread(owner, [&] { dispatched = true; });
    callFinished = true;
  };
  timer.Start(20);
  clock.Settle();
  std::thread advancer([&] { clock.Advance(20); });
  while (timer.calls == 0) std::this_thread::yield();
  timer.Stop();
  advancer.join();
  EXPECT_TRUE(dispatched);
  EXPECT_TRUE(callFinished);
  EXPECT_EQ(timer.calls, 1);
}

TEST(TimerTest, StartDuringStopsWaitGetsAWorkerOfItsOwn) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock;
  Counter timer(clock);
  const platform::ThreadId owner = platform::CurrentThreadId();
  std::atomic<bool> restarted{false};
  timer.hook = [&] {
    if (restarted.exchange(true)) return;
    // A message dispatched while Stop waits starts the timer again.
    platform::SendToThread(owner, [&] { timer.Start(5); });
  };
  timer.Start(20);
  clock.Settle();
  std::thread advancer([&] { clock.Advance(20); });
  while (timer.calls == 0) std::this_thread::yield();
  timer.Stop();
  advancer.join();
  EXPECT_TRUE(timer.IsRunning()) << "the Start made during the wait is not lost";
  const int before = timer.calls;
  clock.Advance(5);
  EXPECT_EQ(timer.calls, before + 1) << "the new worker runs with its own period";
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
}

TEST(TimerTest, AThreadThatCannotBeCreatedLeavesTheTimerIdle) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock;
  Counter timer(clock);
  platform::Thread::FailStartsForTesting(true);
  EXPECT_EQ(timer.Start(20), S_OK);
  platform::Thread::FailStartsForTesting(false);
  EXPECT_FALSE(timer.IsRunning());
  clock.Advance(100);  // would hang waiting for a worker the clock was told about
  EXPECT_EQ(timer.calls, 0);
  timer.Start(20);
  EXPECT_TRUE(timer.IsRunning());
}

// The times of every call a timer makes over one script of starts, stops,
// period changes and advances, on a clock of either kind.
std::vector<uint32_t> CallTimes(ManualClock::Workers workers) {
  ManualClock clock(1000, workers);
  std::vector<uint32_t> times;
  std::mutex mutex;  // the calls come on the workers' threads
  Counter a(clock);
  Counter b(clock);
  a.hook = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(clock.TickCount());
  };
  b.hook = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(100000 + clock.TickCount());
  };
  a.Start(20);
  clock.Advance(45);
  b.Start(15);
  clock.Advance(30);
  a.Start(7);  // takes effect from the next wait
  clock.Advance(50);
  a.Stop();
  clock.Advance(25);
  a.Start(0);  // a period of 0 waits until the clock next moves
  clock.Advance(1);
  clock.Advance(3);
  b.Stop();
  a.Start(9);
  clock.Advance(40);
  b.Start(5);
  clock.Advance(12);
  b.Stop();
  b.Start(5);  // a new wait from now
  clock.Advance(60);
  return times;
}

TEST(TimerTest, CallsTheClockMakesItselfComeAtTheTimesAndInTheOrderOfAWorkersCalls) {
  VUMARA_NEEDS_THREADS();
  // Workers due at one instant are woken one after another in the order
  // they started, as the clock's own calls are made: the two lists agree
  // call for call, on one processor and on many, every time.
  const std::vector<uint32_t> inlined = CallTimes(ManualClock::Workers::kInline);
  ASSERT_GT(inlined.size(), 20u);
  const auto a60 = std::find(inlined.begin(), inlined.end(), 1060u);
  ASSERT_TRUE(a60 != inlined.end() && a60 + 1 != inlined.end() && a60[1] == 101060u)
      << "a and b are due together at 60, a (started first) first";
  for (bool one_processor : {true, false}) {
    std::optional<testing::OneProcessor> pinned;
    if (one_processor) pinned.emplace();
    for (int run = 0; run < 10; ++run) {
      ASSERT_EQ(CallTimes(ManualClock::Workers::kThreads), inlined)
          << "run " << run << (one_processor ? ", pinned" : "");
    }
  }
}

TEST(TimerTest, AStartIsCompleteWhenItReturns) {
  VUMARA_NEEDS_THREADS();
  // On one processor a new worker's thread runs only once its creator
  // waits, so a worker that read its period or the time only when it first
  // ran would see what the caller did after the Start: here a new period
  // given at once, which a running timer takes from its next sleep on.
  const testing::OneProcessor pinned;
  ASSERT_TRUE(pinned.pinned());
  for (ManualClock::Workers workers : {ManualClock::Workers::kThreads, ManualClock::Workers::kInline}) {
    for (int run = 0; run < 20; ++run) {
      SCOPED_TRACE(run);
      ManualClock clock(0, workers);
      Counter timer(clock);
      std::vector<uint32_t> times;
      timer.hook = [&] { times.push_back(clock.TickCount()); };
      timer.Start(20);
      timer.Start(15);
      clock.Advance(19);
      EXPECT_TRUE(times.empty());
      clock.Advance(31);
      EXPECT_EQ(times, (std::vector<uint32_t>{20, 35, 50}));
      timer.Stop();
    }
  }
}

TEST(TimerTest, AClockThatMakesTheCallsItselfNeedsNoThreadAndCallsOnTheAdvancingThread) {
  ManualClock clock(0, ManualClock::Workers::kInline);
  Counter timer(clock);
  platform::ThreadId caller = 0;
  timer.hook = [&] { caller = platform::CurrentThreadId(); };
  platform::Thread::FailStartsForTesting(true);
  timer.Start(20);
  platform::Thread::FailStartsForTesting(false);
  EXPECT_TRUE(timer.IsRunning());
  clock.Advance(100);
  EXPECT_EQ(timer.calls, 5);
  EXPECT_EQ(caller, platform::CurrentThreadId());
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  clock.Advance(100);
  EXPECT_EQ(timer.calls, 5);
}

}  // namespace
}  // namespace vumara
