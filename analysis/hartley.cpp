// The radix-4 fast Hartley transform, in place.
//
// The arithmetic is fixed to the bit: each butterfly, rotation and sqrt 2
// product is evaluated in double precision and stored in single precision,
// in a fixed order per position. The fast path below reorders work across
// independent positions only (each position sees the same operations in the
// same order) and uses two identities that give the same bits:
// - a butterfly sum j + k, and j - 2k, rounded once from double to float
//   equal the float operations j + k and j - (k + k): both are single
//   operations on floats (k + k is exact), and rounding an exact float sum
//   first to double and then to float gives the float sum (53 >= 2*24 + 2).
//   That holds while 2k stays finite, which the fast path ensures by taking
//   only inputs below 2^64 in magnitude (values grow by less than n^1.25).
// - sines and cosines come from detail::SinCosFloat, which returns exactly
//   the float rounding of the library's result.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "analysis/analysis.h"
#include "analysis/exact_math.h"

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

// The same in float arithmetic: identical results for finite 2k.
template <typename T>
inline void FloatButterfly(T& j, T& k) {
  j = j + k;
  k = j - (k + k);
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

// Reverses the bits of a 32-bit word.
inline uint32_t ReverseBits(uint32_t r) {
  r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
  r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
  r = ((r >> 4) & 0x0F0F0F0Fu) | ((r & 0x0F0F0F0Fu) << 4);
  r = ((r >> 8) & 0x00FF00FFu) | ((r & 0x00FF00FFu) << 8);
  return (r >> 16) | (r << 16);
}

// Swaps v[i] and v[j] for every i > j = i with its log2 n bits reversed.
// The permutation does not depend on how j is found. When n = 4^h is a
// square of 2^h by 2^h, reversing the bits of i = x 2^h + y gives
// rev(y) 2^h + rev(x), so the pairs with i > j are exactly
// (x 2^h + rev(z), z 2^h + rev(x)) for z < x, found without a test, from one
// small array of the reversed h-bit numbers. Longer transforms keep j in a
// counter advanced by a reversed carry.
void BitReverse(float* v, int32_t n) {
  const int bits = __builtin_ctz(static_cast<uint32_t>(n));
  if (bits % 2 == 0 && bits <= 16) {
    const int h = bits / 2;
    const uint32_t side = 1u << h;
    uint32_t reversed[256];
    for (uint32_t x = 0; x < side; ++x) reversed[x] = h == 0 ? 0 : ReverseBits(x) >> (32 - h);
    for (uint32_t x = 1; x < side; ++x) {
      float* row = v + (x << h);
      const uint32_t column = reversed[x];
      for (uint32_t z = 0; z < x; ++z) std::swap(row[reversed[z]], v[(z << h) + column]);
    }
    return;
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
}

struct Twiddle {
  float c1, s1, c2, s2;
};

Twiddle TwiddleOf(int64_t i, int64_t a, bool libraryOnly) {
  const double theta = kTwoPi * static_cast<double>(i) / static_cast<double>(a);
  Twiddle t;
  if (libraryOnly) {
    t.c1 = static_cast<float>(std::cos(theta));
    t.s1 = static_cast<float>(std::sin(theta));
  } else {
    detail::SinCosFloat(theta, &t.s1, &t.c1);
  }
  t.c2 = static_cast<float>(static_cast<double>(t.c1) * t.c1 - static_cast<double>(t.s1) * t.s1);
  t.s2 = static_cast<float>(2.0 * static_cast<double>(t.c1) * t.s1);
  return t;
}

// The transform as written: every operation in double precision, one
// position pair at a time. Used for inputs outside the fast path's range.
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
      const Twiddle t = TwiddleOf(i, a, true);
      for (int64_t s = 0; s < length; s += a) {
        float* p = v + s + i;
        float* q = v + s + a4 - i;
        Rotate(p[a4], q[a4], t.c2, t.s2);
        Butterfly(p[0], p[a4]);
        Butterfly(q[0], q[a4]);
        Rotate(p[a34], q[a34], t.c2, t.s2);
        Butterfly(p[a2], p[a34]);
        Butterfly(q[a2], q[a34]);
        Rotate(p[a2], q[a34], t.c1, t.s1);
        Butterfly(p[0], p[a2]);
        Butterfly(q[a4], q[a34]);
        Rotate(q[a2], p[a34], t.s1, t.c1);
        Butterfly(p[a4], p[a34]);
        Butterfly(q[0], q[a2]);
      }
    }
  }
}

