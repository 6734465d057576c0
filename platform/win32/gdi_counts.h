// How many GDI objects the Windows graphics layer (platform/win32/graphics.cpp)
// has made and not yet given back, by kind. Window device contexts count from
// GetDc to ReleaseDc. Tests run many control lifetimes and expect these to
// come back to where they started.
#pragma once

namespace vumara::gfx {

struct GdiCounts {
  long windowDcs;
  long memoryDcs;
  long bitmaps;
  long pens;
  long brushes;
};

GdiCounts LiveGdiCounts();

}  // namespace vumara::gfx
