#include "render/bars.h"

#include <algorithm>
#include <array>

namespace vumara::render {
namespace {

// Copies rows of a spot surface onto a line's column. The surfaces hold the
// shown rows of the column (layout.shownSpotRows), at most the shown width;
// every column of a surface is alike, so the part of a bar inside the frame
// comes from the surface's left columns.
class ColumnCopier {
 public:
  ColumnCopier(gfx::Dc frame, const Layout& layout) : frame_(frame), layout_(layout) {}

  // Copies surface rows r0 .. r1-1 onto the same rows of the column at x.
  // Rows and columns outside the frame are not copied; an empty range copies
  // nothing.
  void Rows(gfx::Dc surface, int64_t x, int64_t r0, int64_t r1) const {
    const RowSpan& shown = layout_.shownSpotRows;
    r0 = std::max(r0, shown.first);
    r1 = std::min(r1, shown.end());
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t right = std::min(x + layout_.lineWidth, layout_.shownWidth);
    if (r1 <= r0 || right <= left) return;
    gfx::BitBlt(frame_, static_cast<int32_t>(left), static_cast<int32_t>(layout_.y0 + r0),
                static_cast<int32_t>(right - left), static_cast<int32_t>(r1 - r0), surface, 0,
                static_cast<int32_t>(r0 - shown.first));
  }

