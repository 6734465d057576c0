// The reduction of bin levels to one level per line: linear or logarithmic
// bands, from line 0 upward or from the middle line outward.
#include <algorithm>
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
  const float e = PowerBySquaring(plan.ratio, band);
  const float previous = PowerBySquaring(plan.ratio, band - 1);
  int64_t top = static_cast<int64_t>(e);
  if (top <= band) top = band;  // lines stay one bin apart where bins are scarce
  int64_t count = static_cast<int64_t>(static_cast<double>(e) - static_cast<double>(previous));
  if (count < 1) count = 1;
  return Clamp(top + 2 - count, top + 1, plan.lastBin);
}

int32_t BandOfLine(const Plan& plan, int32_t line) {
  if (!Mirrored(plan.mapping)) return line;
  const int32_t L = plan.lineCount;
  return line >= L / 2 ? line - L / 2 : (L - 1) / 2 - line;
}

float MeanLevel(const float* work, const Plan& plan, BinRange range) {
  if (range.high < range.low) return kLevelFloor;
  float sum = 0.0f;
  if (plan.mapping == Mapping::kLinear || plan.mapping == Mapping::kLinearMirrored) {
    for (int32_t k = range.low; k <= range.high; ++k) sum += work[k];
  } else {
    for (int32_t k = range.high; k >= range.low; --k) sum += work[k];
  }
  return sum / static_cast<float>(range.high - range.low + 1);
}

}  // namespace

BinRange LineBinRange(int32_t n, int32_t lineCount, int32_t viewType, int32_t yPos, int32_t line) {
  const Plan plan = MakePlan(n, lineCount, viewType, yPos);
  return BandRange(plan, BandOfLine(plan, line));
}

void MapLevelsToLines(const float* work, int32_t n, int32_t viewType, int32_t yPos, CMyLineList& lines) {
  const Plan plan = MakePlan(n, lines.Count(), viewType, yPos);
  const platform::Clock& clock = lines.LineClock();
  const int32_t L = plan.lineCount;
  for (int32_t band = 0; band < plan.bands; ++band) {
    const float level = MeanLevel(work, plan, BandRange(plan, band));
    if (Mirrored(plan.mapping)) {
      lines.GetLine(L / 2 + band)->SetLevel(level, clock);
      lines.GetLine((L - 1) / 2 - band)->SetLevel(level, clock);
    } else {
      lines.GetLine(band)->SetLevel(level, clock);
    }
  }
}

}  // namespace vumara::analysis
