// The float-rounded cosines, sines and logarithms agree to the bit with the
// library's double-precision functions rounded to float.
#include "analysis/exact_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vumara::analysis::detail {
namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ExactMath, SinCosOfEveryTransformAngle) {
  // theta = 2 pi i / a for every stage a up to 4^10 and 1 <= i < a/8.
  for (int64_t a = 16; a <= (int64_t{1} << 20); a *= 4) {
    for (int64_t i = 1; i < a / 8; ++i) {
      const double theta = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(a);
      float s, c;
      SinCosFloat(theta, &s, &c);
      ASSERT_TRUE(SameBits(s, static_cast<float>(std::sin(theta)))) << a << " " << i;
      ASSERT_TRUE(SameBits(c, static_cast<float>(std::cos(theta)))) << a << " " << i;
    }
  }
}

TEST(ExactMath, CosOfEveryWindowAngle) {
  for (int64_t n = 1; n <= (int64_t{1} << 20); n *= 4) {
    const double nd = static_cast<double>(n);
    for (int64_t i = 0; i <= n / 2; ++i) {
      const double theta = 6.283185307179586 * (static_cast<double>(i) - nd / 2) / nd;
      ASSERT_TRUE(SameBits(CosFloat(-theta), static_cast<float>(std::cos(theta)))) << n << " " << i;
    }
  }
  for (double x : {0.0, 0.78539816339744828, 1.5707963267948966, 2.356194490192345, 3.1415926535897931}) {
    EXPECT_TRUE(SameBits(CosFloat(x), static_cast<float>(std::cos(x)))) << x;
  }
}

TEST(ExactMath, Log10OverTheRangeOfBinRatios) {
  // Bin amplitudes from the level floor to beyond full scale give ratios
  // from 2.8e-5 to 2.9; every 97th float of that range, and every float
  // around 1, where the logarithm changes sign.
  int64_t step = 0;
  for (float q = 2.5e-5f; q <= 3.0f; q = std::nextafter(q, 4.0f)) {
    if (++step % 97 != 0 && !(q > 0.999f && q < 1.001f)) continue;
    ASSERT_TRUE(SameBits(Log10Float(q), static_cast<float>(std::log10(static_cast<double>(q))))) << q;
  }
  for (double x : {1.0, 1e-300, 1e300, 0.1, 10.0}) {
    EXPECT_TRUE(SameBits(Log10Float(x), static_cast<float>(std::log10(x)))) << x;
  }
}

}  // namespace
}  // namespace vumara::analysis::detail
