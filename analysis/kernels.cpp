// The vector kernels of kernels.h. This file is compiled once for the
// baseline instruction set and, where CMakeLists.txt says so, once more with
// AVX2 and FMA enabled, or in WebAssembly with 128-bit SIMD;
// VUMARA_KERNELS_FOR_AVX2 and VUMARA_KERNELS_FOR_WASM_SIMD name the table the
// copy fills. Nothing here may depend on the instruction set except speed.
#include "analysis/kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "analysis/analysis.h"
#include "analysis/exact_math.h"
#include "analysis/levels_detail.h"
#include "analysis/vector.h"

namespace vumara::analysis::detail {
namespace {

using namespace vec;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;

// ---------------------------------------------------------------------------
// The raised-cosine windows, eight samples at a time on each side.

// Four consecutive samples, lane l holding sample i + l: the values in
// place, or the 16-bit elements combined as CombineSamples does. The sum of
// a pair and its half are exact in float, so the lanes are CombineSamples'
// values to the bit.
typedef int16_t S4 __attribute__((vector_size(8)));
typedef int16_t S8 __attribute__((vector_size(16)));

enum class Samples { kInPlace, kMono, kStereo };

template <Samples kSamples>
inline F4 FourSamples(const float* values, const int16_t* elements, int32_t i) {
  if constexpr (kSamples == Samples::kInPlace) {
    return Load4(values + i);
  } else if constexpr (kSamples == Samples::kMono) {
    S4 four;
    std::memcpy(&four, elements + i, sizeof four);
    return __builtin_convertvector(__builtin_convertvector(four, I4), F4);
  } else {
    S8 pairs;
    std::memcpy(&pairs, elements + 2 * static_cast<int64_t>(i), sizeof pairs);
#if defined(__SSE2__)
    // One multiply-add of 16-bit lanes by 1 sums each pair into 32 bits.
    const I4 sums = reinterpret_cast<I4>(_mm_madd_epi16(reinterpret_cast<__m128i>(pairs), _mm_set1_epi16(1)));
#else
    const I4 sums = __builtin_convertvector(__builtin_shufflevector(pairs, pairs, 0, 2, 4, 6), I4) +
                    __builtin_convertvector(__builtin_shufflevector(pairs, pairs, 1, 3, 5, 7), I4);
#endif
    return __builtin_convertvector(sums, F4) * 0.5f;
  }
}

// The cosines c(i) of a window, estimated by angle subtraction: with
// x(j) = kTwoPi j / n (the window's |theta| at i = n/2 - j, and the double
// it computes), a run of eight samples i0 + l takes
// cos(x(j0) - x(l)) = cos x(j0) cos x(l) + sin x(j0) sin x(l), with
// j0 = n/2 - i0: the polynomials at one base angle per run (folded onto
// [0, pi/4] as CosFloat folds) and at the eight offsets x(l), which are the
// same for every run of the window. That replaces a polynomial per sample
// by two operations.
//
// Error of an estimate against cos of the lane's own angle x(j0 - l):
// - the angles: x(j0) - x(l) and x(j0 - l) each come from a product (and a
//   division for lengths other than powers of two) rounded once or twice,
//   so they differ by under 4 units of 2^-53 times pi: below 2e-15, and so
//   is the difference of their cosines;
// - the polynomials' truncation and rounding, under 3.2e-14 relative, and
//   the fold's rounding of pi/2 or pi (1.3e-16 absolute), in each of
//   cB cO and sB sO, whose magnitudes sum to at most |c| + 2 sO;
// - the sum itself, a few units of 2^-53 of the same magnitudes.
// The slack kSlack (|c| + 2 sO) + 4e-15 covers all of it many times over;
// where it cannot decide a lane's rounding, CosFloat does, as the scalar
// window would.
class WindowAngles {
 public:
  explicit WindowAngles(int32_t n) : nd_(n), powerOfTwo_((n & (n - 1)) == 0), inverseN_(1.0 / nd_) {
    for (int half = 0; half < 2; ++half) {
      const D4 offsets = Angles(D4{0.0, 1.0, 2.0, 3.0} + 4.0 * half);
      sinOffsets_[half] = SinPolynomial4(offsets);
      cosOffsets_[half] = CosPolynomial4(offsets);
    }
  }

  // The window's |theta| for samples i: kTwoPi (n/2 - i) / n.
  D4 Angles(D4 j) const {
    const D4 scaled = kTwoPi * j;
    // Dividing by a power of two and multiplying by its exact inverse give
    // the same double; other lengths keep the division.
    return powerOfTwo_ ? scaled * inverseN_ : scaled / nd_;
  }
  D4 AnglesOfSamples(D4 i) const { return Angles(nd_ / 2 - i); }

  // The sines and cosines of four base angles in (0, pi).
  static void Bases(D4 x, D4& sines, D4& cosines) {
    constexpr double kQuarterPi = 0.78539816339744828;
    constexpr double kHalfPi = 1.5707963267948966;
    constexpr double kPi = 3.1415926535897931;
    const L4 low = x <= kQuarterPi;
    const L4 middle = (x <= 3 * kQuarterPi) & ~low;
    // Both subtractions are exact (Sterbenz) in their ranges.
    const D4 t = low ? x : (middle ? kHalfPi - x : kPi - x);
    const D4 sine = SinPolynomial4(t), cosine = CosPolynomial4(t);
    sines = middle ? cosine : sine;
    cosines = low ? cosine : (middle ? sine : -cosine);
  }

