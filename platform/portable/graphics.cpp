// Placeholder raster; replaced by the portable raster implementation.
#include "platform/graphics.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace vumara::gfx {

Dc GetDc(Window* window) { return nullptr; }
void ReleaseDc(Window* window, Dc dc) {}
Dc CreateCompatibleDc(Dc reference) { return nullptr; }
void DeleteDc(Dc dc) {}
Bitmap* CreateCompatibleBitmap(Dc reference, int32_t w, int32_t h) { return nullptr; }
Bitmap* SelectBitmap(Dc dc, Bitmap* bitmap) { return nullptr; }
Pen* SelectPen(Dc dc, Pen* pen) { return nullptr; }
Brush* SelectBrush(Dc dc, Brush* brush) { return nullptr; }
void DeleteBitmap(Bitmap* bitmap) {}
void DeletePen(Pen* pen) {}
void DeleteBrush(Brush* brush) {}
Size BitmapSize(const Bitmap* bitmap) { return {0, 0}; }
bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy) { return false; }
bool StretchBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, int32_t sw, int32_t sh) { return false; }
COLORREF SetBkColor(Dc dc, COLORREF color) { return 0; }
void SetBkModeOpaque(Dc dc) {}
bool FillOpaque(Dc dc, const RECT& rect) { return false; }
Pen* CreateSolidPen(int32_t width, COLORREF color) { return nullptr; }
Brush* CreateSolidBrush(COLORREF color) { return nullptr; }
bool Polyline(Dc dc, const Point* points, int32_t count) { return false; }
bool Polygon(Dc dc, const Point* points, int32_t count) { return false; }
bool TranslateOleColor(OLE_COLOR color, COLORREF* rgb) { return false; }

}  // namespace vumara::gfx
