// Composing one frame in the back buffer: a start (the background, the
// unlit frame, or the frame the buffer already holds), then the drawing of
// the line-type key, with the lines read under the line-list lock. What is
// kept between paints, and so which start a paint may take, is the
// renderer's (render.h).
#pragma once

#include <vector>

#include "lines/line_list.h"
#include "platform/graphics.h"
#include "render/bars.h"
#include "render/layout.h"
#include "render/props.h"

namespace vumara::render {

// What the back buffer holds when the lines are drawn into it.
enum class FrameStart {
  kBackground,     // nothing yet: it is filled with BackColor, the lines drawn whole
  kUnlitFrame,     // the unlit frame is copied in, then only the lit rows
  kPreviousFrame,  // the bars of the rows recorded, from the same surfaces and properties
};

// The contexts a frame is composed with; any but `frame` may be null (no
// spot surfaces: curve types, nothing to show or no memory; no unlit frame).
// The unlit frame gets a context of its own (compatible with `reference`)
// only when it is copied: a frame made from the previous one never needs it.
struct FrameTarget {
  gfx::Dc frame;
  gfx::Dc backLine;
  gfx::Dc line;
  gfx::Bitmap* unlitFrame = nullptr;
  gfx::Dc reference = nullptr;
};

// What a composition made of the back buffer.
struct Composed {
  // The rows of the lines were recorded, and the frame is one that a later
  // composition may start from with kPreviousFrame.
  bool recorded = false;
  // Only rows of the lines' columns were copied onto the previous frame:
  // every other pixel is as that frame left it.
  bool overPrevious = false;
};

// Composes the frame of `layout` from `start` (kPreviousFrame only with the
// rows recorded by an earlier composition, kUnlitFrame only with an unlit
// frame made for this layout). With `rows`, a bar frame records the rows of
// its lines there. The border is not drawn.
Composed ComposeFrame(const FrameTarget& target, const Layout& layout, const RenderProps& props, CMyLineList& lines,
                      FrameStart start, std::vector<BarRows>* rows);

// The unlit frame: the background with every line's unlit column on it.
void ComposeUnlitFrame(gfx::Dc frame, gfx::Dc backLine, const Layout& layout, OLE_COLOR backColor);

}  // namespace vumara::render
