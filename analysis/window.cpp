// The window functions. All four are periodic in n: weight 0 (Hamming 0.08)
// at i = 0, 1 at i = n/2, and sample n-i weighted like sample i.
#include <atomic>
#include <cmath>
#include <new>

#include "analysis/analysis.h"
#include "analysis/exact_math.h"
#include "analysis/kernels.h"

namespace vumara::analysis {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kHammingBase = 0.54f;
constexpr float kHammingSwing = 0.46f;

// c(i) = cos(2 pi (i - n/2) / n), rounded to single precision. The argument
// for i and for n - i differ only in sign, and cos(-x) is cos(x) exactly (the
// library reduces |x|), so one evaluation serves both samples; CosFloat gives
// the library's cosine rounded to float, bit for bit. The weight is
// base + swing c(i) in double precision.
void ApplyRaisedCosine(float* values, int32_t n, double base, double swing) {
  const double nd = static_cast<double>(n);
  const int32_t half = n / 2;
  const auto scalar = [&](int32_t i) {
    const double theta = kTwoPi * (static_cast<double>(i) - nd / 2) / nd;  // in [-pi, 0]
    const float c = detail::CosFloat(-theta);
    const double w = base + swing * static_cast<double>(c);
    values[i] = static_cast<float>(values[i] * w);
    if (i > 0 && i < n - i) values[n - i] = static_cast<float>(values[n - i] * w);
  };
  scalar(0);
  // The middle four samples at a time on each side, then the rest.
  for (int32_t i = half > 0 ? detail::Kernels().raisedCosineRun(values, n, 1, base, swing) : 1; i <= half; ++i)
    scalar(i);
}

// The cosines c(i) of the raised-cosine windows for the block lengths the
// control analyses, powers of four up to kLargestTabled, each computed once
// by the code above (so the same floats as computing them for every block)
// and kept until the library is unloaded: for a length in the table a block
// costs one multiplication per sample instead of one cosine per pair. The
// longest table is 256 KiB; longer blocks compute their cosines as before,
// which costs little beside their transform.
class CosineTables {
 public:
  static constexpr int32_t kLargestTabled = 65536;

  constexpr CosineTables() = default;
  CosineTables(const CosineTables&) = delete;
  CosineTables& operator=(const CosineTables&) = delete;
  ~CosineTables() { Drop(); }

  // c(0 .. n-1), or null where n has no table (or its memory cannot be had).
  const float* For(int32_t n) {
    if (n < 16 || n > kLargestTabled || (n & (n - 1)) != 0 || __builtin_ctz(static_cast<uint32_t>(n)) % 2 != 0) {
      return nullptr;
    }
    std::atomic<float*>& slot = slots_[__builtin_ctz(static_cast<uint32_t>(n)) / 2];
    float* table = slot.load(std::memory_order_acquire);
    if (table != nullptr) return table;
    table = new (std::nothrow) float[static_cast<size_t>(n)];
    if (table == nullptr) return nullptr;
    // base 0 and swing 1 make each weight c(i) itself, and 1 * c(i) is c(i).
    for (int32_t i = 0; i < n; ++i) table[i] = 1.0f;
    ApplyRaisedCosine(table, n, 0.0, 1.0);
    // Threads that build the same table at once agree on its contents; the
    // first to publish wins and the others free their copy.
    float* published = nullptr;
    if (slot.compare_exchange_strong(published, table, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return table;
    }
    delete[] table;
    return published;
  }

  void Drop() {
    for (std::atomic<float*>& slot : slots_) delete[] slot.exchange(nullptr, std::memory_order_acq_rel);
  }

 private:
  std::atomic<float*> slots_[9] = {};  // 4^0 .. 4^8
};

constinit CosineTables cosineTables;

// The base and swing of a raised-cosine window type, or false for the others.
bool RaisedCosine(int32_t windowType, double& base, double& swing) {
  switch (windowType) {
    case 3:  // Hann
      base = 0.5, swing = 0.5;
      return true;
    case 4:  // Hamming
      base = static_cast<double>(kHammingBase), swing = static_cast<double>(kHammingSwing);
      return true;
    default:
      return false;
  }
}

}  // namespace

void DropWindowTablesForTesting() { cosineTables.Drop(); }

void CombineSamplesWindowed(const int16_t* elements, int32_t channels, int32_t windowType, float* work, int32_t n) {
  double base, swing;
  const float* cosines = RaisedCosine(windowType, base, swing) ? cosineTables.For(n) : nullptr;
  if (cosines == nullptr) {
    CombineSamples(elements, channels, work, n);
    ApplyWindow(work, n, windowType);
    return;
  }
  for (int32_t i = detail::Kernels().windowedSamplesRun(elements, channels, cosines, work, n, base, swing); i < n;
       ++i) {
    const double x = channels == 2 ? (int32_t{elements[2 * i]} + int32_t{elements[2 * i + 1]}) * 0.5 : elements[i];
    work[i] = static_cast<float>(x * (base + swing * static_cast<double>(cosines[i])));
  }
}

void ApplyWindow(float* values, int32_t n, int32_t windowType) {
  if (values == nullptr || n <= 0) return;
  double base, swing;
  if (const float* cosines = RaisedCosine(windowType, base, swing) ? cosineTables.For(n) : nullptr) {
    for (int32_t i = detail::Kernels().tabledWindowRun(values, cosines, n, base, swing); i < n; ++i) {
      values[i] = static_cast<float>(values[i] * (base + swing * static_cast<double>(cosines[i])));
    }
    return;
  }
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
      ApplyRaisedCosine(values, n, 0.5, 0.5);
      break;
    case 4:  // Hamming
      ApplyRaisedCosine(values, n, static_cast<double>(kHammingBase), static_cast<double>(kHammingSwing));
      break;
    default:  // fftWindowNone and every value outside the enumeration
      break;
  }
}

}  // namespace vumara::analysis
