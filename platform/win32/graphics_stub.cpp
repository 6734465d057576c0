// Stand-in for the GDI graphics layer until platform/win32/graphics.cpp
// exists: every operation draws nothing and reports failure.
#include "platform/graphics.h"

namespace vumara::gfx {

Dc GetDc(Window*) { return nullptr; }
void ReleaseDc(Window*, Dc) {}
Dc CreateCompatibleDc(Dc) { return nullptr; }
void DeleteDc(Dc) {}
Bitmap* CreateCompatibleBitmap(Dc, int32_t, int32_t) { return nullptr; }
Bitmap* SelectBitmap(Dc, Bitmap*) { return nullptr; }
Pen* SelectPen(Dc, Pen*) { return nullptr; }
Brush* SelectBrush(Dc, Brush*) { return nullptr; }
// The three delete functions have nothing to free, since each create function here returns null.
void DeleteBitmap(Bitmap*) {}
void DeletePen(Pen*) {}
void DeleteBrush(Brush*) {}
// A zero size matches the bitmaps of this layer, none of which can exist.
Size BitmapSize(const Bitmap*) { return Size{0, 0}; }
bool BitBlt(Dc, int32_t, int32_t, int32_t, int32_t, Dc, int32_t, int32_t) { return false; }
bool StretchBlt(Dc, int32_t, int32_t, int32_t, int32_t, Dc, int32_t, int32_t, int32_t, int32_t) { return false; }
COLORREF SetBkColor(Dc, COLORREF) { return 0; }
void SetBkModeOpaque(Dc) {}
bool FillOpaque(Dc, const RECT&) { return false; }
Pen* CreateSolidPen(int32_t, COLORREF) { return nullptr; }
Brush* CreateSolidBrush(COLORREF) { return nullptr; }
bool Polyline(Dc, const Point*, int32_t) { return false; }
bool Polygon(Dc, const Point*, int32_t) { return false; }
// The one operation that can succeed, as it needs no device. A color with the top bit clear is
// copied as it is, so 0x000080FF comes back unchanged; 0x80000005, a system color index, is
// refused and leaves rgb untouched.
bool TranslateOleColor(OLE_COLOR color, COLORREF* rgb) {
  if (rgb == nullptr || (color & 0x80000000u) != 0) return false;
  *rgb = color;
  return true;
}

}  // namespace vumara::gfx
