// The public API from a program's side: only <vumara/vumara.h> and the
// shared library (and the tests' own helpers).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lines/one_processor.h"
#include "vumara/vumara.h"
#include "../skips.h"

namespace {

using vumara::Control;
using vumara::ControlOptions;
using vumara::ManualTime;
using vumara::Property;
using vumara::RgbaBuffer;

// The rate is fixed at 44100 Hz, so the samples suit a one-channel format of that rate and no
// other. The amplitude has to stay at or below 32767, or the rounded sample would not fit its 16
// bits. The phase starts at zero, so equal arguments give equal samples.
std::vector<int16_t> Tone(double frequency, int frames, double amplitude = 30000.0) {
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * frequency * i / 44100.0)));
  }
  return samples;
}

// Only makes up the name and creates nothing, which the case of a missing file relies on. The
// process id keeps test processes that run side by side out of each other's files.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "vumara_api_" + std::to_string(getpid()) + "_" + name;
}

// Gives each test a control of the default size on a clock that moves only by hand. The control
// holds a pointer to the clock, so time_ must stay declared before control_: members are destroyed
// in reverse order, and the clock then outlives its user.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ControlOptions options;
    options.time = &time_;
    control_ = Control::Create(options);
    ASSERT_NE(control_, nullptr);
  }
  ManualTime time_;
  std::unique_ptr<Control> control_;
};

TEST_F(ApiTest, PropertiesByNameAndByIdAgree) {
  EXPECT_EQ(control_->Get(Property::LineCount), 100);
  // Names and enumerator words are matched without regard to case on the way in; reading by name
  // gives back the table's own spelling, as ltPolySpline below.
  ASSERT_TRUE(control_->Set("linecount", "32"));
  EXPECT_EQ(control_->Get(Property::LineCount), 32);
  EXPECT_EQ(control_->Get("LineCount"), "32");

  ASSERT_TRUE(control_->Set("LineType", "ltpolyspline"));
  EXPECT_EQ(control_->Get("LineType"), "ltPolySpline");
  ASSERT_TRUE(control_->Set("BackColor", "#102030"));
  // The number has red in its low byte and blue in its third, the reverse of the text: #102030 is
  // red 0x10, green 0x20, blue 0x30, hence 0x00302010.
  EXPECT_EQ(control_->Get(Property::BackColor), 0x00302010);
  EXPECT_EQ(control_->Get("BackColor"), "#102030");
  ASSERT_TRUE(control_->Set(Property::ShowTicks, 0));
  EXPECT_EQ(control_->Get("ShowTicks"), "false");
  // The control's own clamps apply.
  ASSERT_TRUE(control_->Set(Property::MidPoint, 250));
  // A number beyond the range is no error: the write of 250 succeeds and 100 is stored. A caller
  // who needs the value in force has to read it back.
  EXPECT_EQ(control_->Get(Property::MidPoint), 100);

  // Every property is described, and its default is what a new control holds.
  for (const vumara::PropertyInfo& info : vumara::Properties()) {
    // Compares addresses, so the lookup must return the row in the list itself and not a copy. Two
    // rows of one name would fail here as well, since a name finds a single row.
    EXPECT_EQ(vumara::FindProperty(info.name), &info);
  }
  // A new control is needed because the writes above have already changed control_.
  auto fresh = Control::Create(ControlOptions{402, 152, &time_});
  for (const vumara::PropertyInfo& info : vumara::Properties()) {
    EXPECT_EQ(fresh->Get(info.id), info.defaultValue) << info.name;
  }
}