  // The cosines of samples i0 .. i0+3 (half 0) or i0+4 .. i0+7 (half 1) of
  // the run with the given base, rounded to float.
  F4 Cosines(int32_t i0, int half, double baseSine, double baseCosine) const {
    const D4 sinOffsets = sinOffsets_[half];
    const D4 estimate = Fused(Splat(baseCosine), cosOffsets_[half], Splat(baseSine) * sinOffsets);
    F4 rounded;
    if (Any(Undecided(estimate, kSlack * (Abs(estimate) + 2.0 * sinOffsets) + 4e-15, rounded))) {
      const D4 x = AnglesOfSamples(static_cast<double>(i0 + 4 * half) + D4{0.0, 1.0, 2.0, 3.0});
      for (int l = 0; l < 4; ++l) rounded[l] = CosFloat(x[l]);
    }
    return rounded;
  }

 private:
  double nd_;
  bool powerOfTwo_;
  double inverseN_;
  D4 sinOffsets_[2], cosOffsets_[2];
};

// Samples i .. i+3 and n-i-3 .. n-i weighted by base + swing c, lane l of
// `c` belonging to samples i + l and n - i - l.
template <Samples kSamples>
inline void WeighFour(float* values, const int16_t* elements, int32_t n, int32_t i, F4 c, double base, double swing) {
  const D4 w = base + swing * Widen(c);
  Store4(values + i, Narrow(Widen(FourSamples<kSamples>(values, elements, i)) * w));
  const F4 back = Reverse(FourSamples<kSamples>(values, elements, n - i - 3));
  Store4(values + n - i - 3, Reverse(Narrow(Widen(back) * w)));
}

#if defined(__FMA__)
// The Hann weight of a combined 16-bit sample s in single precision, where
// that gives the same bits: fmaf(s/2, c, s/2) rounds s (1/2 + c/2) once, and
// so does the double-precision product, as long as w = 1/2 + c/2 and s w are
// both exact in double. s has at most 17 significant bits (a 16-bit element,
// or half the sum of two) and is never subnormal, so s/2 is exact; w < 1
// spans its bits from 2^-1 down to c's last bit, 2^-36 or higher when
// |c| >= 2^-12, so w has at most 36 bits (w = 1 has one) and s w at most 53.
// Lanes with a smaller |c| (only next to i = n/4) take the double products,
// and so do lanes with c = -1 (near i = 0 in long windows): there w = 0, and
// the double product keeps the sign of s on its zero, where the sum
// -s/2 + s/2 is +0.
inline bool HannInSinglePrecision(F4 c) {
  constexpr float kSmallestCosine = 0x1p-12f;
  return !Any(((c < kSmallestCosine) & (c > -kSmallestCosine)) | (c == -1.0f));
}
#endif

template <Samples kSamples>
inline void WeighFourHann(float* values, const int16_t* elements, int32_t n, int32_t i, F4 c) {
#if defined(__FMA__)
  if constexpr (kSamples != Samples::kInPlace) {
    if (HannInSinglePrecision(c)) {
      const auto weighed = [c](F4 sample) {
        const __m128 half = reinterpret_cast<__m128>(sample * 0.5f);
        return reinterpret_cast<F4>(_mm_fmadd_ps(half, reinterpret_cast<__m128>(c), half));
      };
      Store4(values + i, weighed(FourSamples<kSamples>(values, elements, i)));
      Store4(values + n - i - 3, Reverse(weighed(Reverse(FourSamples<kSamples>(values, elements, n - i - 3)))));
      return;
    }
  }
#endif
  WeighFour<kSamples>(values, elements, n, i, c, 0.5, 0.5);
}

template <Samples kSamples, bool kHann>
int32_t RaisedCosineLoop(float* values, int32_t n, int32_t first, double base, double swing, const int16_t* elements) {
  // The offsets' polynomials need x(7) <= pi/4; shorter windows are few
  // samples, left to the caller.
  if (n < 64) return first;
  const WindowAngles angles(n);
  const int32_t half = n / 2;
  const auto weigh = [&](int32_t i, F4 c) {
    if constexpr (kHann) {
      WeighFourHann<kSamples>(values, elements, n, i, c);
    } else {
      WeighFour<kSamples>(values, elements, n, i, c, base, swing);
    }
  };
  const auto run = [&](int32_t i0, double baseSine, double baseCosine) {
    weigh(i0, angles.Cosines(i0, 0, baseSine, baseCosine));
    weigh(i0 + 4, angles.Cosines(i0, 1, baseSine, baseCosine));
  };
  int32_t i = first;
  // Four runs' bases at a time, so that their polynomials overlap.
  for (; i + 31 < half; i += 32) {
    D4 sines, cosines;
    WindowAngles::Bases(angles.AnglesOfSamples(static_cast<double>(i) + D4{0.0, 8.0, 16.0, 24.0}), sines, cosines);
    for (int r = 0; r < 4; ++r) run(i + 8 * r, sines[r], cosines[r]);
  }
  for (; i + 7 < half; i += 8) {
    D4 sines, cosines;
    WindowAngles::Bases(angles.AnglesOfSamples(Splat(static_cast<double>(i))), sines, cosines);
    run(i, sines[0], cosines[0]);
  }
  return i;
}

template <Samples kSamples>
int32_t RaisedCosineLoop(float* values, int32_t n, int32_t first, double base, double swing, const int16_t* elements) {
#if defined(__FMA__)
  // Only fused operations give Hann a path of its own; elsewhere it is the
  // general loop with the same two constants, and a second copy of that
  // loop would only make the code larger.
  if (base == 0.5 && swing == 0.5) return RaisedCosineLoop<kSamples, true>(values, n, first, base, swing, elements);
#endif
  return RaisedCosineLoop<kSamples, false>(values, n, first, base, swing, elements);
}

int32_t RaisedCosineRun(float* values, int32_t n, int32_t first, double base, double swing, const int16_t* elements,
                        int32_t channels) {
  if (elements == nullptr) return RaisedCosineLoop<Samples::kInPlace>(values, n, first, base, swing, elements);
  if (channels == 2) return RaisedCosineLoop<Samples::kStereo>(values, n, first, base, swing, elements);
  return RaisedCosineLoop<Samples::kMono>(values, n, first, base, swing, elements);
}

// ---------------------------------------------------------------------------
// Bin levels, four bins at a time.

// log10 of a positive normal float x = 2^e m (m = 1 + f / 2^23 in [1, 2))
// by a table: m = c (1 + r) with c = 1 + j/128 the nearest 1/128 (j in
// 0 .. 128), so |r| <= 2^-8, and log10 x = e log10 2 + log10 c + log10(1 + r).
// Above sqrt 2, m/2 against c/2 instead, so that a ratio just below 1 meets
// log10 1 = 0 rather than log10 2 - log10 2 (the entries for c/2 are rounded
// themselves, so there is no cancellation either). m - c is an exact
// integer multiple of 2^-23, and r its product with 2^-23 / c, one rounding.
struct LogTable {
  double log10c[2 * 129];  // log10 c_j, then log10(c_j / 2)
  double inverse[129];     // 2^-23 / c_j
};

const LogTable& Log10Table() {
  static const LogTable table = [] {
    LogTable t{};
    for (int j = 0; j <= 128; ++j) {
      const double c = 1.0 + j / 128.0;
      t.log10c[j] = std::log10(c);
      t.log10c[129 + j] = std::log10(c / 2.0);
      t.inverse[j] = 0x1p-23 / c;
    }
    t.log10c[0] = 0.0, t.log10c[129 + 128] = 0.0;  // exactly
    return t;
  }();
  return table;
}

// Four entries of a table. (The processor's gather instruction is no faster
// here than four loads.)
inline D4 Gather(const double* table, I4 index) {
  return D4{table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
}

// Four 32-bit integers as doubles (exactly).
inline D4 Convert(I4 x) {
#if defined(__AVX2__)
  return reinterpret_cast<D4>(_mm256_cvtepi32_pd(reinterpret_cast<__m128i>(x)));
#else
  return __builtin_convertvector(x, D4);
#endif
}

// The estimates of log10 of four ratios, within 1e-13 relative where the
// ratio is positive, normal and finite (any bits give some estimate, from
// entries inside the table). The library's values lie within 1 ulp; the
// table's entries within 1 ulp of theirs; log10(1 + r) to r^6 leaves out
// less than 2^-48/7 of itself; and the head e log10 2 + log10 c never
// nearly cancels: it is exactly 0 (e = 0, c = 1) or at least 0.0017 in
// magnitude, beside rounding errors below 1e-16.
[[gnu::always_inline]] inline D4 Log10Estimate(F4 ratio, const LogTable& table) {
  const I4 bits = reinterpret_cast<I4>(ratio);
  const I4 fraction = bits & 0x7FFFFF;
  const I4 upper = fraction >= 0x3504F3;  // m >= sqrt 2: -1
  const I4 j = (fraction + 0x8000) >> 16;
  const I4 exponent = ((bits >> 23) & 0xFF) - 127 - upper;
  const D4 r = Convert(fraction - (j << 16)) * Gather(table.inverse, j);
  const D4 head = Fused(Convert(exponent), Splat(0.30102999566398120), Gather(table.log10c, j + (upper & 129)));
  // log10(1 + r) = (r - r^2/2 + ... - r^6/6) / ln 10 by Estrin's scheme,
  // fused where the processor can: that moves the estimate by a few units
  // in the last place, far inside the slack that decides every level.
  constexpr double k = 0.43429448190325182;  // 1 / ln 10
  const D4 r2 = r * r;
  const D4 q01 = Fused(r, Splat(-k / 2.0), Splat(k)), q23 = Fused(r, Splat(-k / 4.0), Splat(k / 3.0));
  const D4 q45 = Fused(r, Splat(-k / 6.0), Splat(k / 5.0));
  const D4 q = Fused(Fused(q45, r2, q23), r2, q01);
  return Fused(r, q, head);
}

// The ratios of bins k .. k+3, amplitude / 32767 as LevelOfPower takes it,
// or 0 where the power is surely below the level floor (a ratio is never 0
// otherwise).
inline F4 FourRatios(const float* work, int32_t n, int32_t k, double inverseN) {
  const D4 upper = Widen(Load4(work + k));
  const D4 lower = Widen(Reverse(Load4(work + n - k - 3)));  // lane l: position n-k-l
  // Dividing by the power of two n and multiplying by its exact inverse
  // give the same double (the quotients are far from subnormal).
  const D4 h = Widen(Narrow((upper + lower) * inverseN));
  const D4 d = Widen(Narrow((upper - lower) * inverseN));
  const F4 power = Narrow(d * d + h * h);
  const I4 floor = power < kPowerSurelyBelowFloor;  // also every power of 0
  // The square root and the quotient in double precision, rounded to
  // float, equal the float operations: for one operation on floats,
  // rounding to double first never changes the float rounding (53 >= 2 *
  // 24 + 2), and 32767 is a float.
  const F4 ratio = Sqrt(power) / static_cast<float>(kFullScale);
  return floor ? F4{} : ratio;
}

// The levels of four ratios from FourRatios, and in `decided` whether every
// lane was decided here; the others are for LevelOfRatio. Infinity and NaN,
// whose bits the estimate would read as numbers, are never decided here.
inline F4 FourLevels(F4 ratio, const LogTable& table, bool& decided) {
  const D4 estimate = Log10Estimate(ratio, table);
  const D4 magnitude = reinterpret_cast<D4>(reinterpret_cast<U4>(estimate) & 0x7FFFFFFFFFFFFFFFull);
  F4 logarithm;
  const I4 atFloor = ratio == 0.0f;
  const I4 notFinite = (reinterpret_cast<I4>(ratio) & 0x7F800000) == 0x7F800000;
  decided = !Any((Undecided(estimate, magnitude * kSlack, logarithm) | notFinite) & ~atFloor);
  // 20 times a float is exact in double, so rounding it to float is the
  // float product.
  const F4 level = 20.0f * logarithm;
  return (level < kLevelFloor) | atFloor ? Splat4(kLevelFloor) : level;
}

[[gnu::noinline]] F4 LibraryLevels(F4 ratio) {
  F4 levels;
  for (int l = 0; l < 4; ++l) levels[l] = ratio[l] == 0.0f ? kLevelFloor : LevelOfRatio(ratio[l]);
  return levels;
}

int32_t BinLevelRun(float* work, int32_t n, int32_t first) {
  const double inverseN = 1.0 / static_cast<double>(n);
  const LogTable& table = Log10Table();
  int32_t end = first;
  while (end + 3 < n / 2) end += 4;
  // Two passes, first the ratios and then their levels, each over position
  // k only (positions n - k are never written): each pass is a short chain
  // of dependent operations per bin, so many bins overlap, where one pass
  // would be one long chain with little to overlap it.
  for (int32_t k = first; k < end; k += 4) Store4(work + k, FourRatios(work, n, k, inverseN));
  for (int32_t k = first; k < end; k += 4) {
    bool decided;
    const F4 ratio = Load4(work + k);
    const F4 levels = FourLevels(ratio, table, decided);
    Store4(work + k, decided ? levels : LibraryLevels(ratio));
  }
  return end;
}

// ---------------------------------------------------------------------------
// The stages of the Hartley transform. Each position sees the operations of
// the literal stages in the same order; only independent positions are put
// side by side in vector lanes, and two identities give the same bits:
// - a butterfly's j + k and j - 2k, evaluated in double and rounded to
//   float, equal the float operations j + k and j - (k + k): each is one
//   operation on two floats (k + k is exact), and rounding its result to
//   double and then to float equals rounding it to float once, since
//   53 >= 2 * 24 + 2. That holds while 2k stays finite, which the caller
//   ensures by passing only inputs below 2^64 in magnitude (values grow by
//   less than n^1.25).
// - a rotation's products of two floats are exact in double, so a fused
//   multiply-add rounds a x + b y once, as the unfused sum of the two exact
//   products does (MulAdd).

template <typename T>
inline void FloatButterfly(T& j, T& k) {
  j = j + k;
  k = j - (k + k);
}

inline F4 TimesSqrt2(F4 x) { return Narrow(Widen(x) * Splat(kSqrt2)); }

// (j, k) <- (a j + b k, b j - a k) on four lanes.
inline void Rotate4(F4& j, F4& k, D4 a, D4 b) {
  const D4 x = Widen(j);
  const D4 y = Widen(k);
  j = Narrow(MulAdd(a, x, b * y));
  k = Narrow(MulAdd(b, x, -(a * y)));
}

// The factors of four lanes in double precision.
struct Twiddles4 {
  D4 c1, s1, c2, s2;
};

// The same on eight lanes, as two halves of four.
struct Twiddles8 {
  Twiddles4 low, high;
};

inline void Rotate8(F8& j, F8& k, D4 aLow, D4 bLow, D4 aHigh, D4 bHigh) {
  F4 jLow = Low(j), kLow = Low(k), jHigh = High(j), kHigh = High(k);
  Rotate4(jLow, kLow, aLow, bLow);
  Rotate4(jHigh, kHigh, aHigh, bHigh);
  j = Join(jLow, jHigh);
  k = Join(kLow, kHigh);
}

// The operations of one index pair on eight lanes, after its first two
// rotations: the p side p0 .. p3 (positions p, p+a4, p+a2, p+a34) and the q
// side q0 .. q3, lane by lane partners, the factors of lanes 0-3 in `low`
// and of lanes 4-7 in `high`. The first two rotations, (p1, q1) and
// (p3, q3) by (c2, s2), touch positions no earlier step of the pair does,
// so the caller may do both first, the way that suits its data; every
// position still sees its operations in the literal order.
inline void IndexPairAfterFirstRotations(F8& p0, F8& p1, F8& p2, F8& p3, F8& q0, F8& q1, F8& q2, F8& q3,
                                         const Twiddles4& low, const Twiddles4& high) {
  FloatButterfly(p0, p1);
  FloatButterfly(q0, q1);
  FloatButterfly(p2, p3);
  FloatButterfly(q2, q3);
  Rotate8(p2, q3, low.c1, low.s1, high.c1, high.s1);
  FloatButterfly(p0, p2);
  FloatButterfly(q1, q3);
  Rotate8(q2, p3, low.s1, low.c1, high.s1, high.c1);
  FloatButterfly(p1, p3);
  FloatButterfly(q0, q2);
}

// Rotate8 of a p-side vector at p (lane l: index i0 + l) and a q-side vector
// at q (kept in memory order, lane l: index i0 + 7 - l) read from the
// buffer: each half is widened as it is loaded, the q side reversed first
// within its four float lanes (a shuffle inside one 128-bit half, shorter
// than reversing the double lanes across halves), which saves the float
// loads of whole vectors and their splits.
inline void Rotate8FromBuffer(const float* p, const float* q, F8& j, F8& k, D4 aLow, D4 bLow, D4 aHigh, D4 bHigh) {
  const D4 xLow = Widen(Load4(p)), xHigh = Widen(Load4(p + 4));
  const D4 yLow = Widen(Reverse(Load4(q + 4))), yHigh = Widen(Reverse(Load4(q)));
  j = Join(Narrow(MulAdd(aLow, xLow, bLow * yLow)), Narrow(MulAdd(aHigh, xHigh, bHigh * yHigh)));
  k = Join(Narrow(MulAdd(bLow, xLow, -(aLow * yLow))), Narrow(MulAdd(bHigh, xHigh, -(aHigh * yHigh))));
}

// Where the estimates cannot decide a lane's rounding, the library does.
[[gnu::noinline]] void LibraryTwiddles(int64_t i0, double inverseA, D4 sines, D4 cosines, F4& s1, F4& c1) {
  for (int l = 0; l < 4; ++l) {
    const double theta = kTwoPi * static_cast<double>(i0 + l) * inverseA;
    float sf, cf;
    if (!RoundsAlike(sines[l], sines[l] * kTrigSlack, &sf)) sf = static_cast<float>(std::sin(theta));
    if (!RoundsAlike(cosines[l], cosines[l] * kTrigSlack, &cf)) cf = static_cast<float>(std::cos(theta));
    s1[l] = sf;
    c1[l] = cf;
  }
}

// Whether the float rounding of any lane is undecided for estimates known to
// within kTrigSlack relative of positive, normal values; the others are in
// `rounded`. The ends of each interval are the estimate times 1 -/+
// kTrigSlack, one product each, and the test is one comparison: two positive
// ends that compare equal as floats have the same bits (and a NaN, which no
// estimate here can be, compares unequal).
inline I4 TrigUndecided(D4 estimate, F4& rounded) {
  const F4 low = Narrow(estimate * (1.0 - kTrigSlack));
  const F4 high = Narrow(estimate * (1.0 + kTrigSlack));
  rounded = low;
  return low != high;
}

// The factors of indices i0 .. i0+3 from estimates of their sines and
// cosines (each within far less than kTrigSlack of the true value): the
// float roundings where the interval test decides them (the values are
// positive here, so the slack is simply proportional), else the library's.
inline Twiddles4 TwiddlesFromEstimates(int64_t i0, double inverseA, D4 sines, D4 cosines) {
  F4 s1, c1;
  if (Any(TrigUndecided(sines, s1) | TrigUndecided(cosines, c1))) {
    LibraryTwiddles(i0, inverseA, sines, cosines, s1, c1);
  }
  const D4 c = Widen(c1), s = Widen(s1);
  // c c - s s with both products exact: one rounding either way.
  return {c, s, Widen(Narrow(MulAdd(c, c, -(s * s)))), Widen(Narrow((c + c) * s))};
}

// The angles theta_i = 2 pi i / a of one stage, the double-precision
// kTwoPi * i times the exact inverse of the power of two a (the same double
// as the quotient), estimated by angle addition: for a run of eight indices
// i = i0 + l, sin(base + offset_l) and cos(base + offset_l) from the
// polynomials at the run's base angle theta_i0 and at the eight offsets
// theta_l, which are the same for every run of the stage. The sum of the
// two rounded angles differs from the rounded theta_i by at most 3 units in
// the last place of theta_i (each of kTwoPi * i0, kTwoPi * l and
// kTwoPi * i is rounded once), under 4e-16 relative in the sine (theta <=
// pi/4, where sin theta > 0.9 theta) and less in the cosine (> 0.7); with
// the polynomials' own 3e-14 and a few roundings, every estimate stays
// within 1e-13 relative, inside kTrigSlack (1e-12).
class StageAngles {
 public:
  explicit StageAngles(double inverseA) : inverseA_(inverseA) {
    const D4 low = (kTwoPi * D4{0.0, 1.0, 2.0, 3.0}) * inverseA, high = (kTwoPi * D4{4.0, 5.0, 6.0, 7.0}) * inverseA;
    sinLow_ = SinPolynomial4(low), sinHigh_ = SinPolynomial4(high);
    cosLow_ = CosPolynomial4(low), cosHigh_ = CosPolynomial4(high);
  }

  // The base angles of eight runs starting at index i0, 8 apart.
  void Bases(int64_t i0, double sines[8], double cosines[8]) const {
    const D4 step = {0.0, 8.0, 16.0, 24.0};
    const D4 low = (kTwoPi * (static_cast<double>(i0) + step)) * inverseA_;
    const D4 high = (kTwoPi * (static_cast<double>(i0 + 32) + step)) * inverseA_;
    const D4 s0 = SinPolynomial4(low), s1 = SinPolynomial4(high), c0 = CosPolynomial4(low), c1 = CosPolynomial4(high);
    std::memcpy(sines, &s0, sizeof s0), std::memcpy(sines + 4, &s1, sizeof s1);
    std::memcpy(cosines, &c0, sizeof c0), std::memcpy(cosines + 4, &c1, sizeof c1);
  }

  // The factors of the run i0 .. i0+7 whose base angle has the given sine
  // and cosine estimates.
  Twiddles8 Run(int64_t i0, double baseSine, double baseCosine) const {
    const D4 s = Splat(baseSine), c = Splat(baseCosine);
    const D4 sinLow = Fused(s, cosLow_, c * sinLow_), sinHigh = Fused(s, cosHigh_, c * sinHigh_);
    const D4 cosLow = Fused(c, cosLow_, -(s * sinLow_)), cosHigh = Fused(c, cosHigh_, -(s * sinHigh_));
    return {TwiddlesFromEstimates(i0, inverseA_, sinLow, cosLow),
            TwiddlesFromEstimates(i0 + 4, inverseA_, sinHigh, cosHigh)};
  }

 private:
  double inverseA_;
  D4 sinLow_, sinHigh_, cosLow_, cosHigh_;
};

// Eight consecutive indices i0 .. i0+7 of one stage in the block at v: lane
// l holds index i0 + l, so the p side is read forward and the q side
// (a4 - i) backward. With kKeepLastLane, lane 7 (index a8, the middle index,
// which has no rotation part) is computed but its positions keep the values
// they had: that covers the last seven indices a8-7 .. a8-1 of a stage.
template <bool kKeepLastLane>
inline void EightIndexPairs(float* v, int64_t a, int64_t i0, const Twiddles8& t) {
  const int64_t a4 = a / 4, a2 = a / 2, a34 = a2 + a4;
  // Lane 7 from the buffer, which still holds the old values until the stores.
  const auto kept = [](F8 x, const float* p) {
    return kKeepLastLane ? __builtin_shufflevector(x, Load8(p), 0, 1, 2, 3, 4, 5, 6, 15) : x;
  };
  const auto keptReversed = [](F8 x, const float* p) {
    return kKeepLastLane ? __builtin_shufflevector(x, Load8(p), 8, 1, 2, 3, 4, 5, 6, 7) : x;
  };
  float* p = v + i0;
  float* q = v + a4 - i0 - 7;
  F8 p0 = Load8(p), p2 = Load8(p + a2), q0 = Reverse(Load8(q)), q2 = Reverse(Load8(q + a2));
  F8 p1, q1, p3, q3;
  Rotate8FromBuffer(p + a4, q + a4, p1, q1, t.low.c2, t.low.s2, t.high.c2, t.high.s2);
  Rotate8FromBuffer(p + a34, q + a34, p3, q3, t.low.c2, t.low.s2, t.high.c2, t.high.s2);
  IndexPairAfterFirstRotations(p0, p1, p2, p3, q0, q1, q2, q3, t.low, t.high);
  q0 = keptReversed(Reverse(q0), q), q1 = keptReversed(Reverse(q1), q + a4);
  q2 = keptReversed(Reverse(q2), q + a2), q3 = keptReversed(Reverse(q3), q + a34);
  Store8(p, kept(p0, p)), Store8(p + a4, kept(p1, p + a4));
  Store8(p + a2, kept(p2, p + a2)), Store8(p + a34, kept(p3, p + a34));
  Store8(q, q0), Store8(q + a4, q1), Store8(q + a2, q2), Store8(q + a34, q3);
}

// Indices 1 .. a8-1 of one stage a >= 64, in runs of eight. The twiddles of
// a batch of runs are computed together first: they are independent of one
// another, so their long chains of dependent operations overlap instead of
// stalling the butterflies of the last stages, which have only a few blocks
// to share each run's twiddles with. The batch lives only for this call.
void IndexPairs(float* v, int64_t length, int64_t a) {
  constexpr int64_t kBatch = 8;
  const int64_t runs = a / 64;  // (a8 - 1 indices and the middle one) / 8
  const StageAngles angles(1.0 / static_cast<double>(a));
  Twiddles8 batch[kBatch];
  for (int64_t first = 0; first < runs; first += kBatch) {
    const int64_t count = runs - first < kBatch ? runs - first : kBatch;
    double sines[kBatch], cosines[kBatch];
    angles.Bases(1 + 8 * first, sines, cosines);
    for (int64_t r = 0; r < count; ++r) batch[r] = angles.Run(1 + 8 * (first + r), sines[r], cosines[r]);
    const bool lastBatch = first + count == runs;
    for (int64_t s = 0; s < length; s += a) {
      for (int64_t r = 0; r < count; ++r) {
        if (lastBatch && r == count - 1) {
          EightIndexPairs<true>(v + s, a, 1 + 8 * (first + r), batch[r]);
        } else {
          EightIndexPairs<false>(v + s, a, 1 + 8 * (first + r), batch[r]);
        }
      }
    }
  }
}

// Four blocks at once, lane b holding block s + b a: positions base[b a].
inline F4 Gather(const float* base, int64_t stride) {
  return F4{base[0], base[stride], base[2 * stride], base[3 * stride]};
}
inline void Scatter(float* base, int64_t stride, F4 x) {
  base[0] = x[0], base[stride] = x[1], base[2 * stride] = x[2], base[3 * stride] = x[3];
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

inline float TimesSqrt2(float x) { return static_cast<float>(static_cast<double>(x) * kSqrt2); }
inline F8 TimesSqrt2(F8 x) { return Join(TimesSqrt2(Low(x)), TimesSqrt2(High(x))); }

template <typename T>
inline void MiddleIndex(T& q0, T& q1, T& q2, T& q3) {
  FloatButterfly(q0, q1);
  q2 = TimesSqrt2(q2);
  q3 = TimesSqrt2(q3);
  FloatButterfly(q0, q2);
  FloatButterfly(q1, q3);
}

// Indices 0 and a8 of one stage a >= 64, four blocks at a time.
void PlainIndices(float* v, int64_t length, int64_t a) {
  const int64_t a8 = a / 8, a4 = a / 4, a2 = a / 2, a34 = a2 + a4;
  int64_t s = 0;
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

// The stages a = 4 and a = 16 on eight blocks of 16 at once, x[r][c] holding
// row r, column c of every block (lane = block). A block is four rows of
// four; the stage 4 works on each row, and in the stage 16 index 0 works on
// column 0, the middle index on column 2 and the one index pair on columns
// 1 and 3, so every position sees its stage-4 operations before its
// stage-16 ones.
inline void FirstStagesOnLanes(F8 x[4][4], const Twiddles4& t) {
  for (int r = 0; r < 4; ++r) IndexZero(x[r][0], x[r][1], x[r][2], x[r][3]);
  IndexZero(x[0][0], x[1][0], x[2][0], x[3][0]);
  MiddleIndex(x[0][2], x[1][2], x[2][2], x[3][2]);
  Rotate8(x[1][1], x[1][3], t.c2, t.s2, t.c2, t.s2);
  Rotate8(x[3][1], x[3][3], t.c2, t.s2, t.c2, t.s2);
  IndexPairAfterFirstRotations(x[0][1], x[1][1], x[2][1], x[3][1], x[0][3], x[1][3], x[2][3], x[3][3], t, t);
}

// The factors of the one index of the stage 16, theta = pi/8, in every lane.
inline Twiddles4 Stage16Twiddles() {
  float s1, c1;
  SinCosFloat(kTwoPi / 16.0, &s1, &c1);
  const D4 c = Splat(c1), s = Splat(s1);
  return {c, s, Widen(Narrow(c * c - s * s)), Widen(Narrow(2.0 * c * s))};
}

// The first two stages for eight consecutive blocks of 16 already in
// bit-reversed order: transposed, lane b holds block b (b < 4) or block
// b + 4 in the upper half.
inline void Stage16EightBlocks(float* v, const Twiddles4& t) {
  F8 x[4][4];
  for (int b = 0; b < 4; ++b) {
    for (int r = 0; r < 4; ++r) x[r][b] = Join(Load4(v + 16 * b + 4 * r), Load4(v + 16 * (b + 4) + 4 * r));
  }
  for (int r = 0; r < 4; ++r) TransposeHalves(x[r][0], x[r][1], x[r][2], x[r][3]);
  FirstStagesOnLanes(x, t);
  for (int r = 0; r < 4; ++r) TransposeHalves(x[r][0], x[r][1], x[r][2], x[r][3]);
  for (int b = 0; b < 4; ++b) {
    for (int r = 0; r < 4; ++r) {
      Store4(v + 16 * b + 4 * r, Low(x[r][b]));
      Store4(v + 16 * (b + 4) + 4 * r, High(x[r][b]));
    }
  }
}

// The stages a = 64 and up.
void LaterStages(float* v, int64_t length) {
  for (int64_t a = 64; a <= length; a *= 4) {
    PlainIndices(v, length, a);
    IndexPairs(v, length, a);
  }
}

void HartleyStages(float* v, int64_t length) {
  const Twiddles4 t = Stage16Twiddles();
  for (int64_t s0 = 0; s0 < length; s0 += 128) Stage16EightBlocks(v + s0, t);
  LaterStages(v, length);
}

// Whether every |v[i]| < 2^64, tested on the bits (NaN and infinity fail),
// for n a multiple of eight.
bool WithinVectorRange(const float* v, int64_t n) {
  constexpr int32_t kLimitBits = 0x5F800000;  // 2^64
  I8 beyond = {};
  for (int64_t i = 0; i < n; i += 8) beyond |= (reinterpret_cast<I8>(Load8(v + i)) & 0x7FFFFFFF) >= kLimitBits;
  const I4 folded = reinterpret_cast<I4>(Low(reinterpret_cast<F8>(beyond))) |
                    reinterpret_cast<I4>(High(reinterpret_cast<F8>(beyond)));
  return !Any(folded);
}

// The sixteen blocks whose sources have middle bits `source` (the blocks
// with middle bits rev source), block b written at out + b * stride.
void ReversedGroup(const float* v, int64_t n, uint32_t source, const Twiddles4& t, float* out, int64_t stride) {
  constexpr int kReversed2[4] = {0, 2, 1, 3};
  constexpr int kReversed4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  const int64_t quarter = n / 4, sixteenth = n / 16;
  const float* in = v + 16 * int64_t{source};
  for (int half = 0; half < 2; ++half) {
    F8 x[4][4];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) x[r][c] = Load8(in + kReversed2[c] * quarter + kReversed2[r] * sixteenth + 8 * half);
    }
    FirstStagesOnLanes(x, t);
    // Row r of lane j is now the low half of x[r][j], of lane j + 4 the high.
    for (int r = 0; r < 4; ++r) TransposeHalves(x[r][0], x[r][1], x[r][2], x[r][3]);
    for (int j = 0; j < 4; ++j) {
      float* low = out + kReversed4[8 * half + j] * stride;
      float* high = out + kReversed4[8 * half + j + 4] * stride;
      for (int r = 0; r < 4; ++r) Store4(low + 4 * r, Low(x[r][j])), Store4(high + 4 * r, High(x[r][j]));
    }
  }
}

// The bit reversal and the first two stages in one pass, for n = 2^(8 + m).
// Write a position as (A, X, L): A its top four bits, L its bottom four and
// X the m bits between. The reversal takes position (A, X, L) to
// (rev L, rev X, rev A), so the sixteen blocks of 16 whose middle bits are
// Y (positions (P, Y, Q)) come from (rev Q, rev Y, rev P): for each of the
// sixteen Q, sixteen consecutive values at rev Q * n/16 + rev Y * 16, value
// P' belonging to block rev P'. Loaded as they lie, those are already the
// lanes-as-blocks layout the first stages want; only the results need
// transposing. The group Y reads the positions the group rev Y writes and
// the other way round, so the two are done together, the first through a
// buffer of its own.
void ReverseWithFirstStages(float* v, int64_t n) {
  const Twiddles4 t = Stage16Twiddles();
  const int64_t sixteenth = n / 16;
  const int m = __builtin_ctzll(static_cast<uint64_t>(n)) - 8;
  const uint32_t count = 1u << m;
  for (uint32_t y = 0; y < count; ++y) {
    const uint32_t partner = m == 0 ? 0u : ReverseBits(y) >> (32 - m);
    if (partner < y) continue;  // done with its partner
    alignas(32) float buffer[256];
    ReversedGroup(v, n, partner, t, buffer, 16);
    if (partner != y) ReversedGroup(v, n, y, t, v + 16 * int64_t{partner}, sixteenth);
    for (int b = 0; b < 16; ++b) {
      float* block = v + b * sixteenth + 16 * int64_t{y};
      Store8(block, Load8(buffer + 16 * b)), Store8(block + 8, Load8(buffer + 16 * b + 8));
    }
  }
}

bool HartleyPowerOfFour(float* v, int64_t n, bool inRange) {
  if (!inRange && !WithinVectorRange(v, n)) return false;
  ReverseWithFirstStages(v, n);
  LaterStages(v, n);
  return true;
}

}  // namespace

#if defined(VUMARA_KERNELS_FOR_AVX2)
const KernelTable kAvx2Kernels = {RaisedCosineRun, BinLevelRun, HartleyStages, HartleyPowerOfFour};
#elif defined(VUMARA_KERNELS_FOR_WASM_SIMD)
const KernelTable kWasmSimdKernels = {RaisedCosineRun, BinLevelRun, HartleyStages, HartleyPowerOfFour};
#else
const KernelTable kBaselineKernels = {RaisedCosineRun, BinLevelRun, HartleyStages, HartleyPowerOfFour};
#endif

}  // namespace vumara::analysis::detail
