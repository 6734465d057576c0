// The graphics operations over Windows GDI. The opaque handles are the GDI
// handles themselves. Bitmaps are 32-bit top-down DIB sections, so that every
// surface has the pixel layout of the portable raster whatever device it is
// compatible with (a compatible bitmap of a fresh memory context would be
// monochrome).
#include "platform/graphics.h"

#include <olectl.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/win32/gdi_counts.h"

namespace vumara::gfx {
namespace {

// Objects made here and not yet given back. The system's own per-process
// counts (GetGuiResources) are not kept by every Windows implementation, so
// the layer counts what passes through it; a leak shows as a count that grows.
std::atomic<long> liveWindowDcs{0};
std::atomic<long> liveMemoryDcs{0};
std::atomic<long> liveBitmaps{0};
std::atomic<long> livePens{0};
std::atomic<long> liveBrushes{0};

template <typename T>
T* Counted(T* object, std::atomic<long>& count) {
  if (object != nullptr) ++count;
  return object;
}

void Deleted(HGDIOBJ object, std::atomic<long>& count) {
  if (::DeleteObject(object)) --count;
}

HDC H(Dc dc) { return reinterpret_cast<HDC>(dc); }

// A device context handle that GDI knows; checked before a handle is passed
// on, so a stale or foreign value fails cleanly.
bool IsDc(Dc dc) {
  if (dc == nullptr) return false;
  DWORD type = GetObjectType(H(dc));
  return type == OBJ_DC || type == OBJ_MEMDC;
}

template <typename T>
T* FromSelect(HGDIOBJ previous) {
  return previous == nullptr || previous == HGDI_ERROR ? nullptr : reinterpret_cast<T*>(previous);
}

template <typename T>
T* SelectChecked(Dc dc, T* object, DWORD objectType) {
  if (!IsDc(dc) || object == nullptr || GetObjectType(reinterpret_cast<HGDIOBJ>(object)) != objectType) return nullptr;
  return FromSelect<T>(SelectObject(H(dc), reinterpret_cast<HGDIOBJ>(object)));
}

}  // namespace

GdiCounts LiveGdiCounts() {
  return {liveWindowDcs.load(), liveMemoryDcs.load(), liveBitmaps.load(), livePens.load(), liveBrushes.load()};
}

Dc GetDc(Window* window) {
  HDC dc = ::GetDC(reinterpret_cast<HWND>(window));
  if (dc != nullptr) ++liveWindowDcs;
  return reinterpret_cast<Dc>(dc);
}

void ReleaseDc(Window* window, Dc dc) {
  if (IsDc(dc) && ::ReleaseDC(reinterpret_cast<HWND>(window), H(dc)) == 1) --liveWindowDcs;
}

Dc CreateCompatibleDc(Dc reference) {
  if (reference != nullptr && !IsDc(reference)) return nullptr;
  return Counted(reinterpret_cast<Dc>(::CreateCompatibleDC(H(reference))), liveMemoryDcs);
}

void DeleteDc(Dc dc) {
  if (IsDc(dc) && ::DeleteDC(H(dc))) --liveMemoryDcs;
}

Bitmap* CreateCompatibleBitmap(Dc reference, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0 || (reference != nullptr && !IsDc(reference))) return nullptr;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down: rows in memory order top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  return Counted(reinterpret_cast<Bitmap*>(bitmap), liveBitmaps);
}

Bitmap* SelectBitmap(Dc dc, Bitmap* bitmap) { return SelectChecked(dc, bitmap, OBJ_BITMAP); }
Pen* SelectPen(Dc dc, Pen* pen) { return SelectChecked(dc, pen, OBJ_PEN); }
Brush* SelectBrush(Dc dc, Brush* brush) { return SelectChecked(dc, brush, OBJ_BRUSH); }

void DeleteBitmap(Bitmap* bitmap) {
  if (bitmap != nullptr) Deleted(reinterpret_cast<HGDIOBJ>(bitmap), liveBitmaps);
}
void DeletePen(Pen* pen) {
  if (pen != nullptr) Deleted(reinterpret_cast<HGDIOBJ>(pen), livePens);
}
void DeleteBrush(Brush* brush) {
  if (brush != nullptr) Deleted(reinterpret_cast<HGDIOBJ>(brush), liveBrushes);
}