TEST_F(ApiTest, BadArgumentsAreRefusedAndChangeNothing) {
  const std::vector<uint8_t> before = control_->SaveRecord();
  uint8_t pixel[4];
  std::vector<std::optional<vumara::LineBand>> bands;
  std::pair<int32_t, int32_t> snapped;
  Property property{};
  int32_t value = 0;
  auto windowless = Control::Create({.time = &time_, .window = false});
  ASSERT_NE(windowless, nullptr);
  const std::string longerThanARecord = "longer than a record's " + std::to_string(before.size()) + " bytes";
  const struct {
    const char* what;
    vumara::Status status;
    const char* says;
  } cases[] = {
      {"unknown name", control_->Set("LineCont", "3"), "did you mean LineCount?"},
      {"wrong value", control_->Set("LineCount", "many"), "whole number"},
      {"too large", control_->Set("SpotHeight", "99999999999"), "too large"},
      {"bad colour", control_->Set("BackColor", "#12"), "#RRGGBB"},
      {"read only", control_->Set(Property::ArrayChannels, 1), "ArrayChannels is read-only"},
      {"read only by name", control_->Set("ArrayFrequency", "44100"), "ArrayFrequency is read-only"},
      {"unknown id", control_->Set(static_cast<Property>(77), 1), "no property"},
      {"three channels", control_->SetFormat(44100, 3), "1 or 2 channels"},
      {"no rate", control_->SetFormat(0, 2), "positive"},
      {"null buffer", control_->Draw(RgbaBuffer{nullptr, 4, 4, 16}), "null"},
      {"empty buffer", control_->Draw(RgbaBuffer{pixel, 0, 1, 4}), "outside 1 to 8192"},
      {"short stride", control_->Draw(RgbaBuffer{pixel, 2, 1, 4}), "stride"},
      {"huge size", control_->Resize(8193, 10), "outside 1 to 8192"},
      {"short record", control_->LoadRecord(std::vector<uint8_t>(5, 0)), "not a property record"},
      {"no file", control_->LoadRecordFile(TempPath("missing")), "cannot read"},
      {"a directory", control_->LoadRecordFile(::testing::TempDir()), "directory"},
      {"endless file", control_->LoadRecordFile("/dev/zero"), longerThanARecord.c_str()},
      {"no band list", control_->LineBands(4096, 44100, nullptr), "null"},
      {"empty block", control_->LineBands(0, 44100, &bands), "1 to 2^26 frames"},
      {"no band rate", control_->LineBands(4096, 0, &bands), "positive"},
      {"no reader", control_->LendPixels(nullptr), "empty"},
      {"no window to lend", windowless->LendPixels([](auto, int32_t, int32_t) {}), "no window"},
      {"second window", control_->OpenWindow(100, 100), "has a window already"},
      {"window too large", windowless->OpenWindow(100, 8193), "outside 1 to 8192"},
      {"no snapped size", control_->SnapSize(100, 100, nullptr), "null"},
      {"snap nothing", control_->SnapSize(0, 100, &snapped), "outside 1 to 8192"},
      {"parse unknown", vumara::ParseValue("LineCont", "3", &property, &value), "did you mean LineCount?"},
      {"parse read only", vumara::ParseValue("ArrayChannels", "1", &property, &value), "read-only"},
      {"parse bad value", vumara::ParseValue("ShowTicks", "maybe", &property, &value), "true or false"},
      {"parse to null", vumara::ParseValue("LineCount", "3", nullptr, &value), "null"},
      {"parse value to null", vumara::ParseValue("LineCount", "3", &property, nullptr), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.status.ok()) << c.what;
    EXPECT_NE(c.status.message().find(c.says), std::string::npos) << c.what << ": " << c.status.message();
  }
  EXPECT_FALSE(control_->Get("NoSuchThing").has_value());
  EXPECT_EQ(control_->SaveRecord(), before);
  EXPECT_EQ(windowless->Width(), 0);
  EXPECT_TRUE(windowless->Pixels().empty());
  vumara::PropertyInfo made_up = *vumara::FindProperty("BackColor");
  made_up.id = static_cast<Property>(77);
  EXPECT_EQ(vumara::FormatValue(made_up, 255), "255");
  vumara::Status status;
  EXPECT_EQ(Control::Create(ControlOptions{0, 10, nullptr}, &status), nullptr);
  EXPECT_FALSE(status.ok());
}

TEST_F(ApiTest, AToneLightsItsLineAndTheTicksFallOnTheCallersTime) {
  VUMARA_NEEDS_THREADS();
  ASSERT_TRUE(control_->Set("AutoRepaint", "false"));
  ASSERT_TRUE(control_->Set("LineCount", "16"));
  ASSERT_TRUE(control_->SetFormat(44100, 1));
  // 16 lines over 0 .. 22050 Hz: 5 kHz lands in line 3.
  ASSERT_TRUE(control_->Send(Tone(5000.0, 4096)));
  const std::vector<uint32_t> lit = control_->Pixels();
  ASSERT_EQ(lit.size(), static_cast<size_t>(control_->Width()) * control_->Height());
  // The column with the most lit spots (the default zones' green, yellow and
  // red) lies in line 3's sixteenth of the width.
  int best_column = -1;
  int best_count = 0;
  for (int x = 0; x < control_->Width(); ++x) {
    int count = 0;
    for (int y = 0; y < control_->Height(); ++y) {
      const uint32_t p = lit[static_cast<size_t>(y) * control_->Width() + x];
      count += p == 0x00FF00 || p == 0xFFFF00 || p == 0xFF0000;
    }
    if (count > best_count) {
      best_count = count;
      best_column = x;
    }
  }
  EXPECT_GT(best_count, 0);
  EXPECT_EQ(best_column * 16 / control_->Width(), 3);

  // Draw into a caller's buffer of the window's size: the same picture, as RGBA.
  const int32_t w = control_->Width();
  const int32_t h = control_->Height();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4 + 16);
  ASSERT_TRUE(control_->Draw(RgbaBuffer{rgba.data(), w, h, static_cast<size_t>(w) * 4}));
  for (size_t i = 0; i < lit.size(); i += 97) {
    const uint32_t p = lit[i];
    ASSERT_EQ(rgba[4 * i], (p >> 16) & 0xFF);
    ASSERT_EQ(rgba[4 * i + 1], (p >> 8) & 0xFF);
    ASSERT_EQ(rgba[4 * i + 2], p & 0xFF);
    ASSERT_EQ(rgba[4 * i + 3], 255);
  }

  // A silent block puts the bars out; the ticks hold 200 ms and then fall.
  ASSERT_TRUE(control_->Send(std::vector<int16_t>(4096, 0)));
  const std::vector<uint32_t> ticks_only = control_->Pixels();
  EXPECT_NE(ticks_only, lit);
  time_.Advance(5000);
  control_->Repaint();
  EXPECT_NE(control_->Pixels(), ticks_only);
}

