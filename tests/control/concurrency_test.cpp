// Property writes, level stores and tick passes on three threads at once.
// Run under the thread sanitizer, this shows the line-list lock and the
// property fields keep every shared access ordered.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "control/control.h"
#include "tests/skips.h"

namespace vumara {
namespace {

TEST(ConcurrencyTest, WritesStoresAndTickPassesOnThreeThreads) {
  VUMARA_NEEDS_THREADS();
  CVumara2 control(platform::SystemClock());
  control.put_TickDelayTime(0);
  control.put_TickReleaseTime(0);  // the tick worker passes as fast as it can

  std::atomic<bool> done{false};
  std::thread sender([&] {
    // Stores levels the way the intake does: all lines under one hold of the lock.
    float level = -90.0f;
    while (!done.load()) {
      platform::LockGuard guard(control.Lines().LineListLock());
      for (int32_t i = 0; i < control.Lines().Count(); ++i) {
        control.Lines().GetLine(i)->SetLevel(level, control.Lines().LineClock());
      }
      level = level > 0.0f ? -90.0f : level + 7.0f;
    }
  });

  for (int round = 0; round < 300; ++round) {
    control.put_LineCount(3 + (round * 37) % 400);
    control.put_TickDelayTime(round % 50);
    control.put_MidPoint(round % 101);
    control.put_ShowTicks(round % 7 == 0 ? VARIANT_FALSE : VARIANT_TRUE);
    control.put_TickReleaseTime(round % 3);
    render::RenderProps props = control.SnapshotRenderProps();
    EXPECT_GE(props.lineCount, 3);
  }
  done.store(true);
  sender.join();

  LONG count = 0;
  control.get_LineCount(&count);
  EXPECT_EQ(count, 3 + (299 * 37) % 400);
}

}  // namespace
}  // namespace vumara
