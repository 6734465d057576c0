// The reduction of bin levels to lines: band ranges in every mapping, the
// bands that fall outside the bins, and the stored means.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "analysis/analysis.h"
#include "lines/line_list.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace vumara::analysis {
namespace {

constexpr int32_t kLineal = 0, kNormal = 1;  // FFTViewType
constexpr int32_t kLeft = 0, kMiddle = 1;    // YPos

struct RangeCase {
  int32_t lineCount;
  int32_t view;
  int32_t yPos;
  int32_t line;
  int32_t low;
  int32_t high;
};

// N = 1024 (bins 1 .. 511). Ranges that reach past bin 511 end there.
const RangeCase kRanges1024[] = {
    // Linear, L = 32: 15 bins, starts 15.97 apart; bins 31, 47, ..., 511 feed no line.
    {32, kLineal, kLeft, 0, 1, 15},
    {32, kLineal, kLeft, 1, 16, 30},
    {32, kLineal, kLeft, 2, 32, 46},
    {32, kLineal, kLeft, 31, 496, 510},
    // Linear, L = 31: 16 bins.
    {31, kLineal, kLeft, 0, 1, 16},
    {31, kLineal, kLeft, 3, 50, 65},
    {31, kLineal, kLeft, 30, 495, 510},
    // Linear mirrored, L = 32: 30 bins, the low band on lines 16 and 15.
    {32, kLineal, kMiddle, 16, 1, 30},
    {32, kLineal, kMiddle, 15, 1, 30},
    {32, kLineal, kMiddle, 17, 31, 60},
    {32, kLineal, kMiddle, 14, 31, 60},
    {32, kLineal, kMiddle, 31, 465, 494},
    {32, kLineal, kMiddle, 0, 465, 494},
    // Linear mirrored, L = 31: 31 bins, the low band on line 15 alone.
    {31, kLineal, kMiddle, 15, 1, 31},
    {31, kLineal, kMiddle, 16, 32, 62},
    {31, kLineal, kMiddle, 14, 32, 62},
    {31, kLineal, kMiddle, 30, 480, 510},
    {31, kLineal, kMiddle, 0, 480, 510},
    // Logarithmic, L = 32 (m = 1.2228366).
    {32, kNormal, kLeft, 0, 1, 1},
    {32, kNormal, kLeft, 1, 2, 2},
    {32, kNormal, kLeft, 11, 12, 12},
    {32, kNormal, kLeft, 12, 12, 13},
    {32, kNormal, kLeft, 13, 13, 14},
    {32, kNormal, kLeft, 14, 15, 17},
    {32, kNormal, kLeft, 15, 19, 21},
    {32, kNormal, kLeft, 20, 47, 56},
    {32, kNormal, kLeft, 30, 343, 418},
    {32, kNormal, kLeft, 31, 420, 511},  // 420 .. 512 before clamping
    // Logarithmic, L = 31 (m = 1.2310642).
    {31, kNormal, kLeft, 0, 1, 1},
    {31, kNormal, kLeft, 12, 12, 13},
    {31, kNormal, kLeft, 14, 17, 19},
    {31, kNormal, kLeft, 29, 340, 416},
    {31, kNormal, kLeft, 30, 418, 511},  // 418 .. 512 before clamping
    // Logarithmic mirrored, L = 31 (m = 1.5155190).
    {31, kNormal, kMiddle, 15, 1, 1},
    {31, kNormal, kMiddle, 16, 2, 2},
    {31, kNormal, kMiddle, 14, 2, 2},
    {31, kNormal, kMiddle, 19, 6, 6},
    {31, kNormal, kMiddle, 11, 6, 6},
    {31, kNormal, kMiddle, 20, 7, 8},
    {31, kNormal, kMiddle, 10, 7, 8},
    {31, kNormal, kMiddle, 29, 225, 338},
    {31, kNormal, kMiddle, 1, 225, 338},
    {31, kNormal, kMiddle, 30, 340, 511},  // 340 .. 512 before clamping
    {31, kNormal, kMiddle, 0, 340, 511},
    // Logarithmic mirrored, L = 32 (m = 1.4953293): the top bins feed no line.
    {32, kNormal, kMiddle, 16, 1, 1},
    {32, kNormal, kMiddle, 15, 1, 1},
    {32, kNormal, kMiddle, 21, 7, 8},
    {32, kNormal, kMiddle, 31, 281, 418},
    {32, kNormal, kMiddle, 0, 281, 418},
    // Selector values outside the four mappings fall back to linear.
    {32, 2, kLeft, 1, 16, 30},
    {32, kLineal, 5, 1, 16, 30},
    {32, -1, kLeft, 1, 16, 30},
};

TEST(LineBinRange, RangesOfEveryMappingAtN1024) {
  for (const RangeCase& c : kRanges1024) {
    const BinRange r = LineBinRange(1024, c.lineCount, c.view, c.yPos, c.line);
    EXPECT_EQ(r.low, c.low) << "L " << c.lineCount << " view " << c.view << " yPos " << c.yPos << " line " << c.line;
    EXPECT_EQ(r.high, c.high) << "L " << c.lineCount << " view " << c.view << " yPos " << c.yPos << " line " << c.line;
  }
}

TEST(LineBinRange, EveryLineAveragesAtLeastOneRealBin) {
  // Linear with L > B and linear mirrored with L + 1 > 2B have bands narrower
  // than a bin; logarithmic ranges reach past bin B when L is near N. Every
  // line still gets bins from 1 .. B only.
  struct Block {
    int32_t n;
    std::vector<int32_t> lineCounts;
  };
  const Block blocks[] = {
      {4, {1, 2, 3, 4}},
      {16, {1, 2, 3, 7, 8, 13, 14, 15, 16}},
      {64, {3, 30, 31, 32, 33, 61, 62, 63, 64}},
      {1024, {3, 31, 32, 100, 511, 512, 1000, 1022, 1024}},
      {16384, {100, 8191, 16384}},
      {1 << 20, {16384}},
  };
  for (const Block& block : blocks) {
    const int32_t lastBin = block.n / 2 - 1;
    for (int32_t lines : block.lineCounts) {
      for (int32_t view : {kLineal, kNormal}) {
        for (int32_t yPos : {kLeft, kMiddle}) {
          for (int32_t line = 0; line < lines; ++line) {
            const BinRange r = LineBinRange(block.n, lines, view, yPos, line);
            ASSERT_TRUE(r.low >= 1 && r.low <= r.high && r.high <= lastBin)
                << "n " << block.n << " L " << lines << " view " << view << " yPos " << yPos << " line " << line << ": "
                << r.low << " .. " << r.high;
          }
        }
      }
    }
  }
}

TEST(LineBinRange, BandsNarrowerThanABinShowTheBinTheyStartAt) {
  // N = 64, L = 32, linear: w = 31/32, so line o shows bin trunc(o w + 1).
  for (int32_t line = 0; line < 32; ++line) {
    const BinRange r = LineBinRange(64, 32, kLineal, kLeft, line);
    const int32_t bin = static_cast<int32_t>(line * static_cast<double>(31.0f / 32.0f) + 1.0);
    EXPECT_EQ(r.low, bin) << line;
    EXPECT_EQ(r.high, bin) << line;
  }
  EXPECT_EQ(LineBinRange(64, 32, kLineal, kLeft, 31).low, 31);
  // N = 64, L = 63, linear mirrored: w = 62/64, one bin per band, outermost band at bin 31.
  EXPECT_EQ(LineBinRange(64, 63, kLineal, kMiddle, 31).high, 1);
  EXPECT_EQ(LineBinRange(64, 63, kLineal, kMiddle, 62).high, 31);
  EXPECT_EQ(LineBinRange(64, 63, kLineal, kMiddle, 0).high, 31);
}

class MapLevelsToLinesTest : public ::testing::Test {
 protected:
  // Bin k holds level k; everything that is not a bin level is NaN, so a
  // line that read one would show it.
  static std::vector<float> RampLevels(int32_t n) {
    std::vector<float> work(static_cast<size_t>(n), std::numeric_limits<float>::quiet_NaN());
    for (int32_t k = 1; k < n / 2; ++k) work[static_cast<size_t>(k)] = static_cast<float>(k);
    return work;
  }