// Draws one after another, at the window's size and at others, with the
// look and the levels changing between them: each is the picture a new
// control in the same state draws, whatever the draw before it left.
TEST_F(ApiTest, EachDrawIsTheWholePictureWhateverTheOneBefore) {
  const auto draw = [](Control& control, int32_t w, int32_t h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    EXPECT_TRUE(control.Draw(RgbaBuffer{rgba.data(), w, h, static_cast<size_t>(w) * 4}));
    return rgba;
  };
  struct Step {
    const char* lineType;
    const char* backColor;
    bool loud;
    int32_t w, h;
  };
  const Step steps[] = {
      {"ltStandart", "#000000", true, 402, 152},   {"ltStandart", "#FFFFFF", false, 402, 152},
      {"ltPolySpline", "#202040", true, 402, 152}, {"ltColorTransform", "#000000", true, 300, 90},
      {"ltStandart", "#000000", false, 300, 90},   {"ltStandart", "#102030", true, 402, 152},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.lineType) + " " + step.backColor + " " + std::to_string(step.w));
    ManualTime time;
    auto fresh = Control::Create(ControlOptions{402, 152, &time});
    ASSERT_NE(fresh, nullptr);
    // No ticks, which an earlier loud block would leave on control_ alone:
    // the levels are the last block's.
    for (Control* control : {control_.get(), fresh.get()}) {
      ASSERT_TRUE(control->Set("ShowTicks", "false"));
      ASSERT_TRUE(control->Set("LineType", step.lineType));
      ASSERT_TRUE(control->Set("BackColor", step.backColor));
      ASSERT_TRUE(control->SetFormat(44100, 1));
      ASSERT_TRUE(control->Send(step.loud ? Tone(1000.0, 4096) : std::vector<int16_t>(4096, 0)));
    }
    EXPECT_EQ(draw(*control_, step.w, step.h), draw(*fresh, step.w, step.h));
  }
}

// A draw that tells what changed: the buffer ends as a plain draw leaves
// it, and every byte outside the rectangle it tells was already so.
TEST_F(ApiTest, DrawTellsTheRectangleOutsideOfWhichTheBufferHeldThePicture) {
  const int32_t w = control_->Width(), h = control_->Height();
  const size_t stride = static_cast<size_t>(w) * 4 + 8;  // bytes between rows stay as they are
  const auto plain = [&] {
    std::vector<uint8_t> rgba(stride * h, 0x5A);
    EXPECT_TRUE(control_->Draw(RgbaBuffer{rgba.data(), w, h, stride}));
    return rgba;
  };
  const auto inside = [](const vumara::PixelRect& r, int32_t x, int32_t y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  };
  std::vector<uint8_t> shown(stride * h, 0x5A);
  const auto drawChanges = [&](const char* what) {
    SCOPED_TRACE(what);
    const std::vector<uint8_t> before = shown;
    vumara::PixelRect changed{-1, -1, -1, -1};
    EXPECT_TRUE(control_->Draw(RgbaBuffer{shown.data(), w, h, stride}, &changed));
    EXPECT_EQ(shown, plain());
    bool someChanged = false;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const size_t at = y * stride + 4 * static_cast<size_t>(x);
        const bool same = std::equal(&shown[at], &shown[at] + 4, &before[at]);
        if (!inside(changed, x, y)) {
          EXPECT_TRUE(same) << x << ", " << y;
        }
        someChanged = someChanged || !same;
      }
    }
    // The smallest such rectangle: each of its edges has a changed pixel.
    if (changed.width > 0) {
      EXPECT_TRUE(someChanged);
      const auto rowChanged = [&](int32_t y) {
        for (int32_t x = changed.x; x < changed.x + changed.width; ++x) {
          const size_t at = y * stride + 4 * static_cast<size_t>(x);
          if (!std::equal(&shown[at], &shown[at] + 4, &before[at])) return true;
        }
        return false;
      };
      const auto columnChanged = [&](int32_t x) {
        for (int32_t y = changed.y; y < changed.y + changed.height; ++y) {
          const size_t at = y * stride + 4 * static_cast<size_t>(x);
          if (!std::equal(&shown[at], &shown[at] + 4, &before[at])) return true;
        }
        return false;
      };
      EXPECT_TRUE(rowChanged(changed.y) && rowChanged(changed.y + changed.height - 1));
      EXPECT_TRUE(columnChanged(changed.x) && columnChanged(changed.x + changed.width - 1));
    } else {
      EXPECT_FALSE(someChanged);
      EXPECT_EQ(changed.height, 0);
    }
    return changed;
  };
  const vumara::PixelRect first = drawChanges("over bytes that are no picture");
  EXPECT_EQ(first.width, w);
  EXPECT_EQ(first.height, h);
  EXPECT_EQ(drawChanges("the same picture again").width, 0);
  ASSERT_TRUE(control_->SetFormat(44100, 1));
  ASSERT_TRUE(control_->Send(Tone(1000.0, 4096)));
  const vumara::PixelRect lit = drawChanges("a block lights some lines");
  EXPECT_GT(lit.width, 0);
  EXPECT_LT(static_cast<int64_t>(lit.width) * lit.height, static_cast<int64_t>(w) * h);
  // One changed pixel at either end of a row, where the comparison goes
  // eight at a time from each side.
  for (const int32_t x : {0, w - 1, 9, w - 10}) {
    shown[5 * stride + 4 * static_cast<size_t>(x) + 1] ^= 1;
    const vumara::PixelRect one = drawChanges("one pixel");
    EXPECT_EQ(one.x, x);
    EXPECT_EQ(one.y, 5);
    EXPECT_EQ(one.width, 1);
    EXPECT_EQ(one.height, 1);
  }
  EXPECT_FALSE(control_->Draw(RgbaBuffer{shown.data(), w, h, stride}, nullptr));
}

// AutoSize is off in a new control, so the first size is taken exactly; the same call snaps once
// AutoSize is on.
TEST_F(ApiTest, ResizeGoesThroughTheControlsSizing) {
  ASSERT_TRUE(control_->Resize(300, 100));
  EXPECT_EQ(control_->Width(), 300);
  EXPECT_EQ(control_->Height(), 100);
  ASSERT_TRUE(control_->Set("AutoSize", "true"));
  ASSERT_TRUE(control_->Resize(192, 192));
  // Snapped to whole lines and spot rows.
  EXPECT_EQ(control_->Width(), 201);
  // The width is 2 for the edges, 100 lines of 1 pixel and 99 gaps of 1: 201. In height, 63 rows
  // of 2 pixels with 62 gaps of 1, plus 2, make 190; a 64th row would need 193 and does not fit
  // 192.
  EXPECT_EQ(control_->Height(), 190);
}

