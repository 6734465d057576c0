// Bin powers and their levels in decibels.
#include <cmath>

#include "analysis/analysis.h"
#include "analysis/exact_math.h"
#include "analysis/kernels.h"
#include "analysis/levels_detail.h"

namespace vumara::analysis {
using detail::kFullScale;
using detail::kPowerSurelyBelowFloor;

namespace detail {

float LevelOfRatio(float ratio) {
  const float logarithm = Log10Float(static_cast<double>(ratio));  // the library's, to the bit
  const float level = static_cast<float>(20.0 * static_cast<double>(logarithm));
  return level < kLevelFloor ? kLevelFloor : level;
}

}  // namespace detail

float LevelOfPower(float power) {
  if (power == 0.0f || power < kPowerSurelyBelowFloor) return kLevelFloor;
  const float amplitude = static_cast<float>(std::sqrt(static_cast<double>(power)));
  const float ratio = static_cast<float>(static_cast<double>(amplitude) / kFullScale);
  return detail::LevelOfRatio(ratio);
}

void ComputeBinLevels(float* work, int32_t n) {
  if (work == nullptr) return;
  const double nd = static_cast<double>(n);
  // Position n-k (> n/2) is never overwritten, so each pair is intact when
  // read. Four bins at a time, then the last few.
  for (int32_t k = n >= 4 ? detail::Kernels().binLevelRun(work, n, 1) : 1; k < n / 2; ++k) {
    const double upper = work[k];
    const double lower = work[n - k];
    const float h = static_cast<float>((upper + lower) / nd);
    const float d = static_cast<float>((upper - lower) / nd);
    const float power = static_cast<float>(static_cast<double>(d) * d + static_cast<double>(h) * h);
    work[k] = LevelOfPower(power);
  }
}

}  // namespace vumara::analysis
