// The library from the inside: what a program cannot see through the API
// alone (the threads it asks for).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "include/vumara/vumara.h"
#include "platform/thread.h"

namespace vumara {
namespace {

// A control whose time makes the workers' calls itself starts no thread,
// whatever it is asked, so a build for a system without threads runs it.
TEST(InlineTime, AControlStartsNoThread) {
  const int before = platform::Thread::StartsAskedForTesting();
  {
    ManualTime time(WorkerCalls::kInline);
    ControlOptions options;
    options.time = &time;
    const std::unique_ptr<Control> control = Control::Create(options);
    ASSERT_NE(control, nullptr);
    options.window = false;
    const std::unique_ptr<Control> windowless = Control::Create(options);
    ASSERT_NE(windowless, nullptr);
    ASSERT_TRUE(control->SetFormat(44100, 2));
    ASSERT_TRUE(control->Send(std::vector<int16_t>(4096, 1000)));
    for (const char* set : {"AutoRepaint", "ShowTicks"}) {
      ASSERT_TRUE(control->Set(set, "false"));
      ASSERT_TRUE(control->Set(set, "true"));
    }
    ASSERT_TRUE(control->Set("TickReleaseTime", "5"));
    time.Advance(100);
    control->Repaint();
    const std::vector<uint8_t> record = control->SaveRecord();
    // A load tries the record on a control of its own first.
    ASSERT_TRUE(windowless->LoadRecord(record));
    EXPECT_FALSE(windowless->LoadRecord(std::vector<uint8_t>(record.begin(), record.begin() + 100)));
    ASSERT_TRUE(control->LoadRecord(record));
    ASSERT_TRUE(windowless->OpenWindow(120, 60));
    ASSERT_TRUE(windowless->Resize(200, 80));
    control->StopRepaintWorker();
    time.Advance(100);
  }
  EXPECT_EQ(platform::Thread::StartsAskedForTesting(), before);
}

}  // namespace
}  // namespace vumara