TEST_F(ApiTest, RecordsRoundTripAndAFailedLoadChangesNothing) {
  ASSERT_TRUE(control_->Set("LineCount", "24"));
  ASSERT_TRUE(control_->Set("LineType", "ltPolygon"));
  const std::vector<uint8_t> record = control_->SaveRecord();
  // Every record has the size of a new control's, whatever its values.
  ASSERT_EQ(record.size(), Control::Create(ControlOptions{402, 152, &time_})->SaveRecord().size());

  const std::string path = TempPath("look.rec");
  ASSERT_TRUE(control_->SaveRecordFile(path));
  auto other = Control::Create(ControlOptions{402, 152, &time_});
  ASSERT_TRUE(other->LoadRecordFile(path));
  EXPECT_EQ(other->SaveRecord(), record);
  std::remove(path.c_str());

  // A record cut short after its first entries would apply those entries;
  // the API refuses it whole.
  std::vector<uint8_t> cut(record.begin(), record.begin() + 60);
  auto fresh = Control::Create(ControlOptions{402, 152, &time_});
  const std::vector<uint8_t> before = fresh->SaveRecord();
  EXPECT_FALSE(fresh->LoadRecord(cut));
  EXPECT_EQ(fresh->SaveRecord(), before);
}

// A fresh directory of the test's own, removed with what it holds.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) : path_(TempPath(name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names under the directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
      names.push_back(entry.path().lexically_relative(path_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool IsLinkTo(const std::string& link, const std::string& to) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(link)) &&
         std::filesystem::read_symlink(link, error).string() == to;
}

void PutFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// SaveRecordFile writes by the rules of every output: a link is followed to
// its target and stays a link; a regular file is replaced whole through a
// new file beside it and keeps its permissions; a device is written in
// place; nothing is left behind.
TEST_F(ApiTest, ARecordFileIsWrittenByTheRulesOfEveryOutput) {
  VUMARA_NEEDS_POSIX_FILES();
  ASSERT_TRUE(control_->Set("LineCount", "24"));
  const std::vector<uint8_t> bytes = control_->SaveRecord();
  const std::string record(bytes.begin(), bytes.end());
  const mode_t mask = umask(0);
  umask(mask);
  const ScratchDir dir("record_rules");
  std::filesystem::create_directories(dir / "sub");

  // A new file, and a file that was there.
  ASSERT_TRUE(control_->SaveRecordFile(dir / "new.rec"));
  EXPECT_EQ(FileText(dir / "new.rec"), record);
  EXPECT_EQ(ModeOf(dir / "new.rec"), 0666 & ~mask);
  PutFile(dir / "secret.rec", "old", 0600);
  ASSERT_TRUE(control_->SaveRecordFile(dir / "secret.rec"));
  EXPECT_EQ(FileText(dir / "secret.rec"), record);
  EXPECT_EQ(ModeOf(dir / "secret.rec"), 0600u) << "a replaced file keeps its permissions";

  // Links: to a file, through a second link into another directory, and to
  // a file that is not there yet.
  PutFile(dir / "sub/target.rec", "old", 0640);
  std::filesystem::create_symlink("target.rec", dir / "sub/second");
  std::filesystem::create_symlink("sub/second", dir / "first");
  std::filesystem::create_symlink("sub/made.rec", dir / "dangling");
  std::filesystem::create_symlink("none/x.rec", dir / "nowhere");
  ASSERT_TRUE(control_->SaveRecordFile(dir / "first"));
  ASSERT_TRUE(control_->SaveRecordFile(dir / "dangling"));
  EXPECT_TRUE(IsLinkTo(dir / "first", "sub/second"));
  EXPECT_TRUE(IsLinkTo(dir / "sub/second", "target.rec"));
  EXPECT_TRUE(IsLinkTo(dir / "dangling", "sub/made.rec"));
  EXPECT_EQ(FileText(dir / "sub/target.rec"), record);
  EXPECT_EQ(ModeOf(dir / "sub/target.rec"), 0640u);
  EXPECT_EQ(FileText(dir / "sub/made.rec"), record);
  EXPECT_EQ(ModeOf(dir / "sub/made.rec"), 0666 & ~mask);

  // A device is written where it is; a directory, a missing directory, a
  // FIFO that no one reads and a link into a missing directory are refused
  // at once.
  EXPECT_TRUE(control_->SaveRecordFile("/dev/null"));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* says;
  } refused[] = {{dir / "sub", "directory"},
                 {dir / "none/x.rec", "No such file"},
                 {dir / "fifo", "no one reads"},
                 {dir / "nowhere", "the link names"}};
  for (const auto& c : refused) {
    const vumara::Status status = control_->SaveRecordFile(c.path);
    EXPECT_FALSE(status) << c.path;
    EXPECT_NE(status.message().find(c.says), std::string::npos) << status.message();
  }
  EXPECT_TRUE(IsLinkTo(dir / "nowhere", "none/x.rec")) << "a link is never replaced by a file";
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dangling", "fifo", "first", "new.rec", "nowhere", "secret.rec",
                                                   "sub", "sub/made.rec", "sub/second", "sub/target.rec"}))
      << "no temporary file is left behind";
}

