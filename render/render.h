// Rendering: the surfaces the control keeps between paints (back-line
// surface, line surface, back buffer, and the unlit frame below) and which
// of them a paint may use; the composition of a frame is in compose.h.
//
// A paint of the bar types starts from a kept picture of the background with
// every unlit column on it (made at each rebuild, beside the back buffer), so
// that it copies only the lit rows of each line; and when the back buffer
// still holds the previous frame of the same properties, only the rows of
// the lines that moved are copied. Either way the pixels are those of the
// whole composition.
//
// Every surface is at most the size of the drawn frame (the top-left
// kMaxFrameSide pixels a side of the rectangle): a spot surface holds only
// the rows and width a frame can show, whatever the layout.
//
// Threads and locks. Paints come on the control's thread and on the repaint
// worker; rebuilds on the control's thread. The renderer's surface lock makes
// a paint and a rebuild, and two paints, take turns with the surfaces and the
// back buffer: a paint holds it from its first use of a surface to the copy
// of the finished frame; a rebuild paints its new surfaces outside it and
// holds it only to swap them in.
//
// Lock order: the surface lock first, the line-list lock always last. A paint
// takes the line-list lock inside the surface lock, only while it reads the
// lines; a rebuild never takes the line-list lock. So no caller may paint
// while it holds the line-list lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lines/line_list.h"
#include "platform/automation.h"
#include "platform/graphics.h"
#include "platform/sync.h"
#include "render/bars.h"
#include "render/compose.h"
#include "render/layout.h"
#include "render/props.h"
#include "render/surfaces.h"

namespace vumara::render {

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Re-creates the spot surfaces for `rect` and the back buffer for the
  // control's position rectangle `posRect`, compatible with `windowDc`. A
  // rebuild for the values and sizes the surfaces were made for changes
  // nothing; a back buffer and an unlit frame that keep their size keep
  // their memory.
  void RebuildSurfaces(gfx::Dc windowDc, const RECT& rect, const RECT& posRect, const RenderProps& props);

  // Composes one frame and copies it to `dc` with its top-left corner at
  // (rect.left, rect.top). A rectangle of another size than the back buffer,
  // or a frame whose properties differ from those the spot surfaces were
  // painted with, is composed in temporary surfaces made for it, so the
  // picture is always the one a control of that size and those properties
  // shows. Lines are read under lines.LineListLock(). Always S_OK.
  HRESULT DrawControl(gfx::Dc dc, const RECT& rect, const RenderProps& props, CMyLineList& lines);

  // The sizes of the kept surfaces (0 x 0 for none), for tests and tools.
  struct SurfaceSizes {
    gfx::Size backLine;
    gfx::Size line;
    gfx::Size backBuffer;
  };
  SurfaceSizes KeptSurfaceSizes();

  // What the spot surfaces were painted for; a paint uses them only when its
  // own layout and properties give the same.
  struct SpotSignature {
    uint32_t kind = 0;  // line-type key without the tick bit (2): 0, 1, 8 or 9
    int64_t lineWidth = 0;
    int64_t usedHeight = 0;
    RowSpan shownRows;  // the rows the surfaces hold
    int64_t shownWidth = 0;
    int32_t spotHeight = 0;
    int32_t spotInterval = 0;
    int32_t midPoint = 0;
    int32_t highPoint = 0;
    OLE_COLOR colors[7] = {};
    bool operator==(const SpotSignature&) const = default;
  };

  // What the unlit frame was painted for: the spot surfaces, and where the
  // columns stand in a frame of which size.
  struct FrameSignature {
    SpotSignature spots;
    COLORREF backColor = 0;  // BackColor as translated: a system colour may change
    int64_t width = 0;
    int64_t height = 0;
    int64_t lineCount = 0;
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t lineStep = 0;
    bool operator==(const FrameSignature&) const = default;
  };

  // The spot surfaces' seven colours as translated.
  using SpotColors = std::array<COLORREF, 7>;

  // What the back buffer shows after a paint of a bar type from the unlit
  // frame: the next paint with the same signature copies only the rows of
  // the lines that moved.
  struct PaintedSignature {
    FrameSignature frame;
    uint32_t key = 0;
    bool showTicks = false;
    int32_t borderStyle = 0;
    COLORREF border[3] = {};  // BorderColor, shadow, highlight as translated
    bool operator==(const PaintedSignature&) const = default;
  };

 private:
  // The start a paint may take with the surfaces it uses.
  FrameStart StartFor(const PaintedSignature& signature, bool keptBuffer, bool keptSpots) const;

  // What the last rebuild made the surfaces for, and whether it made every
  // one it was asked for; a rebuild for the same again changes nothing.
  struct Built {
    SpotSignature spots;
    SpotColors spotColors = {};
    FrameSignature frame;
    bool operator==(const Built&) const = default;
  };

  platform::Lock surfaceLock_;
  Built built_;
  bool builtComplete_ = false;
  gfx::OwnedBitmap backLineSurface_;
  gfx::OwnedBitmap lineSurface_;
  gfx::OwnedBitmap backBuffer_;
  SpotSignature spotSignature_;
  // The background with every line's unlit column on it, for the bar types:
  // a paint starts from one copy of it instead of a fill and one copy per
  // line, and then copies only the lit rows. Same pixels, far fewer narrow
  // copies. Null for the curve types, for frames too large to gain from it
  // (their columns are wide), and whenever it cannot be made.
  gfx::OwnedBitmap unlitFrame_;
  FrameSignature unlitSignature_;
  // The lines as the back buffer shows them, valid while paintedValid_.
  bool paintedValid_ = false;
  PaintedSignature painted_;
  std::vector<BarRows> paintedRows_;
};

}  // namespace vumara::render
