// The vector kernels of the analysis: the middle of the raised-cosine
// windows, the middle of the bin levels and the stages of the transform.
// kernels.cpp is compiled once for the baseline instruction set and, where
// the build can target it, once more for AVX2 with FMA or for WebAssembly's
// 128-bit SIMD (see CMakeLists.txt);
// each copy fills one table, and the table for this processor is chosen once.
// Every copy gives the same bits as the scalar code: the same IEEE
// operations lane by lane, and cosines and logarithms that are exactly the
// library's rounded to float (exact_math.h).
#pragma once

#include <cstdint>

namespace vumara::analysis::detail {

struct KernelTable {
  // Sets values[i] and values[n - i], for i from `first` while i + 7 < n/2,
  // to sample i and n - i times base + swing * c(i) with
  // c(i) = cos(2 pi (i - n/2) / n) in single precision. The samples are the
  // values themselves when `elements` is null, else combined from 16-bit
  // elements as CombineSamples does for `channels`. Returns the first i it
  // left for the caller.
  int32_t (*raisedCosineRun)(float* values, int32_t n, int32_t first, double base, double swing,
                             const int16_t* elements, int32_t channels);
  // Replaces positions k = first, first + 1, ... while k + 3 < n/2 by the
  // levels of bins k (positions n - k are only read). Returns the first k it
  // left for the caller.
  int32_t (*binLevelRun)(float* work, int32_t n, int32_t first);
  // The stages of the transform after the bit reversal, for n a power of two
  // of at least 128 and every |v[i]| < 2^64.
  void (*hartleyStages)(float* v, int64_t n);
  // The whole transform, bit reversal included, for n = 4^h of at least 256,
  // when every |v[i]| < 2^64; otherwise returns false with v untouched. With
  // `inRange` the caller vouches for the range and the values are not scanned.
  bool (*hartleyPowerOfFour)(float* v, int64_t n, bool inRange);
};

extern const KernelTable kBaselineKernels;
#if defined(VUMARA_AVX2_KERNELS)
extern const KernelTable kAvx2Kernels;
#endif
#if defined(VUMARA_WASM_SIMD_KERNELS)
extern const KernelTable kWasmSimdKernels;
#endif

// The table for this processor (or the baseline one while the test seam
// UseBaselineKernelsForTesting holds it).
const KernelTable& Kernels();

}  // namespace vumara::analysis::detail
