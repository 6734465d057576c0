// Vector types and small vector functions for the analysis kernels
// (kernels.cpp), which are compiled once for the baseline instruction set
// and once more for AVX2.
//
// Everything here has internal linkage on purpose: the header is compiled
// into translation units built for different instruction sets, and an inline
// function with external linkage would leave one out-of-line copy for the
// linker to share between them, possibly the AVX2 one.
//
// Results never depend on the instruction set: every operation is the same
// IEEE operation lane by lane (contraction is off), and fused multiply-adds
// are used only where the product is exact (MulAdd) or in estimates
// whose rounding the slack of exact_math.h covers (Fused).
#pragma once

#include <cstdint>
#include <cstring>

#include "analysis/exact_math.h"

#if defined(__SSE__)
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// 256-bit vectors never cross a call between the instruction-set copies
// (every function that takes or returns one is part of its copy), so the ABI
// note about them without AVX does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vumara::analysis::vec {
namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef double D4 __attribute__((vector_size(32)));
typedef int64_t L4 __attribute__((vector_size(32)));
typedef uint64_t U4 __attribute__((vector_size(32)));

inline F4 Load4(const float* p) {
  F4 x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
inline void Store4(float* p, F4 x) { std::memcpy(p, &x, sizeof x); }
inline F8 Load8(const float* p) {
  F8 x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
inline void Store8(float* p, F8 x) { std::memcpy(p, &x, sizeof x); }

inline F4 Reverse(F4 x) { return __builtin_shufflevector(x, x, 3, 2, 1, 0); }
inline F8 Reverse(F8 x) { return __builtin_shufflevector(x, x, 7, 6, 5, 4, 3, 2, 1, 0); }
#if defined(__AVX2__)
// GCC lowers the generic shuffles below with needless moves here.
inline F4 Low(F8 x) { return reinterpret_cast<F4>(_mm256_castps256_ps128(reinterpret_cast<__m256>(x))); }
inline F4 High(F8 x) { return reinterpret_cast<F4>(_mm256_extractf128_ps(reinterpret_cast<__m256>(x), 1)); }
inline F8 Join(F4 low, F4 high) {
  return reinterpret_cast<F8>(
      _mm256_insertf128_ps(_mm256_castps128_ps256(reinterpret_cast<__m128>(low)), reinterpret_cast<__m128>(high), 1));
}
#else
inline F4 Low(F8 x) { return __builtin_shufflevector(x, x, 0, 1, 2, 3); }
inline F4 High(F8 x) { return __builtin_shufflevector(x, x, 4, 5, 6, 7); }
inline F8 Join(F4 low, F4 high) { return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7); }
#endif

// Conversions between float and double lanes. With AVX2 one instruction
// each; the generic conversion is lowered less well there.
#if defined(__AVX2__)
inline D4 Widen(F4 x) { return reinterpret_cast<D4>(_mm256_cvtps_pd(reinterpret_cast<__m128>(x))); }
inline F4 Narrow(D4 x) { return reinterpret_cast<F4>(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(x))); }
#elif defined(__wasm_simd128__)
inline D4 Widen(F4 x) { return __builtin_convertvector(x, D4); }
// The generic conversion becomes four scalar ones here, and so does a pair
// of the halves' one-instruction demotions once the optimiser has seen
// through them back to it: each demotion is kept as it is by an empty
// statement the optimiser cannot look into.
inline v128_t Opaque(v128_t x) {
  __asm__("" : "+r"(x));
  return x;
}
inline F4 Narrow(D4 x) {
  const v128_t low =
      Opaque(wasm_f32x4_demote_f64x2_zero(reinterpret_cast<v128_t>(__builtin_shufflevector(x, x, 0, 1))));
  const v128_t high =
      Opaque(wasm_f32x4_demote_f64x2_zero(reinterpret_cast<v128_t>(__builtin_shufflevector(x, x, 2, 3))));
  return reinterpret_cast<F4>(wasm_i64x2_shuffle(low, high, 0, 2));
}
#else
inline D4 Widen(F4 x) { return __builtin_convertvector(x, D4); }
inline F4 Narrow(D4 x) { return __builtin_convertvector(x, F4); }
#endif

// The correctly rounded square root of each lane.
inline F4 Sqrt(F4 x) {
#if defined(__SSE__)
  return reinterpret_cast<F4>(_mm_sqrt_ps(reinterpret_cast<__m128>(x)));
#else
  return F4{__builtin_sqrtf(x[0]), __builtin_sqrtf(x[1]), __builtin_sqrtf(x[2]), __builtin_sqrtf(x[3])};
#endif
}

