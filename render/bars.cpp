#include "render/bars.h"

#include <algorithm>

namespace vumara::render {
namespace {

class ColumnCopier {
 public:
  ColumnCopier(const BarTarget& target, const Layout& layout) : target_(target), layout_(layout) {}

  // Copies surface rows r0 .. r1-1 onto the same rows of the column at x.
  // Rows outside the surface are not copied; an empty range copies nothing.
  void Rows(gfx::Dc surface, int64_t x, int64_t r0, int64_t r1) const {
    r0 = std::max<int64_t>(r0, 0);
    r1 = std::min(r1, layout_.hu);
    // Clip to the frame, so that far-off rows never reach 32-bit arithmetic.
    r0 = std::max(r0, -layout_.y0);
    r1 = std::min(r1, layout_.h - layout_.y0);
    if (r1 <= r0) return;
    gfx::BitBlt(target_.frame, static_cast<int32_t>(x), static_cast<int32_t>(layout_.y0 + r0),
                static_cast<int32_t>(layout_.lw), static_cast<int32_t>(r1 - r0), surface, 0, static_cast<int32_t>(r0));
  }

 private:
  const BarTarget& target_;
  const Layout& layout_;
};

}  // namespace

void DrawBars(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
              int32_t count, bool middle) {
  const int64_t p = layout.p;
  const int64_t hu = layout.hu;
  const int64_t sh = props.spotHeight;
  const int64_t si = props.spotInterval;
  if (p <= 0 || layout.lw <= 0 || hu <= 0) return;
  const bool filled = props.lineType < 2;  // ltStandart, ltColorTransform: the bar below the level is lit
  const ColumnCopier copy(target, layout);
  // The first spot row at or below the value's level line; in the pxMiddle
  // mode half of the unlit rows are taken from each end.
  const auto spotRow = [&](float d) {
    const int64_t rows = (LevelRow(d, layout.hi) + si) / p;
    return (middle ? rows / 2 : rows) * p;
  };
  for (int32_t i = 0; i < count; ++i) {
    const int64_t x = layout.x0 + i * layout.ls;
    if (x >= layout.w) {
      if (layout.ls > 0) break;  // every further line lies further right
      continue;
    }
    if (x + layout.lw <= 0) continue;
    const LineState* s = lines.GetLine(i);
    const int64_t y = spotRow(s->level);
    if (filled && !middle) {
      // Unlit above the level, lit from it down: the same pixels as the
      // whole unlit column with the lit part over it, with half the copying.
      copy.Rows(target.backLine, x, 0, y);
      copy.Rows(target.line, x, y, hu);
    } else if (filled) {
      copy.Rows(target.backLine, x, 0, y);
      copy.Rows(target.line, x, y, hu - y);
      copy.Rows(target.backLine, x, std::max(y, hu - y), hu);
    } else {
      copy.Rows(target.backLine, x, 0, hu);
      copy.Rows(target.line, x, y, y + sh);
      if (middle) copy.Rows(target.line, x, hu - (y + sh), hu - y);
    }
    if (props.showTicks) {
      const int64_t yt = spotRow(s->tick);
      copy.Rows(target.line, x, yt, yt + sh);
      if (middle) copy.Rows(target.line, x, hu - (yt + sh), hu - yt);
    }
  }
}

}  // namespace vumara::render