// Four lanes of floats, and two of doubles for the rotations.
typedef float F4 __attribute__((vector_size(16)));
typedef float F2 __attribute__((vector_size(8)));
typedef double D2 __attribute__((vector_size(16)));

inline F4 Load(const float* p) {
  F4 x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
inline void Store(float* p, F4 x) { std::memcpy(p, &x, sizeof x); }
inline F4 Reverse(F4 x) { return __builtin_shufflevector(x, x, 3, 2, 1, 0); }

struct Factors4 {
  D2 lo, hi;  // lanes 0-1 and 2-3 in double precision
};

inline Factors4 Widen(F4 x) {
  return {__builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), D2),
          __builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), D2)};
}

inline void Rotate4(F4& j, F4& k, const Factors4& a, const Factors4& b) {
  const Factors4 x = Widen(j);
  const Factors4 y = Widen(k);
  const F2 jl = __builtin_convertvector(a.lo * x.lo + b.lo * y.lo, F2);
  const F2 jh = __builtin_convertvector(a.hi * x.hi + b.hi * y.hi, F2);
  const F2 kl = __builtin_convertvector(b.lo * x.lo - a.lo * y.lo, F2);
  const F2 kh = __builtin_convertvector(b.hi * x.hi - a.hi * y.hi, F2);
  j = __builtin_shufflevector(jl, jh, 0, 1, 2, 3);
  k = __builtin_shufflevector(kl, kh, 0, 1, 2, 3);
}

inline F4 TimesSqrt2(F4 x) {
  const Factors4 w = Widen(x);
  const D2 r2 = {kSqrt2, kSqrt2};
  const F2 lo = __builtin_convertvector(w.lo * r2, F2);
  const F2 hi = __builtin_convertvector(w.hi * r2, F2);
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
}

// The rotation part of one index pair (i, a4 - i) for every block, with the
// eight positions in registers.
inline void IndexPair(float* v, int64_t length, int64_t a, int64_t i, const Twiddle& t) {
  const int64_t a4 = a / 4, a2 = a / 2, a34 = a2 + a4;
  for (int64_t s = 0; s < length; s += a) {
    float* p = v + s + i;
    float* q = v + s + a4 - i;
    float p0 = p[0], p1 = p[a4], p2 = p[a2], p3 = p[a34];
    float q0 = q[0], q1 = q[a4], q2 = q[a2], q3 = q[a34];
    Rotate(p1, q1, t.c2, t.s2);
    FloatButterfly(p0, p1);
    FloatButterfly(q0, q1);
    Rotate(p3, q3, t.c2, t.s2);
    FloatButterfly(p2, p3);
    FloatButterfly(q2, q3);
    Rotate(p2, q3, t.c1, t.s1);
    FloatButterfly(p0, p2);
    FloatButterfly(q1, q3);
    Rotate(q2, p3, t.s1, t.c1);
    FloatButterfly(p1, p3);
    FloatButterfly(q0, q2);
    p[0] = p0, p[a4] = p1, p[a2] = p2, p[a34] = p3;
    q[0] = q0, q[a4] = q1, q[a2] = q2, q[a34] = q3;
  }
}

