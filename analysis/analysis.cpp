// The transform length of a block, its work buffer, and the choice of the
// vector kernels.
#include "analysis/analysis.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/kernels.h"

namespace vumara::analysis {
namespace {

std::atomic<bool> failWorkAllocations{false};

const detail::KernelTable& KernelsForThisProcessor() {
#if defined(VUMARA_WASM_SIMD_KERNELS)
  return detail::kWasmSimdKernels;
#endif
#if defined(VUMARA_AVX2_KERNELS)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return detail::kAvx2Kernels;
#endif
  return detail::kBaselineKernels;
}

// The processor is asked once, on first use; the test seam swaps the table.
std::atomic<const detail::KernelTable*>& ActiveKernels() {
  static std::atomic<const detail::KernelTable*> active{&KernelsForThisProcessor()};
  return active;
}

}  // namespace

namespace detail {
const KernelTable& Kernels() { return *ActiveKernels().load(std::memory_order_relaxed); }
}  // namespace detail

void UseBaselineKernelsForTesting(bool baseline) {
  ActiveKernels().store(baseline ? &detail::kBaselineKernels : &KernelsForThisProcessor(), std::memory_order_relaxed);
}

int32_t TransformLength(int64_t count) {
  if (count < 4) return 1;
  // 4 to the truncated base-4 logarithm. The quotient of two rounded
  // logarithms can land just below a whole number for an exact power of four
  // (or just above it for one less), so the exponent is corrected by integer
  // comparison until 4^e <= count < 4^(e+1).
  int exponent = static_cast<int>(std::log(static_cast<double>(count)) / std::log(4.0));
  if (exponent > 15) exponent = 15;  // 4^15 is the largest power of four below 2^31
  if (exponent < 0) exponent = 0;
  while (exponent > 0 && (int64_t{1} << (2 * exponent)) > count) --exponent;
  while (exponent < 15 && (int64_t{1} << (2 * (exponent + 1))) <= count) ++exponent;
  return static_cast<int32_t>(int64_t{1} << (2 * exponent));
}

void FreeWorkBuffer::operator()(float* work) const {
  ::operator delete[](work, std::align_val_t{kWorkBufferAlignment});
}

WorkBuffer AllocateWorkBuffer(int32_t n) {
  if (n <= 0 || failWorkAllocations.load(std::memory_order_relaxed)) return nullptr;
  void* memory =
      ::operator new[](sizeof(float) * static_cast<size_t>(n), std::align_val_t{kWorkBufferAlignment}, std::nothrow);
  return WorkBuffer(static_cast<float*>(memory));
}

void CombineSamples(const int16_t* elements, int32_t channels, float* work, int32_t n) {
  if (channels == 2) {
    // The integer sum and its half in floating point are both exact.
    int32_t i = 0;
#if defined(__SSE2__)
    // Four pairs at a time: one multiply-add of 16-bit lanes by 1 sums each
    // pair into 32 bits.
    const __m128i ones = _mm_set1_epi16(1);
    for (; i + 4 <= n; i += 4) {
      __m128i pairs;
      std::memcpy(&pairs, elements + 2 * static_cast<int64_t>(i), sizeof pairs);
      const __m128 sums = _mm_cvtepi32_ps(_mm_madd_epi16(pairs, ones));
      _mm_storeu_ps(work + i, _mm_mul_ps(sums, _mm_set1_ps(0.5f)));
    }
#endif
    for (; i < n; ++i) {
      const int16_t* pair = elements + 2 * static_cast<int64_t>(i);
      work[i] = static_cast<float>(int32_t{pair[0]} + int32_t{pair[1]}) * 0.5f;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) work[i] = static_cast<float>(elements[i]);
  }
}

void FailWorkAllocationsForTesting(bool fail) { failWorkAllocations.store(fail, std::memory_order_relaxed); }

}  // namespace vumara::analysis