// a * x + y with one rounding. Where a and x are floats widened to double,
// their product is exact (24 + 24 bits of 53), so this equals the unfused
// a * x + y to the bit; the instruction set only decides the speed.
inline D4 MulAdd(D4 a, D4 x, D4 y) {
#if defined(__FMA__)
  return reinterpret_cast<D4>(
      _mm256_fmadd_pd(reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(x), reinterpret_cast<__m256d>(y)));
#else
  return a * x + y;
#endif
}

// Rows r0 .. r3 become columns.
inline void Transpose(F4& r0, F4& r1, F4& r2, F4& r3) {
  const F4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
  const F4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  r0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5), r1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
  r2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5), r3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// Two such transposes at once, one in each half of eight lanes.
inline void TransposeHalves(F8& r0, F8& r1, F8& r2, F8& r3) {
  const F8 t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t1 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t2 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
  const F8 t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
  r0 = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
  r1 = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
  r2 = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  r3 = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Reverses the bits of a 32-bit word.
inline uint32_t ReverseBits(uint32_t r) {
  r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
  r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
  r = ((r >> 4) & 0x0F0F0F0Fu) | ((r & 0x0F0F0F0Fu) << 4);
  r = ((r >> 8) & 0x00FF00FFu) | ((r & 0x00FF00FFu) << 8);
  return (r >> 16) | (r << 16);
}

inline D4 Splat(double x) { return D4{x, x, x, x}; }
inline F4 Splat4(float x) { return F4{x, x, x, x}; }
// Whether any lane of a comparison's mask (all ones or all zeros per lane)
// is set: its sign bits, in one instruction where there is one.
inline bool Any(I4 mask) {
#if defined(__SSE__)
  return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0;
#elif defined(__wasm_simd128__)
  return wasm_v128_any_true(reinterpret_cast<v128_t>(mask));
#else
  return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}
inline bool Any(L4 mask) {
#if defined(__AVX__)
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask)) != 0;
#elif defined(__wasm_simd128__)
  return wasm_v128_any_true(reinterpret_cast<v128_t>(__builtin_shufflevector(mask, mask, 0, 1) |
                                                     __builtin_shufflevector(mask, mask, 2, 3)));
#else
  return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// Lanes whose interval [estimate - slack, estimate + slack] does not round to
// one float (or rounds to zero, or is NaN): there the library decides. The
// others are in `rounded`.
inline I4 Undecided(D4 estimate, D4 slack, F4& rounded) {
  const F4 low = Narrow(estimate - slack);
  const F4 high = Narrow(estimate + slack);
  rounded = low;
  return (reinterpret_cast<I4>(low) != reinterpret_cast<I4>(high)) | (low == 0.0f) | (low != low);
}

// The sine and cosine polynomials of exact_math.h on four lanes, evaluated by
// Estrin's scheme, in pairs of terms, which halves the chain of dependent
// operations of Horner's, and fused where the processor can. The rounding
// differs from the scalar polynomials by a few units in the last place, far
// inside the slack that decides every result, so the estimates may differ
// between instruction sets while the results they decide cannot.
inline D4 Fused(D4 a, D4 x, D4 y) { return MulAdd(a, x, y); }

inline D4 SinPolynomial4(D4 x) {
  const double* c = detail::kSinCoefficients;  // c[0] z^5 + ... + c[5], in z = x^2
  const D4 z = x * x;
  const D4 z2 = z * z;
  const D4 high = Fused(Splat(c[0]), z, Splat(c[1]));
  const D4 middle = Fused(Splat(c[2]), z, Splat(c[3]));
  const D4 low = Fused(Splat(c[4]), z, Splat(c[5]));
  const D4 p = Fused(Fused(high, z2, middle), z2, low);
  return x - x * z * p;
}

inline D4 CosPolynomial4(D4 x) {
  const double* c = detail::kCosCoefficients;  // c[0] z^6 + ... + c[6]
  const D4 z = x * x;
  const D4 z2 = z * z;
  const D4 z4 = z2 * z2;
  const D4 top = Fused(Splat(c[1]), z, Splat(c[2]));
  const D4 middle = Fused(Splat(c[3]), z, Splat(c[4]));
  const D4 low = Fused(Splat(c[5]), z, Splat(c[6]));
  const D4 p = Fused(Fused(Splat(c[0]), z2, top), z4, Fused(middle, z2, low));
  return 1.0 - z * p;
}

}  // namespace
}  // namespace vumara::analysis::vec