TEST_F(ApiTest, LinesReadTheirLevelsAndTicksOverTheirOwnBands) {
  ASSERT_TRUE(control_->Set("LineCount", "16"));
  ASSERT_TRUE(control_->SetFormat(44100, 1));
  const std::vector<vumara::LineReading> quiet = control_->Lines();
  ASSERT_EQ(quiet.size(), 16u);
  // Before any block, level and tick both rest at -91; the lit level is measured against this
  // below.
  EXPECT_EQ(quiet[3].level, -91.0f);
  EXPECT_EQ(quiet[3].tick, -91.0f);

  ASSERT_TRUE(control_->Send(Tone(5000.0, 4096)));
  const std::vector<vumara::LineReading> lit = control_->Lines();
  ASSERT_EQ(lit.size(), 16u);
  size_t loudest = 0;
  for (size_t i = 0; i < lit.size(); ++i) {
    if (lit[i].level > lit[loudest].level) loudest = i;
    // A tick marks a peak that is held, so it may stand above its line's level but never below it.
    EXPECT_GE(lit[i].tick, lit[i].level) << i;
  }
  EXPECT_EQ(loudest, 3u);
  EXPECT_GT(lit[3].level, quiet[3].level + 3.0f);

  // The loudest line's band holds the tone; the bands follow one another
  // up the axis (neighbours may share their edge bin).
  std::vector<std::optional<vumara::LineBand>> bands;
  ASSERT_TRUE(control_->LineBands(4096, 44100, &bands));
  ASSERT_EQ(bands.size(), 16u);
  ASSERT_TRUE(bands[3].has_value());
  // A bin is about 10.8 Hz wide and 5000 Hz falls at bin 464.4, between two bins. The peak may
  // thus lie at the band's edge, which is why the checks allow one bin on either side.
  const double bin_hz = 44100.0 / 4096;
  EXPECT_LE(bands[3]->lowHz - bin_hz, 5000.0);
  EXPECT_GE(bands[3]->highHz + bin_hz, 5000.0);
  EXPECT_DOUBLE_EQ(bands[3]->centreHz, (bands[3]->lowHz + bands[3]->highHz) / 2);
  for (size_t i = 1; i < bands.size(); ++i) {
    // This has to stop the test, as reading through an empty optional is undefined.
    ASSERT_TRUE(bands[i].has_value()) << i;
    EXPECT_GE(bands[i]->firstBin, bands[i - 1]->lastBin) << i;
    // The last bin must grow even where the first is shared: after a band that ends at bin 10, the
    // next may start at 10 but has to reach at least 11.
    EXPECT_GT(bands[i]->lastBin, bands[i - 1]->lastBin) << i;
  }
  // A transform shorter than the line count leaves every line without a band.
  ASSERT_TRUE(control_->LineBands(15, 44100, &bands));
  // A block this short is accepted, unlike one of 0 frames, and the list still has one entry per
  // line. The bands of the call before must not remain in it.
  ASSERT_EQ(bands.size(), 16u);
  for (const auto& band : bands) EXPECT_FALSE(band.has_value());

  // The length is the largest power of four that the frames can fill, and 0 when there are none.
  // 4095 gives 1024, where powers of two would give 2048; 3 gives 1 for the same reason.
  const struct {
    int64_t frames;
    int32_t length;
  } lengths[] = {{0, 0}, {-5, 0}, {1, 1}, {3, 1}, {4, 4}, {4095, 1024}, {4096, 4096}, {1 << 20, 1 << 20}};
  for (const auto& c : lengths) EXPECT_EQ(vumara::TransformLength(c.frames), c.length) << c.frames;
}

