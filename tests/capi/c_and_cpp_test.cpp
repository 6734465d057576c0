// The C interface against the C++ API it converts for: one session played
// through both, step for step, must give the same levels, bands, frames,
// window pixels, records and messages, and the catalogue the same rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vumara/vumara.h"
#include "vumara/vumara_c.h"

namespace {

// Writes the same value to all channels of a frame. The pitch starts at 200 Hz for block 0 and 150
// Hz higher for each next block, 1850 Hz for block 11, so that different lines light up as a
// session goes on. The peak of 14000 stays well inside int16_t.
std::vector<int16_t> Sweep(int block, int frames, int channels) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const double hz = 200.0 + 150.0 * block + 3.0 * i / 100.0;
    const auto value = static_cast<int16_t>(std::lround(14000.0 * std::sin(2.0 * M_PI * hz * i / 44100.0)));
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(i) * channels + c] = value;
  }
  return samples;
}

// Holds one control of each interface, both 300 by 110 and each on a clock of its own. A test must
// give both the same calls and advance both clocks by the same amount, or their ticks fall
// differently and the comparison means nothing.
struct Both {
  Both() {
    // The checks here are EXPECT because googletest's ASSERT macros return from the function and
    // cannot be used in a constructor. After a failure the body goes on, so the session test looks
    // at both pointers before it uses them.
    EXPECT_EQ(vumara_time_create(VUMARA_WORKERS_INLINE, &c_time), VUMARA_OK);
    vumara_options options;
    vumara_options_init(&options);
    options.width = 300;
    options.height = 110;
    options.time = c_time;
    EXPECT_EQ(vumara_create(&options, &c), VUMARA_OK);
    cpp = vumara::Control::Create({300, 110, &cpp_time});
  }
  ~Both() {
    // The control was created on this clock, so it goes before the clock does.
    vumara_destroy(c);
    vumara_time_destroy(c_time);
  }
  vumara_time* c_time = nullptr;
  vumara_control* c = nullptr;
  // Declared before cpp: the clock must exist when the constructor hands out its address, and
  // members are destroyed in reverse order, so the control goes first here too.
  vumara::ManualTime cpp_time{vumara::WorkerCalls::kInline};
  std::unique_ptr<vumara::Control> cpp;
};

TEST(CAndCpp, OneSessionGivesTheSameLevelsBandsFramesAndRecords) {
  Both both;
  ASSERT_NE(both.c, nullptr);
  ASSERT_NE(both.cpp, nullptr);
  const std::pair<const char*, const char*> settings[] = {
      {"LineCount", "24"}, {"LineType", "ltColorTransformTick"}, {"FFTViewType", "fftViewNormal"},
      {"BackColor", "#203040"}, {"TickDelayTime", "120"}, {"XPos", "pxMiddle"}};
  for (const auto& [name, value] : settings) {
    ASSERT_EQ(vumara_set(both.c, name, value), VUMARA_OK) << name;
    ASSERT_TRUE(both.cpp->Set(name, value)) << name;
  }
  ASSERT_EQ(vumara_set_format(both.c, 44100, 2), VUMARA_OK);
  ASSERT_TRUE(both.cpp->SetFormat(44100, 2));

  for (int block = 0; block < 12; ++block) {
    const std::vector<int16_t> samples = Sweep(block, 2048, 2);
    // The C call counts frames, not samples: 2048 stereo frames are the 4096 values in the vector,
    // which the C++ call takes whole.
    ASSERT_EQ(vumara_send(both.c, samples.data(), 2048), VUMARA_OK);
    ASSERT_TRUE(both.cpp->Send(samples));
    // Twelve steps of 37 ms make 444 ms, well past the TickDelayTime of 120 set above, so the
    // ticks are compared beyond their delay as well.
    ASSERT_EQ(vumara_time_advance(both.c_time, 37), VUMARA_OK);
    both.cpp_time.Advance(37);

    std::vector<float> levels(24), ticks(24);
    size_t count = 0;
    ASSERT_EQ(vumara_lines(both.c, levels.data(), ticks.data(), levels.size(), &count), VUMARA_OK);
    const std::vector<vumara::LineReading> lines = both.cpp->Lines();
    ASSERT_EQ(count, lines.size());
    for (size_t i = 0; i < count; ++i) {
      // Levels and ticks are compared exactly, without a tolerance, since the same samples and
      // times must give the same floats.
      EXPECT_EQ(levels[i], lines[i].level) << "block " << block << " line " << i;
      EXPECT_EQ(ticks[i], lines[i].tick) << "block " << block << " line " << i;
    }
  }

  std::vector<vumara_band> bands(24);
  size_t count = 0;
  ASSERT_EQ(vumara_line_bands(both.c, 2048, 44100, bands.data(), bands.size(), &count), VUMARA_OK);
  std::vector<std::optional<vumara::LineBand>> cpp_bands;
  ASSERT_TRUE(both.cpp->LineBands(2048, 44100, &cpp_bands));
  ASSERT_EQ(count, cpp_bands.size());
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(bands[i].has_band != 0, cpp_bands[i].has_value()) << i;
    // A line may have no band. Both sides must agree on that first, and the empty optional must
    // not be dereferenced.
    if (!cpp_bands[i]) continue;
    EXPECT_EQ(bands[i].first_bin, cpp_bands[i]->firstBin);
    EXPECT_EQ(bands[i].last_bin, cpp_bands[i]->lastBin);
    EXPECT_EQ(bands[i].centre_hz, cpp_bands[i]->centreHz);
  }

  // A frame drawn at another size into rows with a gap between them, and
  // the window itself.
  constexpr size_t kStride = 200 * 4 + 8;
  // A row is 800 bytes of pixels and 8 of gap. Both buffers start with the same filler, so
  // comparing them whole also compares the gaps.
  std::vector<uint8_t> c_rgba(kStride * 90, 0xEE), cpp_rgba(c_rgba.size(), 0xEE);
  ASSERT_EQ(vumara_draw(both.c, c_rgba.data(), 200, 90, kStride), VUMARA_OK);
  ASSERT_TRUE(both.cpp->Draw({cpp_rgba.data(), 200, 90, kStride}));
  EXPECT_EQ(c_rgba, cpp_rgba);
  EXPECT_EQ(c_rgba[kStride - 1], 0xEE);  // the gap is not written
  std::vector<uint32_t> window(300 * 110);
  ASSERT_EQ(vumara_pixels(both.c, window.data(), window.size(), &count), VUMARA_OK);
  EXPECT_EQ(window, both.cpp->Pixels());

  std::vector<uint8_t> record(VUMARA_RECORD_SIZE);
  size_t length = 0;
  ASSERT_EQ(vumara_save_record(both.c, record.data(), record.size(), &length), VUMARA_OK);
  EXPECT_EQ(record, both.cpp->SaveRecord());
}

