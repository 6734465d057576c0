// The reduction of bin levels to one level per line: linear or logarithmic
// bands, from line 0 upward or from the middle line outward.
#include <algorithm>
#include <climits>
#include <cmath>

#include "analysis/analysis.h"

namespace vumara::analysis {
namespace {

enum class Mapping { kLinear, kLinearMirrored, kLogarithmic, kLogarithmicMirrored };

Mapping SelectMapping(int32_t viewType, int32_t yPos) {
  const uint32_t selector = (static_cast<uint32_t>(viewType) << 1) | static_cast<uint32_t>(yPos);
  switch (selector) {
    case 1:
      return Mapping::kLinearMirrored;
    case 2:
      return Mapping::kLogarithmic;
    case 3:
      return Mapping::kLogarithmicMirrored;
    default:  // 0, and anything from values outside the enumerations
      return Mapping::kLinear;
  }
}

bool Mirrored(Mapping mapping) {
  return mapping == Mapping::kLinearMirrored || mapping == Mapping::kLogarithmicMirrored;
}

// m^e in single precision by squaring, lowest exponent bit first.
float PowerBySquaring(float m, int32_t e) {
  float z = 1.0f;
  float x = m;
  for (;;) {
    if ((e & 1) != 0) z = z * x;
    e >>= 1;
    if (e == 0) return z;
    x = x * x;
  }
}

// What one block's mapping needs, computed once per block.
struct Plan {
  Mapping mapping = Mapping::kLinear;
  int32_t lineCount = 0;
  int32_t lastBin = 0;  // B = n/2 - 1, the highest position holding a level
  int32_t bands = 0;
  float step = 0.0f;   // linear: w, the distance between band starts
  int32_t width = 0;   // linear: bins per band, at least 1
  float ratio = 1.0f;  // logarithmic: m, the ratio of neighbouring band tops
};

Plan MakePlan(int32_t n, int32_t lineCount, int32_t viewType, int32_t yPos) {
  Plan plan;
  plan.mapping = SelectMapping(viewType, yPos);
  plan.lineCount = lineCount;
  plan.lastBin = n / 2 - 1;
  plan.bands = Mirrored(plan.mapping) ? (lineCount + 1) / 2 : lineCount;
  const double bins = plan.lastBin;
  switch (plan.mapping) {
    case Mapping::kLinear:
    case Mapping::kLinearMirrored: {
      const double spread = plan.mapping == Mapping::kLinear ? lineCount : lineCount + 1.0;
      const double span = plan.mapping == Mapping::kLinear ? bins : 2.0 * bins;
      plan.step = static_cast<float>(span / spread);
      // Fewer bins than lines leaves bands less than one bin wide: each band
      // then shows the one bin it starts at rather than an empty mean.
      plan.width = std::max(1, static_cast<int32_t>(plan.step));
      break;
    }
    case Mapping::kLogarithmic:
    case Mapping::kLogarithmicMirrored: {
      const double outer = plan.mapping == Mapping::kLogarithmic ? 1.0 : 2.0;
      if (plan.bands > 1) {
        const float r = static_cast<float>(outer / (lineCount - 1.0));
        plan.ratio =
            static_cast<float>(std::pow(static_cast<double>(static_cast<float>(bins)), static_cast<double>(r)));
      }
      break;
    }
  }
  return plan;
}

// Keeps a range within the positions that hold this block's levels,
// 1 .. lastBin; a range wholly above them shows the last bin.
BinRange Clamp(int64_t low, int64_t high, int32_t lastBin) {
  BinRange range;
  if (lastBin < 1) return range;  // no levels at all: empty
  high = std::clamp<int64_t>(high, 1, lastBin);
  low = std::clamp<int64_t>(low, 1, high);
  range.low = static_cast<int32_t>(low);
  range.high = static_cast<int32_t>(high);
  return range;
}

// Band `band` >= 1 of a logarithmic mapping, from m^band and m^(band-1).
BinRange LogarithmicBandRange(const Plan& plan, int32_t band, float e, float previous) {
  int64_t top = static_cast<int64_t>(e);
  if (top <= band) top = band;  // lines stay one bin apart where bins are scarce
  int64_t count = static_cast<int64_t>(static_cast<double>(e) - static_cast<double>(previous));
  if (count < 1) count = 1;
  return Clamp(top + 2 - count, top + 1, plan.lastBin);
}

BinRange BandRange(const Plan& plan, int32_t band) {
  switch (plan.mapping) {
    case Mapping::kLinear:
    case Mapping::kLinearMirrored: {
      const int64_t first = static_cast<int64_t>(static_cast<double>(band) * static_cast<double>(plan.step) + 1.0);
      return Clamp(first, first + plan.width - 1, plan.lastBin);
    }
    case Mapping::kLogarithmic:
    case Mapping::kLogarithmicMirrored:
      break;
  }
  if (band == 0) return Clamp(1, 1, plan.lastBin);
  return LogarithmicBandRange(plan, band, PowerBySquaring(plan.ratio, band), PowerBySquaring(plan.ratio, band - 1));
}

// The bands one after another: each band's top power is the next band's
// previous one, so every power is computed once (its bits depend only on the
// exponent, not on how it was reached).
class BandRanges {
 public:
  explicit BandRanges(const Plan& plan) : plan_(plan) {}