TEST_F(ApiTest, LentPixelsAreTheWindowsAndTheRepaintWorkerCanBeStopped) {
  ASSERT_TRUE(control_->SetFormat(44100, 1));
  ASSERT_TRUE(control_->Send(Tone(5000.0, 4096)));
  control_->Repaint();
  int calls = 0;
  int32_t lent_width = 0;
  int32_t lent_height = 0;
  std::vector<uint32_t> lent;
  // The pixels are only lent for the length of the call, so the reader copies them and keeps no
  // span. It has run by the time LendPixels returns, which lets the checks follow directly.
  ASSERT_TRUE(control_->LendPixels([&](std::span<const uint32_t> pixels, int32_t width, int32_t height) {
    ++calls;
    lent.assign(pixels.begin(), pixels.end());
    lent_width = width;
    lent_height = height;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lent_width, control_->Width());
  EXPECT_EQ(lent_height, control_->Height());
  EXPECT_EQ(lent, control_->Pixels());

  // AutoRepaint leaves drawing to the repaint worker; once it is stopped the
  // window keeps its picture until the caller repaints.
  ASSERT_TRUE(control_->Set("AutoRepaint", "true"));
  time_.Advance(100);
  // Read after the clock has moved, so this is a picture the worker had its chance to draw; the
  // later comparison would otherwise mix in a frame still due.
  const std::vector<uint32_t> lit = control_->Pixels();
  // The order matters: the worker is stopped before the silent block is sent, or the next advance
  // of the clock could draw that block and change the picture.
  control_->StopRepaintWorker();
  ASSERT_TRUE(control_->Send(std::vector<int16_t>(4096, 0)));
  time_.Advance(100);
  EXPECT_EQ(control_->Pixels(), lit);
  control_->Repaint();
  EXPECT_NE(control_->Pixels(), lit);
}

// The header's version macros, for a program's compile-time tests, are the
// version of the library it runs with.
TEST(ApiVersion, TheHeadersMacrosAreTheLibrarysVersion) {
  static_assert(VUMARA_VERSION_NUMBER == VUMARA_VERSION_MAJOR * 10000 + VUMARA_VERSION_MINOR * 100 + VUMARA_VERSION_PATCH);
  EXPECT_EQ(std::string(vumara::Version()), std::to_string(VUMARA_VERSION_MAJOR) + "." +
                                                std::to_string(VUMARA_VERSION_MINOR) + "." +
                                                std::to_string(VUMARA_VERSION_PATCH));
}

// Readers that lend the window's pixels one after another, four at once,
// keep no repaint out: each waits for at most the lends under way when it
// came. (Were new lends let in while a paint waits, the readers' lends
// would overlap for as long as they go on, and the paints would wait for
// all of them.)
TEST(ApiPixels, LendingInALoopKeepsNoRepaintOut) {
  VUMARA_NEEDS_THREADS();
  ManualTime time(vumara::WorkerCalls::kInline);
  ControlOptions options;
  options.time = &time;
  const std::unique_ptr<Control> control = Control::Create(options);
  ASSERT_NE(control, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<bool> gave_up{false};
  std::atomic<int> lends{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      // A bound on the test, not a measurement: the paints below need a
      // few milliseconds each.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!stop.load()) {
        if (std::chrono::steady_clock::now() > give_up) {
          gave_up = true;
          break;
        }
        EXPECT_TRUE(control->LendPixels([](std::span<const uint32_t>, int32_t, int32_t) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
        lends.fetch_add(1);
      }
    });
  }
  while (lends.load() < 8 && !gave_up.load()) std::this_thread::yield();
  ASSERT_TRUE(control->SetFormat(44100, 1));
  for (int paint = 0; paint < 20; ++paint) {
    ASSERT_TRUE(control->Send(Tone(500.0 + 200.0 * paint, 1024)));  // new levels for each paint
    control->Repaint();
  }
  const bool starved = gave_up.load();
  const int lends_meanwhile = lends.load();
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_FALSE(starved) << "the paints waited until the readers gave up";
  EXPECT_GE(lends_meanwhile, 8);
}

TEST(ApiTime, InlineWorkerCallsGiveTheSameFramesAndTicksAsThreads) {
  VUMARA_NEEDS_THREADS();
  auto run = [](vumara::WorkerCalls calls) {
    ManualTime time(calls);
    auto control = Control::Create(ControlOptions{201, 100, &time});
    EXPECT_NE(control, nullptr);
    EXPECT_TRUE(control->SetFormat(44100, 1));
    EXPECT_TRUE(control->Send(Tone(3000.0, 4096)));
    std::vector<std::vector<uint32_t>> frames;
    std::vector<float> ticks;
    for (int step = 0; step < 6; ++step) {
      time.Advance(250);
      EXPECT_TRUE(control->Send(std::vector<int16_t>(1024, 0)));
      frames.push_back(control->Pixels());
      for (const auto& line : control->Lines()) ticks.push_back(line.tick);
    }
    return std::pair{frames, ticks};
  };
  const auto threads = run(vumara::WorkerCalls::kThreads);
  const auto in_line = run(vumara::WorkerCalls::kInline);
  EXPECT_EQ(in_line.first, threads.first);
  EXPECT_EQ(in_line.second, threads.second);
  // The ticks did fall on the way.
  EXPECT_NE(threads.first.front(), threads.first.back());
}

// The frames the workers leave in the window over one script of writes,
// blocks and advances: the writes right after Create come before a worker's
// thread has run when the processor is busy.
std::vector<std::vector<uint32_t>> WorkerFrames(vumara::WorkerCalls calls) {
  ManualTime time(calls);
  ControlOptions options;
  options.width = 120;
  options.height = 60;
  options.time = &time;
  const std::unique_ptr<Control> control = Control::Create(options);
  EXPECT_NE(control, nullptr);
  if (control == nullptr) return {};
  EXPECT_TRUE(control->Set(Property::TickReleaseTime, 15));
  EXPECT_TRUE(control->Set(Property::TickDelayTime, 60));
  EXPECT_TRUE(control->Set(Property::LineCount, 24));
  EXPECT_TRUE(control->SetFormat(44100, 1));
  std::vector<std::vector<uint32_t>> frames;
  for (int step = 0; step < 30; ++step) {
    // A tone that climbs and then stops, so ticks rise, hold and fall.
    EXPECT_TRUE(control->Send(Tone(400.0 + 350.0 * step, 1024, step < 18 ? 20000.0 : 0.0)));
    if (step == 8) {
      EXPECT_TRUE(control->Set(Property::AutoRepaint, -1));  // repaints every 10 ms
    }
    time.Advance(23);
    frames.push_back(control->Pixels());
  }
  return frames;
}

TEST(ApiTime, WorkersOnThreadsGiveTheFramesOfTheClocksOwnCalls) {
  VUMARA_NEEDS_THREADS();
  const auto inlined = WorkerFrames(vumara::WorkerCalls::kInline);
  ASSERT_EQ(inlined.size(), 30u);
  EXPECT_NE(inlined[4], inlined[16]);
  EXPECT_NE(inlined[19], inlined[27]);
  // On one processor, where a new worker's thread runs only once the
  // caller waits, as on one with many, and every time.
  for (bool one_processor : {true, false}) {
    std::optional<vumara::testing::OneProcessor> pinned;
    if (one_processor) pinned.emplace();
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(std::string(one_processor ? "pinned" : "unpinned") + ", run " + std::to_string(run));
      const auto threads = WorkerFrames(vumara::WorkerCalls::kThreads);
      ASSERT_EQ(threads.size(), inlined.size());
      for (size_t f = 0; f < threads.size(); ++f) ASSERT_EQ(threads[f], inlined[f]) << "frame " << f;
    }
  }
}

TEST(ApiRecord, RecordSizeIsTheSizeALoadedRecordBrings) {
  ManualTime time;
  auto small = Control::Create(ControlOptions{300, 100, &time});
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->RecordSize(), (std::pair<int32_t, int32_t>{300, 100}));
  auto other = Control::Create(ControlOptions{402, 152, &time});
  // The reader was created at 402 x 152, so only the loaded record can make its size 300 x 100.
  ASSERT_TRUE(other->LoadRecord(small->SaveRecord()));
  EXPECT_EQ(other->RecordSize(), small->RecordSize());
}

