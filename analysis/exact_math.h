// Cosines, sines and base-10 logarithms that round to exactly the
// single-precision value of the library's double-precision result, computed
// faster where that is certain and by the library where it is not.
//
// Each function first computes an estimate whose distance from the true
// value is far below 1e-14 relative to the result (a polynomial: truncation
// plus rounding; or a cheaper library function), and takes the interval of
// slack kSlack * |result| around it. A library result
// within 1 ulp of the truth (glibc's documented bound; any usable library is
// far inside 1e-12) lies in that interval. Rounding to float is monotonic,
// so when both ends of the interval round to the same float (same bits),
// the library's value rounds to it too; otherwise the library is asked.
//
// Internal linkage, like analysis/vector.h: the kernels' AVX2 copy includes
// this header too, and must not lend the rest its out-of-line copies.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vumara::analysis::detail {
namespace {

// Taylor polynomials of sin and cos, in double precision, for |x| <= pi/4.
// Truncation error there is below 3e-14 relative to the result (the next
// terms, x^15/15! and x^16/16!) and the evaluation error a few units in the
// last place: far inside the slack below.
inline constexpr double kSinCoefficients[] = {
    -1.0 / 6227020800.0,  // -1/13!
    1.0 / 39916800.0,     // 1/11!
    -1.0 / 362880.0,      // -1/9!
    1.0 / 5040.0,         // 1/7!
    -1.0 / 120.0,         // -1/5!
    1.0 / 6.0,            // 1/3!
};
inline constexpr double kCosCoefficients[] = {
    1.0 / 87178291200.0,  // 1/14!
    -1.0 / 479001600.0,   // -1/12!
    1.0 / 3628800.0,      // 1/10!
    -1.0 / 40320.0,       // -1/8!
    1.0 / 720.0,          // 1/6!
    -1.0 / 24.0,          // -1/4!
    0.5,                  // 1/2!
};

// x - x^3/3! + ... - x^13/13!, and 1 - x^2/2! + ... + x^14/14!, by Horner in
// z = x^2. The vector stages evaluate the same polynomials lane by lane.
inline double SinPolynomial(double x) {
  const double z = x * x;
  double p = kSinCoefficients[0];
  for (size_t i = 1; i < sizeof kSinCoefficients / sizeof kSinCoefficients[0]; ++i) p = p * z + kSinCoefficients[i];
  return x - x * z * p;
}

inline double CosPolynomial(double x) {
  const double z = x * x;
  double p = kCosCoefficients[0];
  for (size_t i = 1; i < sizeof kCosCoefficients / sizeof kCosCoefficients[0]; ++i) p = p * z + kCosCoefficients[i];
  return 1.0 - z * p;
}

// The single-precision rounding of a value known only to within `slack` of
// `approx`, when every value in that interval rounds to the same bits (a
// zero of either sign never qualifies); otherwise false.
inline bool RoundsAlike(double approx, double slack, float* out) {
  const float low = static_cast<float>(approx - slack);
  const float high = static_cast<float>(approx + slack);
  uint32_t lowBits, highBits;
  std::memcpy(&lowBits, &low, sizeof low);
  std::memcpy(&highBits, &high, sizeof high);
  if (lowBits != highBits || low == 0.0f) return false;
  *out = low;
  return true;
}

constexpr double kSlack = 1e-12;
constexpr double kTrigSlack = kSlack;

// static_cast<float>(std::cos(x)) and static_cast<float>(std::sin(x)) for
// 0 <= x <= pi/4. Where the polynomial cannot decide the rounding (about one
// argument in 30000) the library is asked, so the results are exactly those
// of the library.
inline void SinCosFloat(double x, float* sine, float* cosine) {
  const double s = SinPolynomial(x);
  const double c = CosPolynomial(x);
  if (!RoundsAlike(s, s * kTrigSlack, sine)) *sine = static_cast<float>(std::sin(x));
  if (!RoundsAlike(c, c * kTrigSlack, cosine)) *cosine = static_cast<float>(std::cos(x));
}

// static_cast<float>(std::cos(x)) for 0 <= x <= pi, as the window needs it.
// Beyond pi/4 the argument is folded onto [0, pi/4] by pi/2 - x or pi - x;
// both subtractions are exact (Sterbenz), so the fold adds only the rounding
// of pi/2 and pi in double (< 1.3e-16 absolute), covered by kAbsoluteSlack.
inline float CosFloat(double x) {
  constexpr double kQuarterPi = 0.78539816339744828;
  constexpr double kHalfPi = 1.5707963267948966;
  constexpr double kPi = 3.1415926535897931;
  constexpr double kAbsoluteSlack = 1e-15;
  double c;
  if (x <= kQuarterPi) {
    c = CosPolynomial(x);
  } else if (x <= 3 * kQuarterPi) {
    c = SinPolynomial(kHalfPi - x);
  } else {
    c = -CosPolynomial(kPi - x);
  }
  float result;
  if (x >= 0.0 && x <= kPi && RoundsAlike(c, std::fabs(c) * kSlack + kAbsoluteSlack, &result)) return result;
  return static_cast<float>(std::cos(x));
}

// static_cast<float>(std::log10(x)) for positive finite x, from the natural
// logarithm (cheaper in the library than log10) times 1/ln 10: within a few
// ulp of the truth, far inside the slack.
inline float Log10Float(double x) {
  constexpr double kInverseLn10 = 0.43429448190325182;
  const double r = std::log(x) * kInverseLn10;
  float result;
  if (std::isfinite(r) && RoundsAlike(r, std::fabs(r) * kSlack, &result)) return result;
  return static_cast<float>(std::log10(x));
}

}  // namespace
}  // namespace vumara::analysis::detail
