// The four bar line types, drawn from the spot surfaces (inside the renderer).
#pragma once

#include <cstdint>

#include "lines/line_list.h"
#include "platform/graphics.h"
#include "render/layout.h"
#include "render/props.h"

namespace vumara::render {

struct BarTarget {
  gfx::Dc frame;     // the back buffer
  gfx::Dc backLine;  // every spot unlit
  gfx::Dc line;      // every spot lit
};

// Draws lines 0 .. count-1 (count read under the line-list lock, which the
// caller holds) as bars of the key's type; `middle` for the pxMiddle mode.
// The surfaces are layout.lw x layout.hu. With `unlitDrawn` the frame already
// holds the unlit columns of these lines (DrawUnlitColumns), and only the lit
// rows are copied.
void DrawBars(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
              int32_t count, bool middle, bool unlitDrawn);

// The whole back-line surface on the column of each line 0 .. count-1.
void DrawUnlitColumns(gfx::Dc frame, gfx::Dc backLine, const Layout& layout, int64_t count);

}  // namespace vumara::render
