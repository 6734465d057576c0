/*
 * Works out from a control's settings which of them would leave the picture empty or lose samples,
 * and returns one sentence for each finding. SettingWarnings runs the checks from general to
 * specific: enumerations, block length, then, if a picture is drawn, its final size, the room
 * inside the border and the bars. The control is only read. RecordWarnings stands apart and works
 * on the setting strings alone.
 */
#include "apps/vumara/warnings.h"

#include <algorithm>

#include "apps/vumara/options.h"

namespace vumara::app {
namespace {

using vumara::Property;

std::string Size(int64_t width, int64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

namespace {

// Enumerations holding a value that is none of their names.
void EnumerationWarnings(const vumara::Control& control, std::vector<std::string>* warnings) {
  for (const vumara::PropertyInfo& row : vumara::Properties()) {
    // Properties without named values have nothing to compare, and a read-only one is not the
    // user's to correct.
    if (row.enumerators.empty() || row.readOnly) continue;
    const int32_t value = control.Get(row.id);
    bool named = false;
    for (const vumara::EnumeratorInfo& e : row.enumerators) named = named || e.value == value;
    if (!named) {
      warnings->push_back(std::string(row.name) + "=" + std::to_string(value) + " is none of " + std::string(row.name) +
                          "'s names; the control keeps it and may draw nothing for it");
    }
  }
}

// A block whose transform has no bins, too few for the lines, or skips samples.
void BlockWarnings(int32_t block, int64_t lineCount, std::vector<std::string>* warnings) {
  // The branches go from worst to mildest and only the first that applies is reported. Say the
  // block is 1000 and n is 256: with 100 lines the message is that 744 samples are skipped, but
  // with 300 lines it is that the transform is too short.
  const int32_t n = vumara::TransformLength(block);
  if (block < 4) {
    warnings->push_back("--block " + std::to_string(block) +
                        " is shorter than 4 samples: the transform has no bins, and every line stays at the floor");
  } else if (n < lineCount) {
    warnings->push_back("--block " + std::to_string(block) + " gives a transform of " + std::to_string(n) +
                        " samples, fewer than LineCount=" + std::to_string(lineCount) +
                        ": every line stays at the floor");
  } else if (n != block) {
    warnings->push_back("--block " + std::to_string(block) +
                        " is not a power of four: the control analyses the first " + std::to_string(n) +
                        " samples of each block and skips the other " + std::to_string(block - n) +
                        " (powers of four: 256, 1024, 4096, 16384)");
  }
}

// Bars (whole lines and spot rows) that do not fit the drawing area.
void BarWarnings(const vumara::Control& control, int64_t width, int64_t height, int64_t innerHeight,
                 std::vector<std::string>* warnings) {
  const int64_t lineCount = control.Get(Property::LineCount);
  const int64_t gap = control.Get(Property::LineInterval);
  if (BarWidth(control, width) <= 0) {
    warnings->push_back("LineCount=" + std::to_string(lineCount) + " with LineInterval=" + std::to_string(gap) +
                        " leaves the lines no width in a picture " + std::to_string(width) + " pixels wide");
  }
  const int64_t spot = control.Get(Property::SpotHeight);
  const int64_t spotGap = control.Get(Property::SpotInterval);
  // k rows need k * spot + (k - 1) * spotGap pixels, hence the gap added to the height. With 50
  // pixels, spots of 3 and gaps of 1, 51 / 4 gives 12 rows, which take 47. The first test keeps a
  // zero or negative divisor out of the division.
  if (spot + spotGap <= 0 || (innerHeight + spotGap) / (spot + spotGap) <= 0) {
    warnings->push_back("SpotHeight=" + std::to_string(spot) + " with SpotInterval=" + std::to_string(spotGap) +
                        " fits no spot row in a picture " + std::to_string(height) + " pixels high");
  }
}

}  // namespace

// Takes the border, the margins and the gaps between lines off the width and shares out the rest
// in whole pixels. For a width of 320, BorderWidth 4, 100 lines and gaps of 1, the inner width is
// 310 and each bar gets (310 - 99) / 100 = 2. Division rounds toward zero, so a small shortfall
// gives 0 rather than a negative width; callers must test for both.
int64_t BarWidth(const vumara::Control& control, int64_t width) {
  const int64_t inner = width - 2 - 2 * static_cast<int64_t>(control.Get(Property::BorderWidth));
  // At least 1, so that a LineCount of zero cannot divide by zero.
  const int64_t count = std::max<int64_t>(control.Get(Property::LineCount), 1);
  return (inner - (count - 1) * control.Get(Property::LineInterval)) / count;
}

std::vector<std::string> SettingWarnings(const vumara::Control& control, std::optional<PixelSize> requested,
                                         std::optional<int32_t> block) {
  std::vector<std::string> warnings;
  EnumerationWarnings(control, &warnings);
  if (block) BlockWarnings(*block, control.Get(Property::LineCount), &warnings);
  // Everything below depends on the picture's size.
  if (!requested) return warnings;
  int64_t width = requested->cx;
  int64_t height = requested->cy;
  std::pair<int32_t, int32_t> snapped;
  // Reported only when snapping really changes the size. The later checks then use the snapped
  // size, as that is the picture to be drawn.
  if (control.SnapSize(requested->cx, requested->cy, &snapped) &&
      (snapped.first != requested->cx || snapped.second != requested->cy)) {
    warnings.push_back("AutoSize makes the picture " + Size(snapped.first, snapped.second) + " instead of " +
                       Size(requested->cx, requested->cy));
    width = snapped.first;
    height = snapped.second;
  }
  // The drawing area inside the one-pixel border and the margin.
  const int64_t margin = control.Get(Property::BorderWidth);
  const int64_t innerWidth = width - 2 - 2 * margin;
  const int64_t innerHeight = height - 2 - 2 * margin;
  // A width of 10 with a margin of 4 leaves 10 - 2 - 8 = 0. The bar checks are skipped then, since
  // they could only repeat the same cause in other words.
  if (innerWidth <= 0 || innerHeight <= 0) {
    warnings.push_back("BorderWidth=" + std::to_string(margin) + " leaves no room for lines in a picture of " +
                       Size(width, height));
    return warnings;
  }
  // The bar types take whole lines and spot rows.
  if (vumara::DrawsBars(control.Get(Property::LineType))) {
    BarWarnings(control, width, height, innerHeight, &warnings);
  }
  return warnings;
}

// Keeps the order of the settings given, and a setting given twice is reported twice.
std::vector<std::string> RecordWarnings(const std::vector<std::string>& sets) {
  std::vector<std::string> warnings;
  for (const std::string& setting : sets) {
    vumara::Property property{};
    int32_t value = 0;
    std::string error;
    // A setting that does not parse is passed over and its error text dropped; only the success of
    // the parse matters here, not the value.
    if (!ParseSetting(setting, &property, &value, &error)) continue;
    // The name is the part before the equals sign. The row is used directly, which relies on
    // FindProperty knowing each name that ParseSetting accepts.
    const vumara::PropertyInfo* row = vumara::FindProperty(setting.substr(0, setting.find('=')));
    if (!row->inRecord) {
      warnings.push_back("a record has no place for " + std::string(row->name) +
                         ": the control does not save it, and a control that loads the record keeps its own");
    }
  }
  return warnings;
}

}  // namespace vumara::app
