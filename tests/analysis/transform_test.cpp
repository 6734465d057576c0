// The Hartley transform against a direct long-double transform, and the
// transform length of a block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "tests/skips.h"

namespace vumara::analysis {
namespace {

// Direct discrete Hartley transform, O(n^2), in long double with an exact
// table of cas(2 pi m / n).
std::vector<long double> DirectHartley(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<long double> cas(n);
  const long double twoPi = 6.283185307179586476925286766559L;
  for (size_t m = 0; m < n; ++m) {
    const long double t = twoPi * static_cast<long double>(m) / static_cast<long double>(n);
    cas[m] = std::cos(t) + std::sin(t);
  }
  std::vector<long double> h(n, 0.0L);
  for (size_t k = 0; k < n; ++k) {
    long double sum = 0.0L;
    size_t m = 0;  // i * k mod n
    for (size_t i = 0; i < n; ++i) {
      sum += x[i] * cas[m];
      m += k;
      if (m >= n) m -= n;
    }
    h[k] = sum;
  }
  return h;
}

TEST(HartleyTransform, MatchesDirectTransformForEveryLength) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (int32_t n = 4; n <= 16384; n *= 4) {
    std::vector<float> x(static_cast<size_t>(n));
    for (float& value : x) value = static_cast<float>(sample(random));
    const std::vector<long double> expected = DirectHartley(x);
    std::vector<float> v = x;
    HartleyTransform(v.data(), n);

    long double error = 0.0L;
    long double energy = 0.0L;
    for (int32_t k = 0; k < n; ++k) {
      const long double e = expected[static_cast<size_t>(k)];
      error += (v[static_cast<size_t>(k)] - e) * (v[static_cast<size_t>(k)] - e);
      energy += e * e;
    }
    const double relativeRms = static_cast<double>(std::sqrt(error / energy));
    // Single-precision rounding grows with the number of stages (log4 n).
    const double tolerance = 3e-8 * std::log2(static_cast<double>(n));
    RecordProperty("relative_rms_n" + std::to_string(n), std::to_string(relativeRms));
    std::printf("n=%5d relative RMS error %.3g (SNR %.1f dB)\n", n, relativeRms, -20.0 * std::log10(relativeRms));
    EXPECT_LT(relativeRms, tolerance) << "n = " << n;
  }
}

// The transform exactly as its steps read: the reversed-carry bit reversal,
// then every butterfly and rotation on the buffer in double precision, one
// position pair at a time. The optimised transform must agree to the bit.
void LiteralHartley(float* v, int64_t n) {
  const auto bf = [v](int64_t j, int64_t k) {
    v[j] = static_cast<float>(static_cast<double>(v[j]) + v[k]);
    v[k] = static_cast<float>(static_cast<double>(v[j]) - 2.0 * v[k]);
  };
  const auto rot = [v](int64_t j, int64_t k, float a, float b) {
    const double x = v[j], y = v[k];
    v[j] = static_cast<float>(static_cast<double>(a) * x + static_cast<double>(b) * y);
    v[k] = static_cast<float>(static_cast<double>(b) * x - static_cast<double>(a) * y);
  };
  for (int64_t i = 1, j = 0; i < n; ++i) {
    for (int64_t bit = n >> 1; bit != 0; bit >>= 1) {
      j ^= bit;
      if ((j & bit) != 0) break;
    }
    if (i > j) std::swap(v[i], v[j]);
  }
  for (int64_t a = 4; a <= n; a *= 4) {
    const int64_t a8 = a / 8, a4 = a / 4, a2 = a / 2, a34 = a2 + a4;
    for (int64_t s = 0; s < n; s += a) {
      bf(s, s + a4);
      bf(s + a2, s + a34);
      bf(s, s + a2);
      bf(s + a4, s + a34);
      if (a != 4) {
        const int64_t q = s + a8;
        bf(q, q + a4);
        v[q + a2] = static_cast<float>(v[q + a2] * 1.4142135623730951);
        v[q + a34] = static_cast<float>(v[q + a34] * 1.4142135623730951);
        bf(q, q + a2);
        bf(q + a4, q + a34);
      }
    }
    for (int64_t i = 1; i < a8; ++i) {
      const double theta = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(a);
      const float c1 = static_cast<float>(std::cos(theta));
      const float s1 = static_cast<float>(std::sin(theta));
      const float c2 = static_cast<float>(static_cast<double>(c1) * c1 - static_cast<double>(s1) * s1);
      const float s2 = static_cast<float>(2.0 * c1 * static_cast<double>(s1));
      for (int64_t s = 0; s < n; s += a) {
        const int64_t p = s + i, q = s + a4 - i;
        rot(p + a4, q + a4, c2, s2);
        bf(p, p + a4);
        bf(q, q + a4);
        rot(p + a34, q + a34, c2, s2);
        bf(p + a2, p + a34);
        bf(q + a2, q + a34);
        rot(p + a2, q + a34, c1, s1);
        bf(p, p + a2);
        bf(q + a4, q + a34);
        rot(q + a2, p + a34, s1, c1);
        bf(p + a4, p + a34);
        bf(q, q + a2);
      }
    }
  }
}

// Signals for the bit-exact comparison: 16-bit noise, full-scale shapes
// (the largest values the intake gives, where the transform grows most),
// tiny values, values so large that 2 v[k] would overflow single precision
// (where float butterflies would differ, so the literal stages must take
// them), and values just inside and just at the vector stages' limit 2^64.
struct Signal {
  const char* name;
  float (*sample)(std::mt19937& random, int64_t i, int64_t n);
};

float Noise(std::mt19937& random) {
  return static_cast<float>(std::uniform_int_distribution<int>(-32768, 32767)(random));
}

const Signal kSignals[] = {
    {"noise", [](std::mt19937& r, int64_t, int64_t) { return Noise(r); }},
    {"full-scale square", [](std::mt19937&, int64_t i, int64_t) { return (i / 3) % 2 == 0 ? 32767.0f : -32768.0f; }},
    {"full-scale sine",
     [](std::mt19937&, int64_t i, int64_t n) {
       return static_cast<float>(std::round(32767.0 * std::sin(6.283185307179586 * 7.0 * static_cast<double>(i) / n)));
     }},
    {"most negative constant", [](std::mt19937&, int64_t, int64_t) { return -32768.0f; }},
    {"tiny", [](std::mt19937& r, int64_t, int64_t) { return Noise(r) * 1e-30f; }},
    {"beyond float butterflies", [](std::mt19937& r, int64_t, int64_t) { return Noise(r) * 1e34f; }},
    {"just below 2^64", [](std::mt19937& r, int64_t, int64_t) { return Noise(r) * 5.6e14f; }},
    {"one value at 2^64",
     [](std::mt19937& r, int64_t i, int64_t) { return i == 5 ? 18446744073709551616.0f : Noise(r); }},
};

TEST(HartleyTransform, BitExactAgainstTheLiteralSteps) {
  std::mt19937 random(7);
  // Both kernel tables (where the processor has the wider one; otherwise
  // both runs take the baseline), at every power-of-two length: the powers
  // of four SendArray uses, and the others, which take the same stages.
  for (bool baseline : {false, true}) {
    UseBaselineKernelsForTesting(baseline);
    for (int32_t n = 1; n <= (1 << 18); n *= 2) {
      for (const Signal& signal : kSignals) {
        std::vector<float> expected(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) expected[static_cast<size_t>(i)] = signal.sample(random, i, n);
        std::vector<float> v = expected;
        // Windowed samples may skip the range scan: values that are samples
        // in range take that way as well, and must give the same bits.
        bool samples = true;
        for (float x : expected) samples = samples && std::fabs(x) <= 32768.0f;
        std::vector<float> unscanned = expected;
        LiteralHartley(expected.data(), n);
        HartleyTransform(v.data(), n);
        EXPECT_EQ(std::memcmp(v.data(), expected.data(), sizeof(float) * v.size()), 0)
            << "n " << n << " " << signal.name << (baseline ? " baseline" : "");
        if (samples) {
          HartleyTransform(unscanned.data(), n, TransformInput::kWindowedSamples);
          EXPECT_EQ(std::memcmp(unscanned.data(), expected.data(), sizeof(float) * v.size()), 0)
              << "n " << n << " " << signal.name << " as windowed samples" << (baseline ? " baseline" : "");
        }
      }
    }
    // One longer transform, whose last stage has 2^17 index pairs.
    const int32_t n = 1 << 20;
    std::vector<float> expected(static_cast<size_t>(n));
    for (float& x : expected) x = Noise(random);
    std::vector<float> v = expected;
    LiteralHartley(expected.data(), n);
    HartleyTransform(v.data(), n);
    EXPECT_EQ(std::memcmp(v.data(), expected.data(), sizeof(float) * v.size()), 0) << (baseline ? "baseline" : "");
  }
  UseBaselineKernelsForTesting(false);
}

// Controls on several threads analyse their blocks at once: every thread
// transforms every power-of-four length, its own signal each round, and each
// result must be the literal one, so nothing a transform keeps or chooses
// may be shared between calls in flight (the thread sanitizer checks the
// accesses as well).
TEST(HartleyTransform, SameBitsOnSeveralThreadsAtOnce) {
  VUMARA_NEEDS_THREADS();
  constexpr int kThreads = 6;
  constexpr int kRounds = 3;
  struct Case {
    std::vector<float> input, expected;
  };
  std::vector<std::vector<Case>> cases(kThreads);  // [thread][round * lengths + length]
  std::mt19937 random(11);
  for (auto& perThread : cases) {
    for (int round = 0; round < kRounds; ++round) {
      for (int32_t n = 4; n <= 65536; n *= 4) {
        Case c;
        c.input.resize(static_cast<size_t>(n));
        for (float& x : c.input) x = Noise(random);
        c.expected = c.input;
        LiteralHartley(c.expected.data(), n);
        perThread.push_back(std::move(c));
      }
    }
  }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&cases, &mismatches, t] {
      for (const Case& c : cases[static_cast<size_t>(t)]) {
        std::vector<float> v = c.input;
        HartleyTransform(v.data(), static_cast<int32_t>(v.size()));
        if (std::memcmp(v.data(), c.expected.data(), sizeof(float) * v.size()) != 0)
          ++mismatches[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

TEST(HartleyTransform, LengthFourIsExact) {
  std::vector<float> v = {1.0f, -3.0f, 7.0f, 2.0f};
  HartleyTransform(v.data(), 4);
  // H[k] = sum x[i] cas(pi i k / 2): cas takes the values 1, 1, -1, -1 ...
  EXPECT_EQ(v, (std::vector<float>{7.0f, -11.0f, 9.0f, -1.0f}));
}

TEST(HartleyTransform, ImpulseAndConstant) {
  for (int32_t n : {16, 256, 4096}) {
    std::vector<float> impulse(static_cast<size_t>(n), 0.0f);
    impulse[0] = 1234.0f;
    HartleyTransform(impulse.data(), n);
    for (int32_t k = 0; k < n; ++k) EXPECT_NEAR(impulse[static_cast<size_t>(k)], 1234.0f, 1e-3f) << n << " " << k;

    std::vector<float> constant(static_cast<size_t>(n), -100.0f);
    HartleyTransform(constant.data(), n);
    EXPECT_FLOAT_EQ(constant[0], -100.0f * static_cast<float>(n));
    for (int32_t k = 1; k < n; ++k) EXPECT_NEAR(constant[static_cast<size_t>(k)], 0.0f, 0.05f) << n << " " << k;
  }
}

TEST(RotatePair, UsesOldValuesOfBothPositions) {
  std::vector<float> v = {0.0f, 3.0f, 0.0f, 5.0f};
  RotatePair(v.data(), 1, 3, 0.5f, 2.0f);
  EXPECT_EQ(v[1], 0.5f * 3.0f + 2.0f * 5.0f);
  EXPECT_EQ(v[3], 2.0f * 3.0f - 0.5f * 5.0f);
}

TEST(TransformLength, LargestPowerOfFourNotAboveCount) {
  struct Case {
    int64_t count;
    int32_t length;
  };
  const Case cases[] = {{1, 1},
                        {3, 1},
                        {4, 4},
                        {15, 4},
                        {16, 16},
                        {63, 16},
                        {64, 64},
                        {255, 64},
                        {256, 256},
                        {1023, 256},
                        {1024, 1024},
                        {4095, 1024},
                        {4096, 4096},
                        {16383, 4096},
                        {16384, 16384},
                        {65535, 16384},
                        {65536, 65536},
                        {1 << 20, 1 << 20},
                        {(1 << 22) - 1, 1 << 20},
                        {int64_t{1} << 30, 1 << 30},
                        {2147483647, 1 << 30}};
  for (const Case& c : cases) EXPECT_EQ(TransformLength(c.count), c.length) << c.count;
  // Every exact power of four yields itself, and one less yields the power below.
  for (int e = 1; e <= 15; ++e) {
    const int64_t power = int64_t{1} << (2 * e);
    EXPECT_EQ(TransformLength(power), power);
    EXPECT_EQ(TransformLength(power - 1), power / 4);
  }
}

}  // namespace
}  // namespace vumara::analysis