 private:
  gfx::Dc frame_;
  const Layout& layout_;
};

// Calls visit(i, x) for each line whose column (starting at x) reaches into
// the frame, in line order.
template <class Visit>
void ForEachVisibleLine(const Layout& layout, int64_t count, Visit visit) {
  for (int64_t i = 0; i < count; ++i) {
    const int64_t x = layout.x0 + i * layout.lineStep;
    if (x >= layout.shownWidth) {
      if (layout.lineStep > 0) break;  // every further line lies beyond the right edge too
      continue;
    }
    if (x + layout.lineWidth > 0) visit(static_cast<int32_t>(i), x);
  }
}

// The first spot row at or below the value's level line; in the pxMiddle
// mode half of the unlit rows are taken from each end.
int64_t SpotRow(float d, const Layout& layout, int64_t spotInterval, bool middle) {
  const int64_t rows = (LevelRow(d, layout.innerHeight) + spotInterval) / layout.spotPitch;
  return (middle ? rows / 2 : rows) * layout.spotPitch;
}

// The rows of a line's column taken from the line surface, as up to four
// half-open intervals (some may be empty or reach outside the surface).
struct LitRows {
  std::array<int64_t, 8> bounds{};  // begin, end of each interval
  int count = 0;
  void Add(int64_t begin, int64_t end) {
    bounds[count * 2] = begin;
    bounds[count * 2 + 1] = end;
    ++count;
  }
};

LitRows LitRowsOf(const BarRows& rows, const Layout& layout, const RenderProps& props, bool middle) {
  const int64_t columnHeight = layout.usedHeight;
  const int64_t sh = props.spotHeight;
  const int64_t y = rows.level;
  LitRows lit;
  if (props.lineType < 2) {
    lit.Add(y, middle ? columnHeight - y : columnHeight);
  } else {
    lit.Add(y, y + sh);
    if (middle) lit.Add(columnHeight - (y + sh), columnHeight - y);
  }
  if (props.showTicks) {
    const int64_t yt = rows.tick;
    lit.Add(yt, yt + sh);
    if (middle) lit.Add(columnHeight - (yt + sh), columnHeight - yt);
  }
  return lit;
}

// Rows of one line's column taken from one surface.
struct Segment {
  int64_t begin;
  int64_t end;
  bool lit;
};

// Appends a segment, joined to the last one when it continues it from the
// same surface.
void Append(std::array<Segment, 17>* list, size_t* count, int64_t* rows, const Segment& segment) {
  *rows += segment.end - segment.begin;
  if (*count > 0) {
    Segment& last = (*list)[*count - 1];
    if (last.end == segment.begin && last.lit == segment.lit) {
      last.end = segment.end;
      return;
    }
  }
  (*list)[(*count)++] = segment;
}

}  // namespace

void DrawUnlitColumns(gfx::Dc frame, gfx::Dc backLine, const Layout& layout, int64_t count) {
  if (layout.spotPitch <= 0 || layout.lineWidth <= 0 || layout.usedHeight <= 0) return;
  const ColumnCopier copy(frame, layout);
  ForEachVisibleLine(layout, count, [&](int32_t, int64_t x) { copy.Rows(backLine, x, 0, layout.usedHeight); });
}

void DrawBars(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
              int32_t count, bool middle, bool unlitDrawn, std::vector<BarRows>* drawn) {
  const int64_t p = layout.spotPitch;
  const int64_t columnHeight = layout.usedHeight;
  const int64_t sh = props.spotHeight;
  const int64_t si = props.spotInterval;
  if (p <= 0 || layout.lineWidth <= 0 || columnHeight <= 0) return;
  const bool filled = props.lineType < 2;  // ltStandart, ltColorTransform: the bar below the level is lit
  const ColumnCopier copy(target.frame, layout);
  // Without the unlit columns in the frame, each line's unlit rows are
  // copied where no lit rows go: the same pixels as the whole unlit column
  // with the lit part over it, with less copying.
  gfx::Dc unlit = unlitDrawn ? nullptr : target.backLine;
  const auto spotRow = [&](float d) { return SpotRow(d, layout, si, middle); };
  if (drawn != nullptr) drawn->assign(static_cast<size_t>(std::max(count, 0)), BarRows{columnHeight, columnHeight});
  ForEachVisibleLine(layout, count, [&](int32_t i, int64_t x) {
    const LineState* s = lines.GetLine(i);
    const int64_t y = spotRow(s->level);
    if (drawn != nullptr) (*drawn)[i] = BarRows{y, spotRow(s->tick)};
    if (filled && !middle) {
      if (unlit) copy.Rows(unlit, x, 0, y);
      copy.Rows(target.line, x, y, columnHeight);
    } else if (filled) {
      if (unlit) copy.Rows(unlit, x, 0, y);
      copy.Rows(target.line, x, y, columnHeight - y);
      if (unlit) copy.Rows(unlit, x, std::max(y, columnHeight - y), columnHeight);
    } else {
      if (unlit) copy.Rows(unlit, x, 0, columnHeight);
      copy.Rows(target.line, x, y, y + sh);
      if (middle) copy.Rows(target.line, x, columnHeight - (y + sh), columnHeight - y);
    }
    if (props.showTicks) {
      const int64_t yt = spotRow(s->tick);
      // A tick inside the lit part would copy the very rows just copied.
      const bool insideLit = filled && yt >= y && yt + sh <= (middle ? columnHeight - y : columnHeight);
      if (insideLit) return;
      copy.Rows(target.line, x, yt, yt + sh);
      if (middle) copy.Rows(target.line, x, columnHeight - (yt + sh), columnHeight - yt);
    }
  });
}

namespace {

// How one line gets from the rows it shows to its present ones.
struct LinePlan {
  std::array<Segment, 17> changed;  // rows whose lit state changed, from their new surface
  std::array<Segment, 17> lit;      // every lit row now
  size_t changes = 0;
  size_t lits = 0;
  int64_t changedRows = 0;
  int64_t litRows = 0;
  // In narrow rows copied: copying the changes, or drawing the column anew
  // (unlit column, lit rows over it).
  int64_t CostOfChanges(int64_t rowsPerCopy) const { return static_cast<int64_t>(changes) * rowsPerCopy + changedRows; }
  int64_t CostOfColumn(int64_t rowsPerCopy, int64_t columnHeight) const {
    return static_cast<int64_t>(lits + 1) * rowsPerCopy + columnHeight + litRows;
  }
};

// The rows of a column inside [0, columnHeight) that intervals cover, as
// sorted, disjoint, non-empty intervals: their bounds strictly rise.
struct RowSet {
  std::array<int64_t, 8> bounds;
  int count = 0;  // bounds in use, twice the intervals
};

RowSet RowSetOf(const LitRows& rows, int64_t columnHeight) {
  std::array<std::array<int64_t, 2>, 4> intervals;
  int n = 0;
  for (int k = 0; k < rows.count; ++k) {
    const int64_t begin = std::clamp<int64_t>(rows.bounds[k * 2], 0, columnHeight);
    const int64_t end = std::clamp<int64_t>(rows.bounds[k * 2 + 1], 0, columnHeight);
    if (end <= begin) continue;
    int at = n++;
    for (; at > 0 && intervals[at - 1][0] > begin; --at) intervals[at] = intervals[at - 1];
    intervals[at] = {begin, end};
  }
  RowSet set;
  for (int k = 0; k < n; ++k) {
    if (set.count > 0 && intervals[k][0] <= set.bounds[set.count - 1]) {
      set.bounds[set.count - 1] = std::max(set.bounds[set.count - 1], intervals[k][1]);
    } else {
      set.bounds[set.count++] = intervals[k][0];
      set.bounds[set.count++] = intervals[k][1];
    }
  }
  return set;
}

LinePlan PlanLine(const BarRows& before, const BarRows& now, const Layout& layout, const RenderProps& props,
                  bool middle) {
  const int64_t columnHeight = layout.usedHeight;
  const RowSet was = RowSetOf(LitRowsOf(before, layout, props, middle), columnHeight);
  const RowSet is = RowSetOf(LitRowsOf(now, layout, props, middle), columnHeight);
  // One sweep over the bounds of both sets: between neighbouring bounds
  // every row is lit or unlit alike, before and now.
  LinePlan plan;
  int i = 0;
  int j = 0;
  bool wasLit = false;
  bool isLit = false;
  int64_t from = 0;
  while (i < was.count || j < is.count) {
    const int64_t next = std::min(i < was.count ? was.bounds[i] : INT64_MAX, j < is.count ? is.bounds[j] : INT64_MAX);
    if (next > from) {
      const Segment segment{from, next, isLit};
      if (isLit) Append(&plan.lit, &plan.lits, &plan.litRows, segment);
      if (isLit != wasLit) Append(&plan.changed, &plan.changes, &plan.changedRows, segment);
    }
    if (i < was.count && was.bounds[i] == next) {
      wasLit = !wasLit;
      ++i;
    }
    if (j < is.count && is.bounds[j] == next) {
      isLit = !isLit;
      ++j;
    }
    from = next;
  }
  return plan;
}

}  // namespace

bool DrawBarChanges(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
                    bool middle, std::vector<BarRows>* drawn) {
  const int64_t columnHeight = layout.usedHeight;
  if (layout.spotPitch <= 0 || layout.lineWidth <= 0 || columnHeight <= 0) return true;
  const int64_t si = props.spotInterval;
  const auto count = static_cast<int32_t>(drawn->size());
  const auto rowsNow = [&](int32_t i) {
    const LineState* s = lines.GetLine(i);
    return BarRows{SpotRow(s->level, layout, si, middle), SpotRow(s->tick, layout, si, middle)};
  };
  // First the estimate, cheap and rough: when most lines moved far, one copy
  // of the unlit frame and the lit rows over it cost less than the changes.
  const int64_t sh = std::max<int64_t>(props.spotHeight, 0);
  const int64_t halves = middle ? 2 : 1;
  const bool filled = props.lineType < 2;
  const auto clampRow = [columnHeight](int64_t row) { return std::clamp<int64_t>(row, 0, columnHeight); };
  int64_t costOfChanges = 0;
  // In narrow rows copied, with the platform's measure of a copy call.
  const gfx::BlockCopyCost cost = gfx::CopyCost();
  int64_t costOfWhole = layout.shownWidth * layout.shownHeight / cost.pixelsPerRow;
  ForEachVisibleLine(layout, count, [&](int32_t i, int64_t) {
    const BarRows now = rowsNow(i);
    const BarRows& before = (*drawn)[i];
    const int64_t litRows = filled ? std::max<int64_t>(columnHeight - halves * clampRow(now.level), 0) : halves * sh;
    costOfWhole += halves * cost.rowsPerCall + litRows;
    if (props.showTicks) costOfWhole += halves * (cost.rowsPerCall + sh);
    if (now.level != before.level) {
      const int64_t moved = filled ? std::abs(clampRow(now.level) - clampRow(before.level)) : 2 * sh;
      costOfChanges += halves * (cost.rowsPerCall + moved);
    }
    if (props.showTicks && now.tick != before.tick) costOfChanges += halves * 2 * (cost.rowsPerCall + sh);
  });
  if (costOfWhole < costOfChanges) return false;

  const ColumnCopier copy(target.frame, layout);
  ForEachVisibleLine(layout, count, [&](int32_t i, int64_t x) {
    const BarRows now = rowsNow(i);
    BarRows& before = (*drawn)[i];
    if (now == before) return;
    const LinePlan plan = PlanLine(before, now, layout, props, middle);
    if (plan.CostOfChanges(cost.rowsPerCall) <= plan.CostOfColumn(cost.rowsPerCall, columnHeight)) {
      for (size_t k = 0; k < plan.changes; ++k) {
        const Segment& segment = plan.changed[k];
        copy.Rows(segment.lit ? target.line : target.backLine, x, segment.begin, segment.end);
      }
    } else {
      copy.Rows(target.backLine, x, 0, columnHeight);
      for (size_t k = 0; k < plan.lits; ++k) copy.Rows(target.line, x, plan.lit[k].begin, plan.lit[k].end);
    }
    before = now;
  });
  return true;
}

}  // namespace vumara::render
