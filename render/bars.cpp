#include "render/bars.h"

#include <algorithm>

namespace vumara::render {
namespace {

class ColumnCopier {
 public:
  ColumnCopier(gfx::Dc frame, const Layout& layout) : frame_(frame), layout_(layout) {}

  // Copies surface rows r0 .. r1-1 onto the same rows of the column at x.
  // Rows outside the surface are not copied; an empty range copies nothing.
  void Rows(gfx::Dc surface, int64_t x, int64_t r0, int64_t r1) const {
    r0 = std::max<int64_t>(r0, 0);
    r1 = std::min(r1, layout_.hu);
    // Clip to the frame, so that far-off rows never reach 32-bit arithmetic.
    r0 = std::max(r0, -layout_.y0);
    r1 = std::min(r1, layout_.h - layout_.y0);
    if (r1 <= r0) return;
    gfx::BitBlt(frame_, static_cast<int32_t>(x), static_cast<int32_t>(layout_.y0 + r0),
                static_cast<int32_t>(layout_.lw), static_cast<int32_t>(r1 - r0), surface, 0, static_cast<int32_t>(r0));
  }

 private:
  gfx::Dc frame_;
  const Layout& layout_;
};

// The column of line i, or false when it lies outside the frame; `beyond`
// when every later line does too.
bool LineColumn(const Layout& layout, int64_t i, int64_t* x, bool* beyond) {
  *x = layout.x0 + i * layout.ls;
  *beyond = *x >= layout.w && layout.ls > 0;
  return *x<layout.w&& * x + layout.lw> 0;
}

}  // namespace

void DrawUnlitColumns(gfx::Dc frame, gfx::Dc backLine, const Layout& layout, int64_t count) {
  if (layout.p <= 0 || layout.lw <= 0 || layout.hu <= 0) return;
  const ColumnCopier copy(frame, layout);
  for (int64_t i = 0; i < count; ++i) {
    int64_t x;
    bool beyond;
    if (LineColumn(layout, i, &x, &beyond)) copy.Rows(backLine, x, 0, layout.hu);
    if (beyond) break;
  }
}

void DrawBars(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
              int32_t count, bool middle, bool unlitDrawn) {
  const int64_t p = layout.p;
  const int64_t hu = layout.hu;
  const int64_t sh = props.spotHeight;
  const int64_t si = props.spotInterval;
  if (p <= 0 || layout.lw <= 0 || hu <= 0) return;
  const bool filled = props.lineType < 2;  // ltStandart, ltColorTransform: the bar below the level is lit
  const ColumnCopier copy(target.frame, layout);
  // Without the unlit columns in the frame, each line's unlit rows are
  // copied where no lit rows go: the same pixels as the whole unlit column
  // with the lit part over it, with less copying.
  gfx::Dc unlit = unlitDrawn ? nullptr : target.backLine;
  // The first spot row at or below the value's level line; in the pxMiddle
  // mode half of the unlit rows are taken from each end.
  const auto spotRow = [&](float d) {
    const int64_t rows = (LevelRow(d, layout.hi) + si) / p;
    return (middle ? rows / 2 : rows) * p;
  };
  for (int32_t i = 0; i < count; ++i) {
    int64_t x;
    bool beyond;
    if (!LineColumn(layout, i, &x, &beyond)) {
      if (beyond) break;
      continue;
    }
    const LineState* s = lines.GetLine(i);
    const int64_t y = spotRow(s->level);
    if (filled && !middle) {
      if (unlit) copy.Rows(unlit, x, 0, y);
      copy.Rows(target.line, x, y, hu);
    } else if (filled) {
      if (unlit) copy.Rows(unlit, x, 0, y);
      copy.Rows(target.line, x, y, hu - y);
      if (unlit) copy.Rows(unlit, x, std::max(y, hu - y), hu);
    } else {
      if (unlit) copy.Rows(unlit, x, 0, hu);
      copy.Rows(target.line, x, y, y + sh);
      if (middle) copy.Rows(target.line, x, hu - (y + sh), hu - y);
    }
    if (props.showTicks) {
      const int64_t yt = spotRow(s->tick);
      // A tick inside the lit part would copy the very rows just copied.
      const bool insideLit = filled && yt >= y && yt + sh <= (middle ? hu - y : hu);
      if (insideLit) continue;
      copy.Rows(target.line, x, yt, yt + sh);
      if (middle) copy.Rows(target.line, x, hu - (yt + sh), hu - yt);
    }
  }
}

}  // namespace vumara::render