Size BitmapSize(const Bitmap* bitmap) {
  BITMAP info = {};
  if (bitmap == nullptr ||
      ::GetObjectW(reinterpret_cast<HGDIOBJ>(const_cast<Bitmap*>(bitmap)), sizeof(info), &info) != sizeof(info)) {
    return {0, 0};
  }
  return {info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy) {
  if (!IsDc(dst) || !IsDc(src)) return false;
  if (w <= 0 || h <= 0) return true;
  return ::BitBlt(H(dst), x, y, w, h, H(src), sx, sy, SRCCOPY) != FALSE;
}

bool BitBltList(Dc dst, const Dc* sources, size_t sourceCount, const BlockCopy* copies, size_t count) {
  if (sourceCount > kMaxCopySources || (sourceCount > 0 && sources == nullptr) || (count > 0 && copies == nullptr)) {
    return false;
  }
  if (!IsDc(dst)) return false;
  for (size_t k = 0; k < sourceCount; ++k) {
    if (!IsDc(sources[k])) return false;
  }
  for (size_t k = 0; k < count; ++k) {
    if (copies[k].source >= sourceCount) return false;
  }
  bool ok = true;
  for (size_t k = 0; k < count; ++k) {
    const BlockCopy& c = copies[k];
    if (c.w <= 0 || c.h <= 0) continue;
    ok = ::BitBlt(H(dst), c.x, c.y, c.w, c.h, H(sources[c.source]), c.sx, c.sy, SRCCOPY) != FALSE && ok;
  }
  return ok;
}

bool StretchBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh) {
  // The same forms as the portable raster: no scaling, upright or mirrored.
  if (sw != w || (sh != h && sh != -h)) return false;
  if (!IsDc(dst) || !IsDc(src)) return false;
  if (w <= 0 || h <= 0) return true;
  if (sh == -h) {
    // Destination row y + r receives source row sy - r. GDI clips a mirrored
    // source at the bitmap's edges as if it were upright (the rows that are
    // left land at the wrong end), so the rows outside the source are cut
    // here first.
    BITMAP info = {};
    HGDIOBJ bitmap = ::GetCurrentObject(H(src), OBJ_BITMAP);
    if (bitmap != nullptr && ::GetObjectW(bitmap, sizeof(info), &info) == sizeof(info)) {
      int64_t height = info.bmHeight < 0 ? -int64_t{info.bmHeight} : int64_t{info.bmHeight};
      int64_t first = std::max<int64_t>(0, int64_t{sy} - height + 1);  // first r with sy - r < height
      int64_t end = std::min<int64_t>(h, int64_t{sy} + 1);             // r <= sy keeps sy - r >= 0
      if (first >= end) return true;
      y = static_cast<int32_t>(y + first);
      sy = static_cast<int32_t>(sy - first);
      h = static_cast<int32_t>(end - first);
      sh = -h;
    }
  }
  return ::StretchBlt(H(dst), x, y, w, h, H(src), sx, sy, w, sh, SRCCOPY) != FALSE;
}

COLORREF SetBkColor(Dc dc, COLORREF color) {
  if (!IsDc(dc)) return CLR_INVALID;
  return ::SetBkColor(H(dc), color);
}

void SetBkModeOpaque(Dc dc) {
  if (IsDc(dc)) ::SetBkMode(H(dc), OPAQUE);
}

bool FillOpaque(Dc dc, const RECT& rect) {
  if (!IsDc(dc)) return false;
  return ::ExtTextOutA(H(dc), 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr) != FALSE;
}

Pen* CreateSolidPen(int32_t width, COLORREF color) {
  return Counted(reinterpret_cast<Pen*>(::CreatePen(PS_SOLID, width, color)), livePens);
}

Brush* CreateSolidBrush(COLORREF color) {
  return Counted(reinterpret_cast<Brush*>(::CreateSolidBrush(color)), liveBrushes);
}

bool Polyline(Dc dc, const Point* points, int32_t count) {
  if (!IsDc(dc) || points == nullptr || count < 2) return false;
  static_assert(sizeof(Point) == sizeof(POINT));
  return ::Polyline(H(dc), reinterpret_cast<const POINT*>(points), count) != FALSE;
}

bool Polygon(Dc dc, const Point* points, int32_t count) {
  if (!IsDc(dc) || points == nullptr || count < 2) return false;
  return ::Polygon(H(dc), reinterpret_cast<const POINT*>(points), count) != FALSE;
}

// The portable raster's figures: a GDI call costs more beyond its pixels, so
// these lean towards fewer, larger copies, never towards other pixels. A
// listed copy is a BitBlt call of its own.
BlockCopyCost CopyCost() { return {32, 16, 32}; }

bool TranslateOleColor(OLE_COLOR color, COLORREF* rgb) {
  // Palette forms (top byte 1 or 2) pass through OleTranslateColor unchanged
  // but name no colour without a palette; refused as on every other build.
  if (rgb == nullptr) return false;
  DWORD top = color >> 24;
  if (top != 0x00 && top != 0x80) return false;
  COLORREF out = 0;
  if (::OleTranslateColor(color, nullptr, &out) != S_OK) return false;
  *rgb = out;
  return true;
}

}  // namespace vumara::gfx
