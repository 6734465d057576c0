// The window weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/analysis.h"

namespace vumara::analysis {
namespace {

constexpr int32_t kWelch = 1, kBartlett = 2, kHann = 3, kHamming = 4;

std::vector<float> Weights(int32_t n, int32_t type) {
  std::vector<float> v(static_cast<size_t>(n), 1.0f);
  ApplyWindow(v.data(), n, type);
  return v;
}

TEST(ApplyWindow, WeightsAtNamedPositions) {
  const int32_t n = 1024;
  struct Case {
    int32_t type;
    int32_t position;
    float weight;
  };
  const Case cases[] = {
      {kWelch, 0, 0.0f},        {kWelch, n / 4, 0.75f},       {kWelch, n / 2, 1.0f},   {kHann, 0, 0.0f},
      {kHann, n / 4, 0.5f},     {kHann, n / 2, 1.0f},         {kBartlett, 0, 0.0f},    {kBartlett, n / 4, 0.5f},
      {kBartlett, n / 2, 1.0f}, {kBartlett, n - 1, 2.0f / n}, {kHamming, n / 2, 1.0f}, {kHamming, n / 4, 0.54f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Weights(n, c.type)[static_cast<size_t>(c.position)], c.weight)
        << "type " << c.type << " at " << c.position;
  }
  EXPECT_NEAR(Weights(n, kHamming)[0], 0.08f, 1e-7f);
}

TEST(ApplyWindow, PeriodicSampleNMinusIWeightedLikeSampleI) {
  for (int32_t type : {kWelch, kBartlett, kHann, kHamming}) {
    const std::vector<float> w = Weights(256, type);
    for (int32_t i = 1; i < 256; ++i) EXPECT_EQ(w[static_cast<size_t>(i)], w[static_cast<size_t>(256 - i)]);
  }
}

TEST(ApplyWindow, OtherTypesLeaveSamplesUnchanged) {
  const std::vector<float> samples = {-32768.0f, 1.5f, 7.0f, 32767.0f};
  for (int32_t type : {0, 5, 7, -1, 1 << 30}) {
    std::vector<float> v = samples;
    ApplyWindow(v.data(), 4, type);
    EXPECT_EQ(v, samples) << type;
  }
}

// The weights as their defining formulas give them, one evaluation per
// sample; the window must agree with this to the bit at every length.
double LiteralWeight(int32_t type, int32_t i, int32_t n) {
  const double nd = n;
  const double c = static_cast<float>(std::cos(6.283185307179586 * (i - nd / 2) / nd));
  switch (type) {
    case kWelch:
      return 1.0 - ((2.0 * i - nd) / nd) * ((2.0 * i - nd) / nd);
    case kBartlett:
      return 2.0 * i < nd ? 2.0 * i / nd : (2.0 * i == nd ? 1.0 : 2.0 - 2.0 * i / nd);
    case kHann:
      return 0.5 + 0.5 * c;
    default:
      return static_cast<double>(0.54f) + static_cast<double>(0.46f) * c;
  }
}

TEST(ApplyWindow, BitExactAgainstPerSampleFormula) {
  // Every length up to 1100 (odd ones and those that are no power of two
  // included, where the vector run divides instead of multiplying), and
  // every power of two up to 65536; scattered 16-bit samples and full scale.
  std::vector<int32_t> lengths;
  for (int32_t n = 1; n <= 1100; ++n) lengths.push_back(n);
  for (int32_t n = 2048; n <= 65536; n *= 2) lengths.push_back(n);
  for (bool baseline : {false, true}) {
    UseBaselineKernelsForTesting(baseline);
    for (int32_t n : lengths) {
      for (bool fullScale : {false, true}) {
        for (int32_t type : {kWelch, kBartlett, kHann, kHamming}) {
          std::vector<float> v(static_cast<size_t>(n));
          for (int32_t i = 0; i < n; ++i) {
            v[static_cast<size_t>(i)] =
                fullScale ? (i % 2 == 0 ? -32768.0f : 32767.0f) : static_cast<float>((i * 7919) % 65536 - 32768);
          }
          std::vector<float> expected = v;
          for (int32_t i = 0; i < n; ++i) {
            expected[static_cast<size_t>(i)] =
                static_cast<float>(expected[static_cast<size_t>(i)] * LiteralWeight(type, i, n));
          }
          ApplyWindow(v.data(), n, type);
          ASSERT_EQ(v, expected) << "n " << n << " type " << type << (fullScale ? " full scale" : "")
                                 << (baseline ? " baseline" : "");
        }
      }
    }
  }
  UseBaselineKernelsForTesting(false);
}

TEST(CombineAndWindow, SameBitsAsCombiningThenWindowing) {
  // Mono, stereo and another channel count, every window type and one
  // outside them, at every length up to 300 and every power of two to 2^18
  // (long enough for weights of 0 beside i = 0, and for cosines next to
  // i = n/4 below 2^-12); 16-bit noise with the extreme elements mixed in.
  std::mt19937 random(31);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<int32_t> lengths;
  for (int32_t n = 1; n <= 300; ++n) lengths.push_back(n);
  for (int32_t n = 512; n <= (1 << 18); n *= 2) lengths.push_back(n);
  for (bool baseline : {false, true}) {
    UseBaselineKernelsForTesting(baseline);
    for (int32_t n : lengths) {
      std::vector<int16_t> elements(2 * static_cast<size_t>(n));
      for (size_t i = 0; i < elements.size(); ++i) {
        elements[i] = static_cast<int16_t>(i % 7 == 0 ? (i % 2 == 0 ? -32768 : 32767) : sample(random));
      }
      for (int32_t channels : {1, 2, 3}) {
        for (int32_t type : {0, kWelch, kBartlett, kHann, kHamming, 9}) {
          std::vector<float> expected(static_cast<size_t>(n)), fused(static_cast<size_t>(n));
          CombineSamples(elements.data(), channels, expected.data(), n);
          ApplyWindow(expected.data(), n, type);
          CombineAndWindow(elements.data(), channels, fused.data(), n, type);
          ASSERT_EQ(std::memcmp(fused.data(), expected.data(), sizeof(float) * fused.size()), 0)
              << "n " << n << " channels " << channels << " type " << type << (baseline ? " baseline" : "");
        }
      }
    }
  }
  UseBaselineKernelsForTesting(false);
}

}  // namespace
}  // namespace vumara::analysis