// Twiddles of four consecutive indices, the sines and cosines evaluated two
// lanes at a time. theta = 2 pi i / a, where dividing by the power of two a
// and multiplying by its exact inverse give the same double.
inline void FourTwiddles(int64_t i0, int64_t a, F4& c1v, F4& s1v, F4& c2v, F4& s2v) {
  const double inverse = 1.0 / static_cast<double>(a);
  const double i = static_cast<double>(i0);
  const D2 lo = D2{kTwoPi * i, kTwoPi * (i + 1.0)} * inverse;
  const D2 hi = D2{kTwoPi * (i + 2.0), kTwoPi * (i + 3.0)} * inverse;
  // Four independent polynomial chains, written side by side so that they
  // overlap in the pipeline.
  const D2 sineLo = detail::SinPolynomial(lo), sineHi = detail::SinPolynomial(hi);
  const D2 cosineLo = detail::CosPolynomial(lo), cosineHi = detail::CosPolynomial(hi);
  const D2 sines[2] = {sineLo, sineHi};
  const D2 cosines[2] = {cosineLo, cosineHi};
  const D2 thetas[2] = {lo, hi};
  for (int l = 0; l < 4; ++l) {
    const double sine = sines[l / 2][l % 2];
    const double cosine = cosines[l / 2][l % 2];
    float sf, cf;
    if (!detail::RoundsAlike(sine, sine * detail::kTrigSlack, &sf))
      sf = static_cast<float>(std::sin(thetas[l / 2][l % 2]));
    if (!detail::RoundsAlike(cosine, cosine * detail::kTrigSlack, &cf)) {
      cf = static_cast<float>(std::cos(thetas[l / 2][l % 2]));
    }
    s1v[l] = sf;
    c1v[l] = cf;
  }
  const Factors4 c = Widen(c1v), sn = Widen(s1v);
  const D2 two = {2.0, 2.0};
  const F2 c2l = __builtin_convertvector(c.lo * c.lo - sn.lo * sn.lo, F2);
  const F2 c2h = __builtin_convertvector(c.hi * c.hi - sn.hi * sn.hi, F2);
  const F2 s2l = __builtin_convertvector(two * c.lo * sn.lo, F2);
  const F2 s2h = __builtin_convertvector(two * c.hi * sn.hi, F2);
  c2v = __builtin_shufflevector(c2l, c2h, 0, 1, 2, 3);
  s2v = __builtin_shufflevector(s2l, s2h, 0, 1, 2, 3);
}

// Four consecutive indices i0 .. i0+3 at once: lane l holds index i0 + l,
// so the p side is read forward and the q side (a4 - i) backward.
inline void FourIndexPairs(float* v, int64_t length, int64_t a, int64_t i0) {
  const int64_t a4 = a / 4, a2 = a / 2, a34 = a2 + a4;
  F4 c1v, s1v, c2v, s2v;
  FourTwiddles(i0, a, c1v, s1v, c2v, s2v);
  const Factors4 c1 = Widen(c1v), s1 = Widen(s1v), c2 = Widen(c2v), s2 = Widen(s2v);
  for (int64_t s = 0; s < length; s += a) {
    float* p = v + s + i0;
    float* q = v + s + a4 - i0 - 3;
    F4 p0 = Load(p), p1 = Load(p + a4), p2 = Load(p + a2), p3 = Load(p + a34);
    F4 q0 = Reverse(Load(q)), q1 = Reverse(Load(q + a4)), q2 = Reverse(Load(q + a2)), q3 = Reverse(Load(q + a34));
    Rotate4(p1, q1, c2, s2);
    FloatButterfly(p0, p1);
    FloatButterfly(q0, q1);
    Rotate4(p3, q3, c2, s2);
    FloatButterfly(p2, p3);
    FloatButterfly(q2, q3);
    Rotate4(p2, q3, c1, s1);
    FloatButterfly(p0, p2);
    FloatButterfly(q1, q3);
    Rotate4(q2, p3, s1, c1);
    FloatButterfly(p1, p3);
    FloatButterfly(q0, q2);
    Store(p, p0), Store(p + a4, p1), Store(p + a2, p2), Store(p + a34, p3);
    Store(q, Reverse(q0)), Store(q + a4, Reverse(q1)), Store(q + a2, Reverse(q2)), Store(q + a34, Reverse(q3));
  }
}

