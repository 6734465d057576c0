// PNG export and import: round trips, replacement of an existing file, and
// failures that report the path and leave nothing behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/portable/raster.h"

namespace vumara::gfx {
namespace {

// Exercises WritePng and ReadPng on real files in a directory made fresh for each test. SetUp
// creates it and keeps its path in dir_, the tests build images with Pattern and write them there,
// and Entries lists what the calls left behind, which is how a stray temporary shows up. TearDown
// uses the same listing to empty the directory before removing it.
class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "vumara_png_XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and dir_ is
    // taken from it only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& name : Entries()) std::remove((dir_ + "/" + name).c_str());
    rmdir((dir_ + "/sub").c_str());
    // rmdir removes only an empty directory, so this has to come last.
    rmdir(dir_.c_str());
  }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
      }
      closedir(d);
    }
    return names;
  }
  std::string dir_;
};

std::vector<uint32_t> Pattern(int32_t w, int32_t h) {
  std::vector<uint32_t> pixels;
  // The unsigned product wraps and the mask clears the top byte: i = 1 gives 0x9E3779B1, stored as
  // 0x003779B1. The odd factor keeps the pixels of one image distinct, so swapped or shifted
  // pixels show.
  for (int32_t i = 0; i < w * h; ++i) pixels.push_back((static_cast<uint32_t>(i) * 2654435761u) & 0x00FFFFFFu);
  return pixels;
}

TEST_F(PngTest, RoundTripKeepsEveryPixelAndIgnoresTheTopByte) {
  for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {402, 152}}) {
    std::vector<uint32_t> pixels = Pattern(w, h);
    std::vector<uint32_t> written = pixels;
    written[0] |= 0xFF000000u;  // not part of the colour
    // The name is the same in each pass, so the second and third writes replace an existing file.
    std::string path = dir_ + "/image.png";
    std::string error;
    ASSERT_TRUE(WritePng(path, written.data(), w, h, &error)) << error;
    std::vector<uint32_t> read;
    int32_t rw = 0, rh = 0;
    ASSERT_TRUE(ReadPng(path, &read, &rw, &rh, &error)) << error;
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    // Compared with the copy whose top byte is clear: the first pixel is written as 0xFF000000 and
    // must read back as 0.
    EXPECT_EQ(read, pixels);
    EXPECT_EQ(Entries(), std::set<std::string>{"image.png"});  // no temporary left
  }
}

TEST_F(PngTest, FailedWritesReportThePathAndLeaveNoFile) {
  std::vector<uint32_t> pixels = Pattern(4, 4);
  std::string error;
  std::string missing = dir_ + "/no/such/dir/x.png";
  EXPECT_FALSE(WritePng(missing, pixels.data(), 4, 4, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;

  // The target is a directory: the temporary is written, the rename fails,
  // and the temporary is removed again.
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  // Without this the message from the first failure would satisfy the check below.
  error.clear();
  EXPECT_FALSE(WritePng(dir_ + "/sub", pixels.data(), 4, 4, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Entries(), std::set<std::string>{"sub"});

  EXPECT_FALSE(WritePng(dir_ + "/a.png", nullptr, 4, 4, &error));
  EXPECT_FALSE(WritePng(dir_ + "/a.png", pixels.data(), 0, 4, &error));
  // Passing no error string must be accepted even when the write fails.
  EXPECT_FALSE(WritePng(dir_ + "/a.png", pixels.data(), 4, -1, nullptr));
  EXPECT_EQ(Entries(), std::set<std::string>{"sub"});
}

TEST_F(PngTest, FailedWriteKeepsThePreviousFile) {
  std::vector<uint32_t> first = Pattern(3, 2);
  std::string path = dir_ + "/keep.png";
  std::string error;
  ASSERT_TRUE(WritePng(path, first.data(), 3, 2, &error)) << error;
  EXPECT_FALSE(WritePng(path, first.data(), 0, 0, &error));
  std::vector<uint32_t> read;
  int32_t w, h;
  ASSERT_TRUE(ReadPng(path, &read, &w, &h, &error)) << error;
  EXPECT_EQ(read, first);
}

TEST_F(PngTest, BadFilesAreRefusedWithAMessage) {
  std::string garbage = dir_ + "/garbage.png";
  std::ofstream(garbage) << "not a png at all";
  std::string truncated = dir_ + "/truncated.png";
  {
    std::vector<uint32_t> pixels = Pattern(64, 64);
    std::string error;
    ASSERT_TRUE(WritePng(truncated, pixels.data(), 64, 64, &error)) << error;
    // The PNG signature and header chunk take 33 bytes, so the file still starts correctly, but
    // the remaining 27 cannot hold 4096 distinct pixels.
    truncate(truncated.c_str(), 60);
  }
  for (const std::string& path : {dir_ + "/absent.png", garbage, truncated}) {
    std::vector<uint32_t> read = {1, 2, 3};
    // A value no image can have, so the check below shows that a failed read leaves the width
    // alone.
    int32_t w = -7, h = -7;
    std::string error;
    EXPECT_FALSE(ReadPng(path, &read, &w, &h, &error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(w, -7);
  }
  std::string error;
  EXPECT_FALSE(ReadPng(garbage, nullptr, nullptr, nullptr, &error));
}

}  // namespace
}  // namespace vumara::gfx
