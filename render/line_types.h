// The line types, once: each row is a value of tagLINETYPE with its
// enumerator, whether it draws bars from spot surfaces or a curve through
// the lines' levels, how its bars look (graded or in flat zones, filled or
// only the spot at the level, as the tick types draw them) and which curve
// draws it. Every question the system asks of a line type is a predicate
// below, over this table; the enumerators of the LineType property come from
// it too (control/property_table.h).
//
// A line type joins XPos in the line-type key XPos << 3 | LineType
// (render/layout.h), so a value is at most 7; 7 is still free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/automation.h"

namespace vumara::render {

enum class LineKind { kBars, kCurve };
enum class CurveDrawer { kNone, kLine, kSpline, kPolygon };

struct LineTypeRow {
  int32_t value;  // of tagLINETYPE
  std::string_view name;
  LineKind kind;
  bool graded;        // bars: a colour gradient rather than flat zones
  bool filled;        // bars: every spot below the level lit (the tick types light only the spot at it)
  CurveDrawer curve;  // curves: the drawing (a polygon is the filled curve)
};

// In the order of the enumeration.
inline constexpr LineTypeRow kLineTypeTable[] = {
    {ltStandart, "ltStandart", LineKind::kBars, false, true, CurveDrawer::kNone},
    {ltColorTransform, "ltColorTransform", LineKind::kBars, true, true, CurveDrawer::kNone},
    {ltStandartTick, "ltStandartTick", LineKind::kBars, false, false, CurveDrawer::kNone},
    {ltColorTransformTick, "ltColorTransformTick", LineKind::kBars, true, false, CurveDrawer::kNone},
    {ltPolyLine, "ltPolyLine", LineKind::kCurve, false, false, CurveDrawer::kLine},
    {ltPolySpline, "ltPolySpline", LineKind::kCurve, false, false, CurveDrawer::kSpline},
    {ltPolygon, "ltPolygon", LineKind::kCurve, false, true, CurveDrawer::kPolygon},
};
inline constexpr size_t kLineTypeCount = std::size(kLineTypeTable);

// The key keeps three bits for a line type, and the rows rise, so values
// below the first row lie below every row.
static_assert([] {
  for (size_t i = 0; i < kLineTypeCount; ++i) {
    if (kLineTypeTable[i].value < 0 || kLineTypeTable[i].value > 7) return false;
    if (i > 0 && kLineTypeTable[i].value <= kLineTypeTable[i - 1].value) return false;
  }
  return true;
}());

// The row of a value, or null for a value outside the enumeration (which a
// put stores unchanged).
constexpr const LineTypeRow* FindLineType(int32_t value) {
  for (const LineTypeRow& row : kLineTypeTable) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

// Whether the line type draws bars (a value outside the table draws none).
constexpr bool DrawsBars(int32_t value) {
  const LineTypeRow* row = FindLineType(value);
  return row != nullptr && row->kind == LineKind::kBars;
}

// Whether a bar line type lights every spot below the level.
constexpr bool FillsBars(int32_t value) {
  const LineTypeRow* row = FindLineType(value);
  return row != nullptr && row->kind == LineKind::kBars && row->filled;
}

// Whether the control is laid out for bars: centred while AutoSize is false,
// snapped to whole lines and spot rows while it is true. Of the values
// outside the table, those below every row are laid out as bars and those
// above as curves, as the control has always done (hosts' sizes for such
// values depend on it), though neither draws anything.
constexpr bool TakesBarLayout(int32_t value) {
  const LineTypeRow* row = FindLineType(value);
  if (row != nullptr) return row->kind == LineKind::kBars;
  return value < kLineTypeTable[0].value;
}

}  // namespace vumara::render
