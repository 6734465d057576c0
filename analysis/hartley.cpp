// The radix-4 fast Hartley transform, in place.
//
// The arithmetic is fixed to the bit: each butterfly, rotation and sqrt 2
// product is evaluated in double precision and stored in single precision,
// in a fixed order per position. The stages here are that arithmetic as
// written; the vector stages of kernels.cpp give the same bits faster for
// every input below 2^64 in magnitude.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "analysis/analysis.h"
#include "analysis/kernels.h"
#include "analysis/vector.h"

namespace vumara::analysis {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;

// (j, k) <- (j + k, j - k) without a temporary: the second result is taken
// from the new j as j - 2k. Double-precision intermediates, as specified.
inline void Butterfly(float& j, float& k) {
  j = static_cast<float>(static_cast<double>(j) + static_cast<double>(k));
  k = static_cast<float>(static_cast<double>(j) - 2.0 * static_cast<double>(k));
}

inline float TimesSqrt2(float x) { return static_cast<float>(static_cast<double>(x) * kSqrt2); }

// (j, k) <- (a j + b k, b j - a k).
inline void Rotate(float& j, float& k, float a, float b) {
  const double x = j;
  const double y = k;
  const double ad = a;
  const double bd = b;
  j = static_cast<float>(ad * x + bd * y);
  k = static_cast<float>(bd * x - ad * y);
}

constexpr int32_t kLimitBits = 0x5F800000;  // 2^64, as a float's bits

// BitReverse for n = 4^h, n >= 16, with the bits of n: groups of sixteen
// transposed.
bool BitReverseInGroups(float* v, int32_t n, int bits) {
  const int m = bits / 2 - 2;  // bits of b and of c
  const uint32_t count = 1u << m;
  const int64_t quarter = n / 4;
  const auto reversed = [m](uint32_t x) { return m == 0 ? 0u : vec::ReverseBits(x) >> (32 - m); };
  // The four vectors of a group, transposed (lane a) and reordered: row
  // rev d, lanes rev a.
  vec::I4 beyond = {};
  const auto permuted = [quarter, &beyond](const float* group, vec::F4 out[4]) {
    vec::F4 r0 = vec::Load4(group), r1 = vec::Load4(group + quarter), r2 = vec::Load4(group + 2 * quarter),
            r3 = vec::Load4(group + 3 * quarter);
    for (const vec::F4 r : {r0, r1, r2, r3}) beyond |= (reinterpret_cast<vec::I4>(r) & 0x7FFFFFFF) >= kLimitBits;
    vec::Transpose(r0, r1, r2, r3);  // r_d[a]
    out[0] = __builtin_shufflevector(r0, r0, 0, 2, 1, 3);
    out[2] = __builtin_shufflevector(r1, r1, 0, 2, 1, 3);
    out[1] = __builtin_shufflevector(r2, r2, 0, 2, 1, 3);
    out[3] = __builtin_shufflevector(r3, r3, 0, 2, 1, 3);
  };
  const auto store = [quarter](float* group, const vec::F4 rows[4]) {
    for (int a = 0; a < 4; ++a) vec::Store4(group + a * quarter, rows[a]);
  };
  for (uint32_t b = 0; b < count; ++b) {
    const uint32_t c2 = reversed(b);
    for (uint32_t c = 0; c < count; ++c) {
      const uint32_t b2 = reversed(c);
      const uint64_t key = (uint64_t{b} << m) | c, partner = (uint64_t{b2} << m) | c2;
      if (partner < key) continue;  // moved with its partner
      float* here = v + (int64_t{b} << (m + 2)) + 4 * int64_t{c};
      float* there = v + (int64_t{b2} << (m + 2)) + 4 * int64_t{c2};
      vec::F4 toThere[4];
      permuted(here, toThere);
      if (partner != key) {
        vec::F4 toHere[4];
        permuted(there, toHere);
        store(here, toHere);
      }
      store(there, toThere);
    }
  }
  return !vec::Any(beyond);
}

// BitReverse for other lengths: j in a counter advanced by a reversed carry.
bool BitReverseByCounter(float* v, int32_t n) {
  int32_t beyond = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t word;
    std::memcpy(&word, v + i, sizeof word);
    beyond |= static_cast<int32_t>((word & 0x7FFFFFFF) >= kLimitBits);
  }
  int32_t j = 0;
  for (int32_t i = 1; i < n; ++i) {
    // Reversed increment: toggle bits from the top down until one gets set.
    for (int32_t bit = n >> 1; bit != 0; bit >>= 1) {
      j ^= bit;
      if ((j & bit) != 0) break;
    }
    if (i > j) std::swap(v[i], v[j]);
  }
  return beyond == 0;
}

