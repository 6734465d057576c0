// The library from the inside: what a program cannot see through the API
// alone (the threads it asks for, a directory changed during a write).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "embed/names.h"
#include "include/vumara/vumara.h"
#include "platform/thread.h"
#include "tests/skips.h"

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

// A temporary file swapped for a link (or another file) before its rename
// would put that in place of the record: the write fails, a link put there
// is taken away again, and the file it named stays as it was.
TEST(RecordFile, WhatTheRenamePutsInPlaceMustBeTheFileWritten) {
  VUMARA_NEEDS_POSIX_FILES();
  const std::string dir = ::testing::TempDir() + "vumara_library_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string other = dir + "/other";
  std::ofstream(other) << "not a record";
  for (bool swap_for_link : {true, false}) {
    SCOPED_TRACE(swap_for_link ? "a link" : "another file");
    embed::SetBeforeRenameForTesting([&](const std::string& temp) {
      unlink(temp.c_str());
      if (swap_for_link) {
        ASSERT_EQ(symlink(other.c_str(), temp.c_str()), 0);
      } else {
        ASSERT_EQ(link(other.c_str(), temp.c_str()), 0);
      }
    });
    std::string error;
    EXPECT_FALSE(embed::WriteFileReplacing(dir + "/look.rec", std::vector<uint8_t>(162, 7), &error));
    embed::SetBeforeRenameForTesting(nullptr);
    EXPECT_NE(error.find("not the record written"), std::string::npos) << error;
    struct stat st {};
    if (swap_for_link) {
      EXPECT_NE(lstat((dir + "/look.rec").c_str(), &st), 0) << "the planted link is gone";
    }
    std::ifstream in(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "not a record");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> left =
        swap_for_link ? std::vector<std::string>{"other"} : std::vector<std::string>{"look.rec", "other"};
    EXPECT_EQ(names, left) << "no temporary file is left";
    unlink((dir + "/look.rec").c_str());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vumara
