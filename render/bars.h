// The four bar line types, drawn from the spot surfaces (inside the renderer).
#pragma once

#include <cstdint>
#include <vector>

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

// Where a line's level and tick stand, as the first spot row of each (the y
// and yt of the drawing).
struct BarRows {
  int64_t level;
  int64_t tick;
  bool operator==(const BarRows&) const = default;
};

// Draws lines 0 .. count-1 (count read under the line-list lock, which the
// caller holds) as bars of the key's type; `middle` for the pxMiddle mode.
// The surfaces are layout.lineWidth x layout.usedHeight. With `unlitDrawn` the frame already
// holds the unlit columns of these lines (DrawUnlitColumns), and only the lit
// rows are copied. When `drawn` is given it receives the rows of every line.
void DrawBars(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
              int32_t count, bool middle, bool unlitDrawn, std::vector<BarRows>* drawn = nullptr);

// Brings a frame that shows the lines at `drawn` (a frame composed by
// DrawBars from the same surfaces, layout and properties, drawn->size()
// lines, no more than the list holds) to their present rows: copies only the
// rows whose lit state changed, and updates `drawn`. The pixels are those
// DrawBars gives. False, with nothing drawn and `drawn` no longer the rows
// the frame shows, when composing the frame anew from the unlit frame would
// cost less: the caller then composes it (DrawBars records the rows again).
bool DrawBarChanges(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
                    bool middle, std::vector<BarRows>* drawn);

// The whole back-line surface on the column of each line 0 .. count-1.
void DrawUnlitColumns(gfx::Dc frame, gfx::Dc backLine, const Layout& layout, int64_t count);

}  // namespace vumara::render