// Swaps v[i] and v[j] for every i > j = i with its log2 n bits reversed.
// The permutation does not depend on how it is carried out. For n = 4^h,
// n >= 16, write i = (a, b, c, d): a the top two bits, d the bottom two, b
// and c h-2 bits each. Its reversal is (rev d, rev c, rev b, rev a), so the
// sixteen positions (*, b, c, *) (four vectors of four, a quarter of n
// apart) trade places with the sixteen (*, rev c, rev b, *): a 4 x 4
// transpose with rows and lanes put in reversed order (0, 2, 1, 3). Each
// such pair of groups is read and written once. Other lengths keep j in a
// counter advanced by a reversed carry.
//
// Returns whether every |v[i]| < 2^64, the range of the vector stages,
// tested on the bits (NaN and infinity fail) as the values pass by.
bool BitReverse(float* v, int32_t n) {
  const int bits = __builtin_ctz(static_cast<uint32_t>(n));
  return bits % 2 == 0 && n >= 16 ? BitReverseInGroups(v, n, bits) : BitReverseByCounter(v, n);
}

// The stages as written: every operation in double precision, one position
// pair at a time. Used for short transforms and for inputs outside the
// vector stages' range.
void LiteralStages(float* v, int64_t length) {
  for (int64_t a = 4; a <= length; a *= 4) {
    const int64_t a8 = a / 8, a4 = a / 4, a2 = a / 2, a34 = a2 + a4;
    for (int64_t s = 0; s < length; s += a) {
      float* p = v + s;
      Butterfly(p[0], p[a4]);
      Butterfly(p[a2], p[a34]);
      Butterfly(p[0], p[a2]);
      Butterfly(p[a4], p[a34]);
      if (a != 4) {
        float* q = v + s + a8;
        Butterfly(q[0], q[a4]);
        q[a2] = TimesSqrt2(q[a2]);
        q[a34] = TimesSqrt2(q[a34]);
        Butterfly(q[0], q[a2]);
        Butterfly(q[a4], q[a34]);
      }
    }
    for (int64_t i = 1; i < a8; ++i) {
      const double theta = kTwoPi * static_cast<double>(i) / static_cast<double>(a);
      const float c1 = static_cast<float>(std::cos(theta));
      const float s1 = static_cast<float>(std::sin(theta));
      const float c2 = static_cast<float>(static_cast<double>(c1) * c1 - static_cast<double>(s1) * s1);
      const float s2 = static_cast<float>(2.0 * static_cast<double>(c1) * s1);
      for (int64_t s = 0; s < length; s += a) {
        float* p = v + s + i;
        float* q = v + s + a4 - i;
        Rotate(p[a4], q[a4], c2, s2);
        Butterfly(p[0], p[a4]);
        Butterfly(q[0], q[a4]);
        Rotate(p[a34], q[a34], c2, s2);
        Butterfly(p[a2], p[a34]);
        Butterfly(q[a2], q[a34]);
        Rotate(p[a2], q[a34], c1, s1);
        Butterfly(p[0], p[a2]);
        Butterfly(q[a4], q[a34]);
        Rotate(q[a2], p[a34], s1, c1);
        Butterfly(p[a4], p[a34]);
        Butterfly(q[0], q[a2]);
      }
    }
  }
}

}  // namespace

void RotatePair(float* v, int32_t j, int32_t k, float a, float b) { Rotate(v[j], v[k], a, b); }

void HartleyTransform(float* v, int32_t n, TransformInput input) {
  if (v == nullptr || n <= 1) return;
  // Powers of four from 256 up, inside the vector range: the kernels' own
  // reversal, fused with the first stages.
  if (n >= 256 && (n & (n - 1)) == 0 && __builtin_ctz(static_cast<uint32_t>(n)) % 2 == 0 &&
      detail::Kernels().hartleyPowerOfFour(v, n, input == TransformInput::kWindowedSamples)) {
    return;
  }
  const bool withinVectorRange = BitReverse(v, n);
  if (n >= 128 && withinVectorRange) {
    detail::Kernels().hartleyStages(v, n);
  } else {
    LiteralStages(v, n);
  }
}

}  // namespace vumara::analysis
