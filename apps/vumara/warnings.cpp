#include "apps/vumara/warnings.h"

#include "analysis/analysis.h"
#include "control/property_text.h"

namespace vumara::app {

using namespace property_text;
namespace {

std::string Size(int64_t width, int64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

int32_t Read(CVumara2& control, int32_t id) { return ReadProperty(control, *FindPropertyRow(id)); }

}  // namespace

std::vector<std::string> SettingWarnings(CVumara2& control, std::optional<SIZEL> requested,
                                         std::optional<int32_t> block) {
  std::vector<std::string> warnings;
  for (const PropertyRow& row : AllProperties()) {
    if (row.kind != PropertyKind::kEnum || row.readOnly) continue;
    const int32_t value = ReadProperty(control, row);
    bool named = false;
    for (const Enumerator& e : row.enumerators) named = named || e.value == value;
    if (!named) {
      warnings.push_back(std::string(row.name) + "=" + std::to_string(value) + " is none of " + std::string(row.name) +
                         "'s names; the control keeps it and may draw nothing for it");
    }
  }

  const int64_t lineCount = Read(control, dispid::LineCount);
  if (block) {
    if (*block < 4) {
      warnings.push_back("--block " + std::to_string(*block) +
                         " is shorter than 4 samples: the transform has no bins, and every line stays at the floor");
    } else if (analysis::TransformLength(*block) < lineCount) {
      warnings.push_back("--block " + std::to_string(*block) + " gives a transform of " +
                         std::to_string(analysis::TransformLength(*block)) + " samples, fewer than LineCount=" +
                         std::to_string(lineCount) + ": every line stays at the floor");
    }
  }

  if (!requested) return warnings;
  int64_t width = requested->cx;
  int64_t height = requested->cy;
  const int32_t lineType = Read(control, dispid::LineType);
  const bool bars = lineType >= ltStandart && lineType <= ltColorTransformTick;
  if (bars && Read(control, dispid::AutoSize) != 0) {
    const SIZEL snapped = control.SnapSize(requested->cx, requested->cy);
    if (snapped.cx != requested->cx || snapped.cy != requested->cy) {
      warnings.push_back("AutoSize makes the picture " + Size(snapped.cx, snapped.cy) + " instead of " +
                         Size(requested->cx, requested->cy));
      width = snapped.cx;
      height = snapped.cy;
    }
  }
  // The drawing area inside the one-pixel border and the margin.
  const int64_t margin = Read(control, dispid::BorderWidth);
  const int64_t innerWidth = width - 2 - 2 * margin;
  const int64_t innerHeight = height - 2 - 2 * margin;
  if (innerWidth <= 0 || innerHeight <= 0) {
    warnings.push_back("BorderWidth=" + std::to_string(margin) + " leaves no room for lines in a picture of " +
                       Size(width, height));
    return warnings;
  }
  if (!bars) return warnings;
  const int64_t gap = Read(control, dispid::LineInterval);
  if ((innerWidth - (lineCount - 1) * gap) / lineCount <= 0) {
    warnings.push_back("LineCount=" + std::to_string(lineCount) + " with LineInterval=" + std::to_string(gap) +
                       " leaves the lines no width in a picture " + std::to_string(width) + " pixels wide");
  }
  const int64_t spot = Read(control, dispid::SpotHeight);
  const int64_t spotGap = Read(control, dispid::SpotInterval);
  if (spot + spotGap <= 0 || (innerHeight + spotGap) / (spot + spotGap) <= 0) {
    warnings.push_back("SpotHeight=" + std::to_string(spot) + " with SpotInterval=" + std::to_string(spotGap) +
                       " fits no spot row in a picture " + std::to_string(height) + " pixels high");
  }
  return warnings;
}

std::vector<std::string> RecordWarnings(const std::vector<std::string>& sets) {
  std::vector<std::string> warnings;
  for (const std::string& setting : sets) {
    const PropertyRow* row = nullptr;
    int32_t value = 0;
    std::string error;
    if (ParseSetting(setting, &row, &value, &error) && row->recordEntries == 0) {
      warnings.push_back("a record has no place for " + std::string(row->name) +
                         ": the control does not save it, and a control that loads the record keeps its own");
    }
  }
  return warnings;
}

}  // namespace vumara::app
