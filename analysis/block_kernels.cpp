// The vector runs of the window and the bin levels, built for the baseline
// instruction set and, where the compiler can target it, again for AVX2; the
// AVX2 copy runs when the processor has it. Both copies perform the same
// IEEE operations lane by lane (contraction is off), so they give the same
// bits as each other and as the scalar loops.

#include "analysis/block_kernels.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "analysis/analysis.h"
#include "analysis/exact_math.h"
#include "analysis/levels_detail.h"
#include "analysis/wide_copies.h"

namespace vumara::analysis::detail {
namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef int64_t L4 __attribute__((vector_size(32)));
typedef uint64_t U4 __attribute__((vector_size(32)));

namespace baseline {
#define VUMARA_TARGET
#include "analysis/block_kernels.inc"
#undef VUMARA_TARGET
}  // namespace baseline

#if defined(VUMARA_WIDE_COPIES)
namespace wide {
#define VUMARA_TARGET __attribute__((target("avx2")))
#define VUMARA_TARGET_AVX2 1
#include "analysis/block_kernels.inc"
#undef VUMARA_TARGET_AVX2
#undef VUMARA_TARGET
}  // namespace wide
#endif

std::atomic<bool> baselineOnly{false};

#if defined(VUMARA_WIDE_COPIES)
bool Wide() {
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2 && !baselineOnly.load(std::memory_order_relaxed);
}
#endif

}  // namespace

int32_t RaisedCosineRun(float* values, int32_t n, int32_t first, double base, double swing) {
#if defined(VUMARA_WIDE_COPIES)
  if (Wide()) return wide::RaisedCosineRun(values, n, first, base, swing);
#endif
  return baseline::RaisedCosineRun(values, n, first, base, swing);
}

int32_t BinLevelRun(float* work, int32_t n, int32_t first) {
#if defined(VUMARA_WIDE_COPIES)
  if (Wide()) return wide::BinLevelRun(work, n, first);
#endif
  return baseline::BinLevelRun(work, n, first);
}

bool BaselineOnly() { return baselineOnly.load(std::memory_order_relaxed); }

}  // namespace vumara::analysis::detail

namespace vumara::analysis {

void UseBaselineKernelsForTesting(bool baseline) { detail::baselineOnly.store(baseline, std::memory_order_relaxed); }

}  // namespace vumara::analysis