// Four blocks at once, lane b holding block s + b a: positions base[b a].
inline F4 Gather(const float* base, int64_t stride) {
  return F4{base[0], base[stride], base[2 * stride], base[3 * stride]};
}
inline void Scatter(float* base, int64_t stride, F4 x) {
  base[0] = x[0], base[stride] = x[1], base[2 * stride] = x[2], base[3 * stride] = x[3];
}

// The rotation part of index pair (i, a4 - i) for four blocks at once.
inline void IndexPairFourBlocks(float* v, int64_t s, int64_t a, int64_t i, const Twiddle& t) {
  const int64_t a4 = a / 4, a2 = a / 2, a34 = a2 + a4;
  float* p = v + s + i;
  float* q = v + s + a4 - i;
  F4 p0 = Gather(p, a), p1 = Gather(p + a4, a), p2 = Gather(p + a2, a), p3 = Gather(p + a34, a);
  F4 q0 = Gather(q, a), q1 = Gather(q + a4, a), q2 = Gather(q + a2, a), q3 = Gather(q + a34, a);
  const F4 c1v = {t.c1, t.c1, t.c1, t.c1}, s1v = {t.s1, t.s1, t.s1, t.s1};
  const F4 c2v = {t.c2, t.c2, t.c2, t.c2}, s2v = {t.s2, t.s2, t.s2, t.s2};
  const Factors4 c1 = Widen(c1v), s1 = Widen(s1v), c2 = Widen(c2v), s2 = Widen(s2v);
  Rotate4(p1, q1, c2, s2);
  FloatButterfly(p0, p1);
  FloatButterfly(q0, q1);
  Rotate4(p3, q3, c2, s2);
  FloatButterfly(p2, p3);
  FloatButterfly(q2, q3);
  Rotate4(p2, q3, c1, s1);
  FloatButterfly(p0, p2);
  FloatButterfly(q1, q3);
  Rotate4(q2, p3, s1, c1);
  FloatButterfly(p1, p3);
  FloatButterfly(q0, q2);
  Scatter(p, a, p0), Scatter(p + a4, a, p1), Scatter(p + a2, a, p2), Scatter(p + a34, a, p3);
  Scatter(q, a, q0), Scatter(q + a4, a, q1), Scatter(q + a2, a, q2), Scatter(q + a34, a, q3);
}

// Index 0 and the middle index a8 of every sub-transform, which need no
// rotation (the middle one only a factor of sqrt 2).
template <typename T>
inline void IndexZero(T& p0, T& p1, T& p2, T& p3) {
  FloatButterfly(p0, p1);
  FloatButterfly(p2, p3);
  FloatButterfly(p0, p2);
  FloatButterfly(p1, p3);
}

template <typename T>
inline void MiddleIndex(T& q0, T& q1, T& q2, T& q3) {
  FloatButterfly(q0, q1);
  q2 = TimesSqrt2(q2);
  q3 = TimesSqrt2(q3);
  FloatButterfly(q0, q2);
  FloatButterfly(q1, q3);
}