TEST(CAndCpp, MessagesAreTheCppApis) {
  Both both;
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"LineCuont", "3"}, {"LineType", "ltNothing"}, {"ArrayFrequency", "8000"}, {"BackColor", "#12"}};
  // The cases are a misspelt name, an unknown enumerator, a read-only property and a colour with
  // too few digits.
  for (const Case& c : cases) {
    EXPECT_NE(vumara_set(both.c, c.name, c.value), VUMARA_OK) << c.name;
    EXPECT_EQ(std::string(vumara_last_error()), both.cpp->Set(c.name, c.value).message()) << c.name;
  }
  std::vector<uint8_t> short_record(50, 0);
  EXPECT_EQ(vumara_load_record(both.c, short_record.data(), short_record.size()), VUMARA_ERROR_RECORD);
  EXPECT_EQ(std::string(vumara_last_error()), both.cpp->LoadRecord(short_record).message());
}

TEST(CAndCpp, TheCatalogueHasTheCppRows) {
  const auto rows = vumara::Properties();
  ASSERT_EQ(vumara_property_count(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    vumara_property_info info;
    // The size has to be filled in before the call, which refuses a description of a wrong size.
    info.size = sizeof info;
    ASSERT_EQ(vumara_property_at(i, &info), VUMARA_OK);
    EXPECT_EQ(info.name, rows[i].name);
    EXPECT_EQ(info.id, static_cast<int32_t>(rows[i].id));
    EXPECT_EQ(info.type_name, rows[i].type);
    EXPECT_EQ(info.default_value, rows[i].defaultValue);
    EXPECT_EQ(info.low, rows[i].low);
    EXPECT_EQ(info.high, rows[i].high);
    EXPECT_EQ(info.unit, rows[i].unit);
    EXPECT_EQ(info.meaning, rows[i].meaning);
    EXPECT_EQ(info.accepts, rows[i].accepts);
    EXPECT_EQ(info.read_only != 0, rows[i].readOnly);
    EXPECT_EQ(info.in_record != 0, rows[i].inRecord);
    ASSERT_EQ(info.enumerator_count, rows[i].enumerators.size());
    for (size_t k = 0; k < info.enumerator_count; ++k) {
      EXPECT_EQ(info.enumerators[k].name, rows[i].enumerators[k].name);
      EXPECT_EQ(info.enumerators[k].value, rows[i].enumerators[k].value);
      char text[64];
      ASSERT_EQ(vumara_format_value(info.id, info.enumerators[k].value, text, sizeof text, nullptr), VUMARA_OK);
      EXPECT_EQ(std::string(text), vumara::FormatValue(rows[i], info.enumerators[k].value));
    }
  }
}

}  // namespace