TEST(ApiWindow, AControlConfiguredBeforeItsWindowOpensItAtTheRecordsSize) {
  ManualTime time(vumara::WorkerCalls::kInline);
  // A record of a snapped bar control at a size of its own.
  auto source = Control::Create(ControlOptions{402, 152, &time});
  ASSERT_TRUE(source->Set("AutoSize", "true"));
  ASSERT_TRUE(source->Set("LineCount", "37"));
  // AutoSize and LineCount are set first, so this size is snapped for 37 lines. With gaps of 1
  // pixel they need 38 pixels plus a multiple of 37, 778 or 815 for instance, so 801 cannot stay
  // and the record holds a size that nobody asked for.
  ASSERT_TRUE(source->Resize(801, 299));
  const std::vector<uint8_t> record = source->SaveRecord();

  auto control = Control::Create({.time = &time, .window = false});
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(control->LoadRecord(record));
  EXPECT_EQ(control->RecordSize(), source->RecordSize());
  const auto [width, height] = control->RecordSize();
  // The record's size is already snapped and must come through unchanged: snapping it to yet
  // another size would make the two windows differ.
  ASSERT_TRUE(control->OpenWindow(width, height));
  EXPECT_EQ(control->Width(), source->Width());
  EXPECT_EQ(control->Height(), source->Height());
  source->Repaint();
  control->Repaint();
  EXPECT_EQ(control->Pixels(), source->Pixels());

  // Without a window a resize is the record's size, snapped as a window's is.
  auto editor = Control::Create({.time = &time, .window = false});
  ASSERT_TRUE(editor->LoadRecord(record));
  ASSERT_TRUE(editor->Resize(500, 200));
  std::pair<int32_t, int32_t> snapped;
  ASSERT_TRUE(editor->SnapSize(500, 200, &snapped));
  EXPECT_EQ(editor->RecordSize(), snapped);
  // Makes sure the case means something: had 500 x 200 been a snapped size, the check before would
  // pass without any snapping.
  EXPECT_NE(snapped, (std::pair<int32_t, int32_t>{500, 200}));
}

TEST(ApiWindow, SnapSizeTellsTheSizeAResizeTakes) {
  ManualTime time;
  auto control = Control::Create(ControlOptions{402, 152, &time});
  std::pair<int32_t, int32_t> size;
  const struct {
    const char* autoSize;
    const char* lineType;
    bool snaps;
  } cases[] = {{"false", "ltStandart", false}, {"true", "ltStandart", true}, {"true", "ltPolySpline", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.autoSize) + " " + c.lineType);
    ASSERT_TRUE(control->Set("AutoSize", c.autoSize));
    ASSERT_TRUE(control->Set("LineType", c.lineType));
    ASSERT_TRUE(control->SnapSize(333, 211, &size));
    // Sizes snap only for bars under AutoSize. The 100 default lines need 101 pixels plus a
    // multiple of 100, so a width of 333 has to change there, while the other two cases keep it.
    EXPECT_EQ(size != (std::pair<int32_t, int32_t>{333, 211}), c.snaps);
    ASSERT_TRUE(control->Resize(333, 211));
    // A repaint can fit the window to the control's extent, so the size is read only after one and
    // has to be the final size.
    control->Repaint();
    EXPECT_EQ(control->Width(), size.first);
    EXPECT_EQ(control->Height(), size.second);
  }
}

// Margins below zero and sizes small enough can make the snapping
// arithmetic give no pixels at all, or fewer; the window, the record and
// the snapped size all hold at least one pixel a side, and agree.
TEST(ApiWindow, EverySnappedSizeHoldsAPixelASide) {
  struct Case {
    const char* borderWidth;
    const char* xPos;
    int32_t width, height;
  };
  const Case cases[] = {{"-10", "pyBottom", 506, 1}, {"-10", "pxMiddle", 506, 1}, {"-10", "pyBottom", 1, 1},
                        {"-300", "pyBottom", 506, 152}, {"-2147483648", "pyBottom", 900, 700},
                        {"0", "pyBottom", 506, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.borderWidth) + " " + c.xPos + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    ManualTime time;
    auto control = Control::Create(ControlOptions{402, 152, &time});
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->Set("BorderWidth", c.borderWidth));
    ASSERT_TRUE(control->Set("XPos", c.xPos));
    ASSERT_TRUE(control->Set("AutoSize", "true"));
    std::pair<int32_t, int32_t> snapped;
    ASSERT_TRUE(control->SnapSize(c.width, c.height, &snapped));
    ASSERT_TRUE(control->Resize(c.width, c.height));
    control->Repaint();
    EXPECT_GE(control->Width(), 1);
    EXPECT_GE(control->Height(), 1);
    EXPECT_EQ((std::pair<int32_t, int32_t>{control->Width(), control->Height()}), snapped);
    EXPECT_EQ(control->RecordSize(), snapped);
    // The record keeps that size, and a control that loads it opens at it.
    auto loaded = Control::Create(ControlOptions{402, 152, &time, false});
    ASSERT_TRUE(loaded->LoadRecord(control->SaveRecord()));
    EXPECT_EQ(loaded->RecordSize(), snapped);
  }
}