  BinRange Next() {
    const int32_t band = band_++;
    if (band == 0 || plan_.mapping == Mapping::kLinear || plan_.mapping == Mapping::kLinearMirrored) {
      return BandRange(plan_, band);
    }
    const float previous = band == 1 ? PowerBySquaring(plan_.ratio, 0) : top_;
    top_ = PowerBySquaring(plan_.ratio, band);
    return LogarithmicBandRange(plan_, band, top_, previous);
  }

 private:
  const Plan& plan_;
  int32_t band_ = 0;
  float top_ = 1.0f;
};

int32_t BandOfLine(const Plan& plan, int32_t line) {
  if (!Mirrored(plan.mapping)) return line;
  const int32_t L = plan.lineCount;
  return line >= L / 2 ? line - L / 2 : (L - 1) / 2 - line;
}

// The mean levels of `count` (1 .. kBandGroup) consecutive bands. Each
// band's sum runs in its own order, linear bands upward and logarithmic ones
// downward; the sums of a group advance side by side as far as the shortest
// band reaches, so their additions overlap instead of waiting one for
// another, and each band then finishes alone.
constexpr int32_t kBandGroup = 4;

void MeanLevels(const float* work, const Plan& plan, BandRanges& ranges, int32_t count, float* means) {
  const bool downward = plan.mapping == Mapping::kLogarithmic || plan.mapping == Mapping::kLogarithmicMirrored;
  const int32_t step = downward ? -1 : 1;
  const float* start[kBandGroup];
  int32_t length[kBandGroup];
  int32_t shortest = INT32_MAX;
  for (int32_t b = 0; b < kBandGroup; ++b) {
    const BinRange range = b < count ? ranges.Next() : BinRange{};
    length[b] = std::max(0, range.high - range.low + 1);
    start[b] = work + (downward ? range.high : range.low);
    if (b < count) shortest = std::min(shortest, length[b]);
  }
  float sums[kBandGroup] = {};
  int32_t j = 0;
  if (count == kBandGroup) {
    for (; j < shortest; ++j) {
      for (int32_t b = 0; b < kBandGroup; ++b) sums[b] += start[b][step * j];
    }
  }
  for (int32_t b = 0; b < count; ++b) {
    float sum = sums[b];
    for (int32_t k = j; k < length[b]; ++k) sum += start[b][step * k];
    means[b] = length[b] == 0 ? kLevelFloor : sum / static_cast<float>(length[b]);
  }
}

}  // namespace

BinRange LineBinRange(int32_t n, int32_t lineCount, int32_t viewType, int32_t yPos, int32_t line) {
  const Plan plan = MakePlan(n, lineCount, viewType, yPos);
  return BandRange(plan, BandOfLine(plan, line));
}

void MapLevelsToLines(const float* work, int32_t n, int32_t viewType, int32_t yPos, float* levels, int32_t lineCount) {
  const Plan plan = MakePlan(n, lineCount, viewType, yPos);
  const int32_t L = plan.lineCount;
  BandRanges ranges(plan);
  for (int32_t first = 0; first < plan.bands; first += kBandGroup) {
    const int32_t count = std::min(kBandGroup, plan.bands - first);
    float means[kBandGroup];
    MeanLevels(work, plan, ranges, count, means);
    for (int32_t b = 0; b < count; ++b) {
      const int32_t band = first + b;
      if (Mirrored(plan.mapping)) {
        levels[L / 2 + band] = means[b];
        levels[(L - 1) / 2 - band] = means[b];
      } else {
        levels[band] = means[b];
      }
    }
  }
}

}  // namespace vumara::analysis
