// Rendering: the layout of lines and spot rows, the three surfaces the
// control keeps between paints (back-line surface, line surface, back
// buffer), the composition of one frame with the bar and curve line types,
// and the border.
#pragma once

#include <cstdint>

#include "lines/line_list.h"
#include "platform/automation.h"
#include "platform/graphics.h"
#include "platform/sync.h"

namespace vumara::render {

// The properties drawing reads, taken once per paint or rebuild.
struct RenderProps {
  OLE_COLOR backColor = 0x00000000;
  OLE_COLOR borderColor = 0x00000000;
  OLE_COLOR lineLowColor = 0x0000FF00;
  OLE_COLOR lineMidColor = 0x0000FFFF;
  OLE_COLOR lineHighColor = 0x000000FF;
  OLE_COLOR backLineLowColor = 0x00005500;
  OLE_COLOR backLineMidColor = 0x00005555;
  OLE_COLOR backLineHighColor = 0x00000055;
  int32_t borderStyle = 0;
  int32_t spotHeight = 2;
  int32_t spotInterval = 1;
  int32_t lineCount = 100;  // the line list's count when the snapshot was taken
  int32_t midPoint = 60;
  int32_t highPoint = 80;
  int32_t lineInterval = 1;
  int32_t xPos = 0;
  int32_t borderWidth = 0;
  int32_t lineType = 0;
  bool autoSize = false;
  bool showTicks = true;
};

// Owns the three surfaces. RebuildSurfaces and DrawControl may be called on
// different threads; the renderer serialises them itself.
class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Re-creates the spot surfaces for `rect` and the back buffer for the
  // control's position rectangle `posRect`, compatible with `windowDc`.
  void RebuildSurfaces(gfx::Dc windowDc, const RECT& rect, const RECT& posRect, const RenderProps& props);

  // Composes one frame into the back buffer and copies it to `dc` at `rect`.
  HRESULT DrawControl(gfx::Dc dc, const RECT& rect, const RenderProps& props, CMyLineList& lines);

 private:
  platform::Lock surfaceLock_;
  gfx::Bitmap* backLineSurface_ = nullptr;
  gfx::Bitmap* lineSurface_ = nullptr;
  gfx::Bitmap* backBuffer_ = nullptr;
};

}  // namespace vumara::render
