// The radix-4 fast Hartley transform, in place.
#include <cmath>
#include <utility>

#include "analysis/analysis.h"

namespace vumara::analysis {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;

// (v[j], v[k]) <- (v[j] + v[k], v[j] - v[k]) without a temporary: the second
// result is taken from the new v[j] as v[j] - 2 v[k].
inline void Butterfly(float* v, int64_t j, int64_t k) {
  v[j] = static_cast<float>(static_cast<double>(v[j]) + static_cast<double>(v[k]));
  v[k] = static_cast<float>(static_cast<double>(v[j]) - 2.0 * static_cast<double>(v[k]));
}

inline void Rotate(float* v, int64_t j, int64_t k, float a, float b) {
  const double x = v[j];
  const double y = v[k];
  const double ad = a;
  const double bd = b;
  v[j] = static_cast<float>(ad * x + bd * y);
  v[k] = static_cast<float>(bd * x - ad * y);
}

void BitReverse(float* v, int32_t n) {
  int32_t j = 0;
  for (int32_t i = 1; i < n; ++i) {
    // Reversed increment: toggle bits from the top down until one gets set.
    for (int32_t bit = n >> 1; bit != 0; bit >>= 1) {
      j ^= bit;
      if ((j & bit) != 0) break;
    }
    if (i > j) std::swap(v[i], v[j]);
  }
}

}  // namespace

void RotatePair(float* v, int32_t j, int32_t k, float a, float b) { Rotate(v, j, k, a, b); }

void HartleyTransform(float* v, int32_t n) {
  if (v == nullptr || n <= 1) return;
  BitReverse(v, n);
  const int64_t length = n;
  for (int64_t a = 4; a <= length; a *= 4) {
    const int64_t a8 = a / 8;
    const int64_t a4 = a / 4;
    const int64_t a2 = a / 2;
    const int64_t a34 = a2 + a4;

    // Index 0 and the middle index a8 of every sub-transform need no rotation
    // (the middle one only a factor of sqrt 2).
    for (int64_t s = 0; s < length; s += a) {
      const int64_t p = s;
      Butterfly(v, p, p + a4);
      Butterfly(v, p + a2, p + a34);
      Butterfly(v, p, p + a2);
      Butterfly(v, p + a4, p + a34);
      if (a != 4) {
        const int64_t q = s + a8;
        Butterfly(v, q, q + a4);
        v[q + a2] = static_cast<float>(static_cast<double>(v[q + a2]) * kSqrt2);
        v[q + a34] = static_cast<float>(static_cast<double>(v[q + a34]) * kSqrt2);
        Butterfly(v, q, q + a2);
        Butterfly(v, q + a4, q + a34);
      }
    }

    // One sine and cosine per stage and index, shared by all blocks.
    for (int64_t i = 1; i < a8; ++i) {
      const double theta = kTwoPi * static_cast<double>(i) / static_cast<double>(a);
      const float c1 = static_cast<float>(std::cos(theta));
      const float s1 = static_cast<float>(std::sin(theta));
      const float c2 = static_cast<float>(static_cast<double>(c1) * c1 - static_cast<double>(s1) * s1);
      const float s2 = static_cast<float>(2.0 * static_cast<double>(c1) * s1);
      for (int64_t s = 0; s < length; s += a) {
        const int64_t p = s + i;
        const int64_t q = s + a4 - i;
        Rotate(v, p + a4, q + a4, c2, s2);
        Butterfly(v, p, p + a4);
        Butterfly(v, q, q + a4);
        Rotate(v, p + a34, q + a34, c2, s2);
        Butterfly(v, p + a2, p + a34);
        Butterfly(v, q + a2, q + a34);
        Rotate(v, p + a2, q + a34, c1, s1);
        Butterfly(v, p, p + a2);
        Butterfly(v, q + a4, q + a34);
        Rotate(v, q + a2, p + a34, s1, c1);
        Butterfly(v, p + a4, p + a34);
        Butterfly(v, q, q + a2);
      }
    }
  }
}

}  // namespace vumara::analysis