TEST(ApiRepaint, TheRepaintWorkerSaysEachFrameItDraws) {
  ManualTime time(vumara::WorkerCalls::kInline);
  int repaints = 0;
  std::vector<uint32_t> seen;
  std::unique_ptr<Control> control;
  ControlOptions options;
  options.time = &time;
  options.onRepaint = [&] {
    ++repaints;
    EXPECT_TRUE(control->LendPixels(
        [&](std::span<const uint32_t> pixels, int32_t, int32_t) { seen.assign(pixels.begin(), pixels.end()); }));
  };
  control = Control::Create(options);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(control->SetFormat(44100, 1));
  ASSERT_TRUE(control->Send(Tone(5000.0, 4096)));
  time.Advance(100);  // a repaint every 20 ms
  EXPECT_EQ(repaints, 5);
  EXPECT_EQ(seen, control->Pixels());
  control->StopRepaintWorker();
  time.Advance(100);
  EXPECT_EQ(repaints, 5);
}

TEST(ApiText, ValuesReadAndWrittenWithoutAControlAreThoseOfSetAndGet) {
  ManualTime time;
  auto control = Control::Create({.time = &time, .window = false});
  // The texts are deliberately not in the form that Get returns: 0x20 reads back as 32 and off as
  // false. Truth values and enumerators may also be given as numbers.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"linecount", "0x20"}, {"LineType", "ltpolygon"}, {"BackColor", "#102030"},
               {"ShowTicks", "off"},  {"AutoSize", "1"},         {"XPos", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Property property{};
    int32_t value = 0;
    ASSERT_TRUE(vumara::ParseValue(c.name, c.text, &property, &value));
    ASSERT_TRUE(control->Set(c.name, c.text));
    EXPECT_EQ(control->Get(property), value);
    // Looks up the typed name again, so the description found in any letter case must format the
    // value just as the control does.
    EXPECT_EQ(vumara::FormatValue(*vumara::FindProperty(c.name), value), control->Get(c.name));
  }
  // What a write takes, and which properties a record holds.
  for (const vumara::PropertyInfo& info : vumara::Properties()) EXPECT_FALSE(info.accepts.empty()) << info.name;
  EXPECT_EQ(vumara::FindProperty("BackColor")->accepts, "#RRGGBB or 0x00BBGGRR");
  EXPECT_TRUE(vumara::FindProperty("LineCount")->inRecord);
  // The record map does have an entry labelled HighPoint, but it carries another property's
  // dispid, so HighPoint itself is not stored and does not survive saving and loading.
  EXPECT_FALSE(vumara::FindProperty("HighPoint")->inRecord);
  EXPECT_FALSE(vumara::FindProperty("ArrayChannels")->inRecord);
}

// Get's text sets the value it was read from: writing every property back
// from its text changes no value and no byte of the record, for the
// defaults (AutoRepaint and ShowTicks hold 1, not true's -1) and for
// booleans holding what a record or a typed write can put there.
TEST(ApiText, EveryValueSetsItselfAgainFromItsText) {
  ManualTime time(vumara::WorkerCalls::kInline);
  const struct {
    const char* state;
    std::vector<std::pair<Property, int32_t>> writes;
  } states[] = {
      {"defaults", {}},
      {"booleans of other values",
       {{Property::ShowTicks, 2}, {Property::AutoSize, 0x12345}, {Property::AutoRepaint, -2}}},
      {"written values",
       {{Property::ShowTicks, 0},
        {Property::AutoRepaint, -1},
        {Property::LineType, 5},
        {Property::BackColor, static_cast<int32_t>(0x80000005u)},
        {Property::XPos, 77},
        {Property::BorderWidth, -3}}},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.state);
    ControlOptions options;
    options.time = &time;
    options.window = false;
    const std::unique_ptr<Control> control = Control::Create(options);
    ASSERT_NE(control, nullptr);
    for (const auto& [property, value] : s.writes) ASSERT_TRUE(control->Set(property, value));
    const std::vector<uint8_t> record = control->SaveRecord();
    std::vector<std::pair<std::string, std::string>> texts;
    for (const vumara::PropertyInfo& info : vumara::Properties()) {
      if (!info.readOnly) texts.emplace_back(info.name, control->Get(info.name).value_or(""));
    }
    std::vector<int32_t> values;
    for (const vumara::PropertyInfo& info : vumara::Properties()) values.push_back(control->Get(info.id));
    for (const auto& [name, text] : texts) EXPECT_TRUE(control->Set(name, text)) << name << "=" << text;
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(control->Get(vumara::Properties()[i].id), values[i]) << vumara::Properties()[i].name;
    }
    EXPECT_EQ(control->SaveRecord(), record);
  }
}

// The suggestion comes with its leading space and brackets, ready to be appended to a message, and
// is empty when no name is near. Letter case does not count, and two missing letters, lvls for
// levels, are still near enough.
TEST(ApiText, DidYouMeanSuggestsOnlyASlipOfAFewLetters) {
  const std::string_view names[] = {"render", "record", "levels"};
  const struct {
    const char* typed;
    const char* suggestion;
  } cases[] = {{"rendr", " (did you mean render?)"},
               {"RECORD", " (did you mean record?)"},
               {"lvls", " (did you mean levels?)"},
               {"spectrogram", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(vumara::DidYouMean(c.typed, names), c.suggestion) << c.typed;
  EXPECT_EQ(vumara::DidYouMean("render", {}), "");
}

TEST(ApiVersion, SaysTheLibrarysVersion) { EXPECT_STREQ(vumara::Version(), "2.0.0"); }

}  // namespace
