// Bin levels: the decibel scale, its floor, and full-scale tones through
// every window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/analysis.h"

namespace vumara::analysis {
namespace {

TEST(LevelOfPower, ScaleAndFloor) {
  struct Case {
    float amplitude;
    float level;
    float tolerance;
  };
  const Case cases[] = {
      {32767.0f, 0.0f, 1e-5f},                            // full scale
      {16383.5f, -6.0206f, 1e-4f},                        // half scale
      {65536.0f, 6.0211f, 1e-3f},                         // above full scale: not clamped
      {1.0f, -90.3087f, 1e-3f},                           // the smallest amplitude above the floor
      {0.9f, -91.0f, 0.0f},                               // clamped
      {1e-3f, -91.0f, 0.0f},       {0.0f, -91.0f, 0.0f},  // no logarithm of 0
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(LevelOfPower(c.amplitude * c.amplitude), c.level, c.tolerance) << c.amplitude;
  }
  EXPECT_EQ(LevelOfPower(0.0f), kLevelFloor);
}

// The level as its definition gives it, always taking the logarithm; the
// conversion skips the logarithm for powers surely below the floor and must
// agree with this to the bit.
float LiteralLevel(float power) {
  if (power == 0.0f) return kLevelFloor;
  const float a = static_cast<float>(std::sqrt(static_cast<double>(power)));
  const float q = static_cast<float>(a / 32767.0);
  const float l = static_cast<float>(20.0 * static_cast<float>(std::log10(static_cast<double>(q))));
  return l < kLevelFloor ? kLevelFloor : l;
}

// The levels of bins 1 .. n/2-1 of a transformed block as the definition
// gives them, from the pair k and n-k; the other values stay as they are.
std::vector<float> LiteralLevels(const std::vector<float>& transformed, int32_t n) {
  std::vector<float> levels = transformed;
  for (int32_t k = 1; k < n / 2; ++k) {
    const double upper = transformed[static_cast<size_t>(k)], lower = transformed[static_cast<size_t>(n - k)];
    const float h = static_cast<float>((upper + lower) / n);
    const float d = static_cast<float>((upper - lower) / n);
    levels[static_cast<size_t>(k)] =
        LiteralLevel(static_cast<float>(static_cast<double>(d) * d + static_cast<double>(h) * h));
  }
  return levels;
}

TEST(LevelOfPower, BitExactAroundTheFloor) {
  // Every float from 0.25 to 2 (amplitudes 0.5 .. 1.41), plus the ends of the scale.
  for (float p = 0.25f; p <= 2.0f; p = std::nextafter(p, 4.0f)) ASSERT_EQ(LevelOfPower(p), LiteralLevel(p)) << p;
  for (float p : {1e-30f, 1e-3f, 0.5f, 1e9f, 1073676289.0f, 4.2949673e9f}) EXPECT_EQ(LevelOfPower(p), LiteralLevel(p));
}

TEST(ComputeBinLevels, BitExactAgainstPerBinFormula) {
  // Spectra of random 16-bit blocks (most bins above the floor), of quiet
  // blocks (many near it) and of silence, through both instruction-set
  // variants of the conversion.
  std::mt19937 random(99);
  for (bool baseline : {false, true}) {
    UseBaselineKernelsForTesting(baseline);
    for (int32_t n = 4; n <= 65536; n *= 2) {
      // -1: a full-scale square wave, whose bins reach above 0 dB.
      for (int amplitude : {32767, 3, 0, -1}) {
        std::uniform_int_distribution<int> sample(-std::abs(amplitude), std::abs(amplitude));
        std::vector<float> work(static_cast<size_t>(n));
        for (size_t i = 0; i < work.size(); ++i) {
          work[i] = amplitude < 0 ? ((i / 5) % 2 == 0 ? 32767.0f : -32768.0f) : static_cast<float>(sample(random));
        }
        ApplyWindow(work.data(), n, 3);
        HartleyTransform(work.data(), n);
        const std::vector<float> expected = LiteralLevels(work, n);
        ComputeBinLevels(work.data(), n);
        EXPECT_EQ(std::memcmp(work.data(), expected.data(), sizeof(float) * work.size()), 0)
            << "n " << n << " amplitude " << amplitude << (baseline ? " baseline" : "");
      }
    }
  }
  UseBaselineKernelsForTesting(false);
}

TEST(ComputeBinLevels, BitExactOverTheWholeScaleAndAroundFullScale) {
  // Bin pairs drawn so that the ratios spread over twenty octaves either side
  // of full scale, and crowd around full scale itself (ratio 1, where the
  // logarithm passes through 0, where an estimate of it is hardest) and
  // around the square root of 2: about half a million bins through each
  // instruction-set variant.
  constexpr int32_t n = 4096;
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> octaves(-14.0, 20.0), aroundOne(-0.1, 0.1), closeToOne(-1e-3, 1e-3),
      turn(-1.0, 1.0);
  for (bool baseline : {false, true}) {
    UseBaselineKernelsForTesting(baseline);
    for (int block = 0; block < 256; ++block) {
      std::vector<float> work(static_cast<size_t>(n));
      for (int32_t k = 1; k < n / 2; ++k) {
        const int kind = k % 4;
        const double x = kind == 0   ? octaves(random)
                         : kind == 1 ? aroundOne(random)
                         : kind == 2 ? closeToOne(random)
                                     : 0.5 + aroundOne(random);
        // h = (H[k] + H[n-k]) / n and d = (H[k] - H[n-k]) / n near 32767 * 2^x
        // between them, in a random proportion.
        const double amplitude = 32767.0 * std::exp2(x) * n;
        const double angle = 3.14159 * turn(random);
        const double h = amplitude * std::cos(angle), d = amplitude * std::sin(angle);
        work[static_cast<size_t>(k)] = static_cast<float>((h + d) / 2.0);
        work[static_cast<size_t>(n - k)] = static_cast<float>((h - d) / 2.0);
      }
      const std::vector<float> expected = LiteralLevels(work, n);
      ComputeBinLevels(work.data(), n);
      ASSERT_EQ(std::memcmp(work.data(), expected.data(), sizeof(float) * work.size()), 0)
          << "block " << block << (baseline ? " baseline" : "");
    }
  }
  UseBaselineKernelsForTesting(false);
}

TEST(ComputeBinLevels, PowersBeyondFloatAndNaNAsTheFormulaGivesThem) {
  // Transform outputs near the top of the float range: bin powers overflow
  // to infinity (level +infinity), and a NaN gives NaN levels.
  for (bool baseline : {false, true}) {
    UseBaselineKernelsForTesting(baseline);
    const int32_t n = 64;
    std::vector<float> work(static_cast<size_t>(n), 1e30f);
    work[5] = -3e38f;
    work[9] = NAN;
    const std::vector<float> expected = LiteralLevels(work, n);
    ComputeBinLevels(work.data(), n);
    EXPECT_EQ(std::memcmp(work.data(), expected.data(), sizeof(float) * work.size()), 0)
        << (baseline ? "baseline" : "");
    EXPECT_TRUE(std::isinf(work[1]) && work[1] > 0.0f) << work[1];
    EXPECT_TRUE(std::isnan(work[9]));
  }
  UseBaselineKernelsForTesting(false);
}

TEST(ComputeBinLevels, WritesOnlyBinsOneToHalfMinusOne) {
  const int32_t n = 64;
  std::vector<float> work(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) work[static_cast<size_t>(i)] = 1000.0f + static_cast<float>(i);
  const std::vector<float> before = work;
  ComputeBinLevels(work.data(), n);
  EXPECT_EQ(work[0], before[0]);
  for (int32_t k = n / 2; k < n; ++k) EXPECT_EQ(work[static_cast<size_t>(k)], before[static_cast<size_t>(k)]);
  // Bin 1 from H[1] = 1001 and H[63] = 1063: h = 2064/64, d = -62/64.
  const float h = 2064.0f / 64.0f;
  const float d = -62.0f / 64.0f;
  EXPECT_EQ(work[1], LiteralLevel(static_cast<float>(static_cast<double>(d) * d + static_cast<double>(h) * h)));
}

// Levels of a block through window, transform and conversion.
std::vector<float> AnalyseBlock(std::vector<float> block, int32_t window) {
  const int32_t n = static_cast<int32_t>(block.size());
  ApplyWindow(block.data(), n, window);
  HartleyTransform(block.data(), n);
  ComputeBinLevels(block.data(), n);
  return block;
}

std::vector<float> FullScaleCosine(int32_t n, int32_t k0) {
  std::vector<float> x(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    x[static_cast<size_t>(i)] =
        static_cast<float>(32767.0 * std::cos(2.0 * M_PI * static_cast<double>(k0) * i / static_cast<double>(n)));
  }
  return x;
}

TEST(ComputeBinLevels, FullScaleCosineThroughEveryWindow) {
  struct Case {
    int32_t window;
    float atTone;
    float besideTone;  // at k0 - 1 and k0 + 1; NAN: not checked
  };
  const Case cases[] = {
      {0, 0.0f, -91.0f},        {1, -3.5218f, NAN},       {2, -6.0206f, NAN},
      {3, -6.0206f, -12.0412f}, {4, -5.3521f, -12.7654f}, {7, 0.0f, -91.0f},
  };
  for (int32_t n : {64, 1024, 16384}) {
    for (int32_t k0 : {1, 5, n / 4 + 3, n / 2 - 2}) {
      const std::vector<float> cosine = FullScaleCosine(n, k0);
      for (const Case& c : cases) {
        const std::vector<float> levels = AnalyseBlock(cosine, c.window);
        const auto at = [&](int32_t k) { return levels[static_cast<size_t>(k)]; };
        // Welch and Bartlett spread a tone over many bins, so the image of
        // the tone at -k0 (and n - k0) adds to bin k0 unless it lies far away.
        const bool wideWindow = c.window == 1 || c.window == 2;
        if (wideWindow && k0 != n / 4 + 3) continue;
        EXPECT_NEAR(at(k0), c.atTone, wideWindow ? 1e-2f : 2e-3f)
            << "n " << n << " k0 " << k0 << " window " << c.window;
        if (!std::isnan(c.besideTone)) {
          if (k0 > 1) {
            EXPECT_NEAR(at(k0 - 1), c.besideTone, 2e-3f) << n << " " << k0 << " " << c.window;
          }
          EXPECT_NEAR(at(k0 + 1), c.besideTone, 2e-3f) << n << " " << k0 << " " << c.window;
        }
        // Hann and Hamming leave nothing two bins or more away from the tone.
        if (c.window == 0 || c.window == 3 || c.window == 7) {
          for (int32_t k = 1; k < n / 2; ++k) {
            if (std::abs(k - k0) > 1) {
              ASSERT_EQ(at(k), kLevelFloor) << n << " " << k0 << " " << c.window << " " << k;
            }
          }
        }
      }
    }
  }
}

TEST(ComputeBinLevels, SilenceAndConstantGiveTheFloor) {
  for (int32_t window : {0, 3}) {
    for (float value : {0.0f, 12345.0f}) {
      if (window == 3 && value != 0.0f) continue;  // a windowed constant has a real spectrum
      const std::vector<float> levels = AnalyseBlock(std::vector<float>(1024, value), window);
      for (int32_t k = 1; k < 512; ++k) ASSERT_EQ(levels[static_cast<size_t>(k)], kLevelFloor) << k;
    }
  }
}

}  // namespace
}  // namespace vumara::analysis