  // The levels of `lines` lines; a line left unwritten would show NaN.
  static std::vector<float> Map(const std::vector<float>& work, int32_t lines, int32_t view, int32_t yPos) {
    std::vector<float> levels(static_cast<size_t>(lines), std::numeric_limits<float>::quiet_NaN());
    MapLevelsToLines(work.data(), static_cast<int32_t>(work.size()), view, yPos, levels.data(), lines);
    return levels;
  }
};

TEST_F(MapLevelsToLinesTest, LineLevelIsTheMeanOfItsBins) {
  const std::vector<float> work = RampLevels(1024);
  for (const RangeCase& c : kRanges1024) {
    const std::vector<float> levels = Map(work, c.lineCount, c.view, c.yPos);
    // The mean of the ramp over low .. high.
    EXPECT_FLOAT_EQ(levels[static_cast<size_t>(c.line)], (c.low + c.high) / 2.0f)
        << "L " << c.lineCount << " view " << c.view << " yPos " << c.yPos << " line " << c.line;
  }
}

TEST_F(MapLevelsToLinesTest, NeverReadsPastTheBinLevels) {
  // The buffer is exactly N long, so a read of position N is caught by the
  // address sanitizer; positions 0 and N/2 .. N-1 are NaN.
  for (int32_t n : {4, 16, 64, 1024}) {
    const std::vector<float> work = RampLevels(n);
    for (int32_t lines : {3, n / 2, n - 2, n}) {
      if (lines < 3) continue;
      for (int32_t view : {kLineal, kNormal}) {
        for (int32_t yPos : {kLeft, kMiddle}) {
          const std::vector<float> levels = Map(work, lines, view, yPos);
          for (size_t i = 0; i < levels.size(); ++i) {
            ASSERT_TRUE(levels[i] >= 1.0f && levels[i] <= n / 2 - 1.0f)
                << "n " << n << " L " << lines << " view " << view << " yPos " << yPos << " line " << i << ": "
                << levels[i];
          }
        }
      }
    }
  }
}

TEST_F(MapLevelsToLinesTest, WritesTheLinesLevelsAndNothingBeyond) {
  // Mirrored mappings write two lines per band, and an odd count's middle
  // line twice: every line gets its level, and the buffer past the last
  // line keeps what it held.
  const std::vector<float> work = RampLevels(1024);
  for (int32_t lines : {3, 4, 31, 32, 511}) {
    for (int32_t view : {kLineal, kNormal}) {
      for (int32_t yPos : {kLeft, kMiddle}) {
        std::vector<float> levels(static_cast<size_t>(lines) + 8, -1234.0f);
        MapLevelsToLines(work.data(), 1024, view, yPos, levels.data(), lines);
        for (int32_t i = 0; i < lines + 8; ++i) {
          SCOPED_TRACE(::testing::Message() << "L " << lines << " view " << view << " yPos " << yPos << " line " << i);
          if (i < lines) {
            EXPECT_GE(levels[static_cast<size_t>(i)], 1.0f);
          } else {
            EXPECT_EQ(levels[static_cast<size_t>(i)], -1234.0f);
          }
        }
      }
    }
  }
}

TEST_F(MapLevelsToLinesTest, MeansAddTheirBinsInTheirOwnOrder) {
  // Levels whose float sums depend on the order of the additions: each
  // line's level must be the sum over its range in the mapping's order
  // (upward for linear bands, downward for logarithmic ones) divided by the
  // count, to the bit, for line counts that fill whole groups of bands and
  // those that leave some over.
  std::mt19937 random(8);
  std::uniform_real_distribution<float> level(-91.0f, 6.0f);
  for (int32_t n : {64, 1024, 16384}) {
    std::vector<float> work(static_cast<size_t>(n));
    for (float& w : work) w = level(random) * (1.0f + 1e-3f * level(random));
    for (int32_t lines : {3, 4, 5, 7, 8, 9, 30, 31, 100, 257}) {
      if (lines > n) continue;
      for (int32_t view : {kLineal, kNormal}) {
        for (int32_t yPos : {kLeft, kMiddle}) {
          const std::vector<float> levels = Map(work, lines, view, yPos);
          for (int32_t line = 0; line < lines; ++line) {
            const BinRange r = LineBinRange(n, lines, view, yPos, line);
            float sum = 0.0f;
            if (view == kLineal) {
              for (int32_t k = r.low; k <= r.high; ++k) sum += work[static_cast<size_t>(k)];
            } else {
              for (int32_t k = r.high; k >= r.low; --k) sum += work[static_cast<size_t>(k)];
            }
            const float mean = sum / static_cast<float>(r.high - r.low + 1);
            ASSERT_EQ(levels[static_cast<size_t>(line)], mean)
                << "n " << n << " L " << lines << " view " << view << " yPos " << yPos << " line " << line;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vumara::analysis
