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
// The surfaces are layout.lw x layout.hu.
void DrawBars(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
              int32_t count, bool middle);

}  // namespace vumara::render