void PlainIndices(float* v, int64_t length, int64_t a) {
  const int64_t a8 = a / 8, a4 = a / 4, a2 = a / 2, a34 = a2 + a4;
  int64_t s = 0;
  if (a == 4) {
    // Four blocks of four are a 4 x 4 square: transposed, each block is a lane.
    for (; s + 16 <= length; s += 16) {
      const F4 r0 = Load(v + s), r1 = Load(v + s + 4), r2 = Load(v + s + 8), r3 = Load(v + s + 12);
      const F4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
      const F4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
      F4 p0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5), p1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
      F4 p2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5), p3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
      IndexZero(p0, p1, p2, p3);
      const F4 u0 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5), u1 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);
      const F4 u2 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7), u3 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
      Store(v + s, __builtin_shufflevector(u0, u1, 0, 1, 4, 5));
      Store(v + s + 4, __builtin_shufflevector(u0, u1, 2, 3, 6, 7));
      Store(v + s + 8, __builtin_shufflevector(u2, u3, 0, 1, 4, 5));
      Store(v + s + 12, __builtin_shufflevector(u2, u3, 2, 3, 6, 7));
    }
    for (; s < length; s += 4) {
      float p0 = v[s], p1 = v[s + 1], p2 = v[s + 2], p3 = v[s + 3];
      IndexZero(p0, p1, p2, p3);
      v[s] = p0, v[s + 1] = p1, v[s + 2] = p2, v[s + 3] = p3;
    }
    return;
  }
  for (; s + 4 * a <= length; s += 4 * a) {
    float* p = v + s;
    F4 p0 = Gather(p, a), p1 = Gather(p + a4, a), p2 = Gather(p + a2, a), p3 = Gather(p + a34, a);
    IndexZero(p0, p1, p2, p3);
    Scatter(p, a, p0), Scatter(p + a4, a, p1), Scatter(p + a2, a, p2), Scatter(p + a34, a, p3);
    float* q = v + s + a8;
    F4 q0 = Gather(q, a), q1 = Gather(q + a4, a), q2 = Gather(q + a2, a), q3 = Gather(q + a34, a);
    MiddleIndex(q0, q1, q2, q3);
    Scatter(q, a, q0), Scatter(q + a4, a, q1), Scatter(q + a2, a, q2), Scatter(q + a34, a, q3);
  }
  for (; s < length; s += a) {
    float* p = v + s;
    float p0 = p[0], p1 = p[a4], p2 = p[a2], p3 = p[a34];
    IndexZero(p0, p1, p2, p3);
    p[0] = p0, p[a4] = p1, p[a2] = p2, p[a34] = p3;
    float* q = v + s + a8;
    float q0 = q[0], q1 = q[a4], q2 = q[a2], q3 = q[a34];
    MiddleIndex(q0, q1, q2, q3);
    q[0] = q0, q[a4] = q1, q[a2] = q2, q[a34] = q3;
  }
}

void FastStages(float* v, int64_t length) {
  for (int64_t a = 4; a <= length; a *= 4) {
    PlainIndices(v, length, a);
    const int64_t a8 = a / 8;
    int64_t i = 1;
    // Runs of four indices side by side; what is left, four blocks side by side.
    for (; i + 3 < a8; i += 4) FourIndexPairs(v, length, a, i);
    for (; i < a8; ++i) {
      const Twiddle t = TwiddleOf(i, a, false);
      int64_t s = 0;
      for (; s + 4 * a <= length; s += 4 * a) IndexPairFourBlocks(v, s, a, i, t);
      if (s < length) IndexPair(v + s, length - s, a, i, t);
    }
  }
}

// Whether every |v[i]| < 2^64, tested on the bits (NaN and infinity fail).
bool WithinFastPathRange(const float* v, int32_t n) {
  constexpr int32_t kLimitBits = 0x5F800000;  // 2^64
  int32_t beyond = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t bits;
    std::memcpy(&bits, v + i, sizeof bits);
    beyond |= static_cast<int32_t>((bits & 0x7FFFFFFF) >= kLimitBits);
  }
  return beyond == 0;
}

}  // namespace

void RotatePair(float* v, int32_t j, int32_t k, float a, float b) { Rotate(v[j], v[k], a, b); }

void HartleyTransform(float* v, int32_t n) {
  if (v == nullptr || n <= 1) return;
  BitReverse(v, n);
  if (WithinFastPathRange(v, n)) {
    FastStages(v, n);
  } else {
    LiteralStages(v, n);
  }
}

}  // namespace vumara::analysis
