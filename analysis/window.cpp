// The window functions. All four are periodic in n: weight 0 (Hamming 0.08)
// at i = 0, 1 at i = n/2, and sample n-i weighted like sample i.
#include <cmath>

#include "analysis/analysis.h"
#include "analysis/exact_math.h"
#include "analysis/kernels.h"

namespace vumara::analysis {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kHammingBase = 0.54f;
constexpr float kHammingSwing = 0.46f;

// Sample i of the block: the value in place, or, when `elements` is given,
// the combined 16-bit elements, exactly as CombineSamples gives them.
struct SampleSource {
  const int16_t* elements = nullptr;
  int32_t channels = 1;

  float At(const float* values, int32_t i) const {
    if (elements == nullptr) return values[i];
    if (channels == 2) {
      const int16_t* pair = elements + 2 * static_cast<int64_t>(i);
      return static_cast<float>(int32_t{pair[0]} + int32_t{pair[1]}) * 0.5f;
    }
    return static_cast<float>(elements[i]);
  }
};

// c(i) = cos(2 pi (i - n/2) / n), rounded to single precision. The argument
// for i and for n - i differ only in sign, and cos(-x) is cos(x) exactly (the
// library reduces |x|), so one evaluation serves both samples; CosFloat gives
// the library's cosine rounded to float, bit for bit. The weight is
// base + swing c(i) in double precision.
void ApplyRaisedCosine(SampleSource samples, float* values, int32_t n, double base, double swing) {
  const double nd = static_cast<double>(n);
  const int32_t half = n / 2;
  const auto scalar = [&](int32_t i) {
    const double theta = kTwoPi * (static_cast<double>(i) - nd / 2) / nd;  // in [-pi, 0]
    const float c = detail::CosFloat(-theta);
    const double w = base + swing * static_cast<double>(c);
    values[i] = static_cast<float>(samples.At(values, i) * w);
    if (i > 0 && i < n - i) values[n - i] = static_cast<float>(samples.At(values, n - i) * w);
  };
  scalar(0);
  // The middle four samples at a time on each side, then the rest.
  const int32_t vectorEnd =
      half > 0 ? detail::Kernels().raisedCosineRun(values, n, 1, base, swing, samples.elements, samples.channels) : 1;
  for (int32_t i = vectorEnd; i <= half; ++i) scalar(i);
}

}  // namespace

void ApplyWindow(float* values, int32_t n, int32_t windowType) {
  if (values == nullptr || n <= 0) return;
  const double nd = static_cast<double>(n);
  switch (windowType) {
    case 1:  // Welch
      for (int32_t i = 0; i < n; ++i) {
        const double t = (2.0 * i - nd) / nd;
        values[i] = static_cast<float>(values[i] * (1.0 - t * t));
      }
      break;
    case 2:  // Bartlett
      for (int32_t i = 0; i < n; ++i) {
        if (2 * static_cast<int64_t>(i) < n) {
          values[i] = static_cast<float>(values[i] * (2.0 * i / nd));
        } else if (2 * static_cast<int64_t>(i) > n) {
          values[i] = static_cast<float>(values[i] * (2.0 - 2.0 * i / nd));
        }
      }
      break;
    case 3:  // Hann
      ApplyRaisedCosine({}, values, n, 0.5, 0.5);
      break;
    case 4:  // Hamming
      ApplyRaisedCosine({}, values, n, static_cast<double>(kHammingBase), static_cast<double>(kHammingSwing));
      break;
    default:  // fftWindowNone and every value outside the enumeration
      break;
  }
}

// The raised-cosine windows read each sample where they weigh it, so the
// combined samples never make a pass of their own; the other windows are
// cheap enough to take the two steps one after the other.
void CombineAndWindow(const int16_t* elements, int32_t channels, float* work, int32_t n, int32_t windowType) {
  if (elements == nullptr || work == nullptr || n <= 0) return;
  const SampleSource samples{elements, channels};
  switch (windowType) {
    case 3:  // Hann
      ApplyRaisedCosine(samples, work, n, 0.5, 0.5);
      break;
    case 4:  // Hamming
      ApplyRaisedCosine(samples, work, n, static_cast<double>(kHammingBase), static_cast<double>(kHammingSwing));
      break;
    default:
      CombineSamples(elements, channels, work, n);
      ApplyWindow(work, n, windowType);
      break;
  }
}

}  // namespace vumara::analysis
