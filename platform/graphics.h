// The graphics operations the rendering code draws with, named after the
// Windows operations whose behaviour they keep: memory device contexts with a
// selected bitmap, pen and brush; compatible bitmaps; SRCCOPY block copies
// (clipped at the source's edges) and the vertical-mirror stretch copy; the
// opaque fill of a rectangle in the background colour; solid pens of any
// width; Polyline and Polygon (alternate fill); OLE colour translation.
//
// Rectangles are half-open: they cover columns left .. right-1 and rows
// top .. bottom-1. Colours passed here are COLORREF values 0x00BBGGRR.
//
// The Windows build implements these with GDI (platform/win32), every other
// build with the raster of platform/portable. Both must give the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/automation.h"

namespace vumara::gfx {

// Opaque handles. On Windows they are HDC, HBITMAP, HPEN, HBRUSH and HWND.
struct DeviceContext;
struct Bitmap;
struct Pen;
struct Brush;
struct Window;

using Dc = DeviceContext*;

struct Point {
  int32_t x;
  int32_t y;
};

// GetDC / ReleaseDC: a device context that draws into the window's client
// area. A null window gives a screen context (used for unit conversion).
Dc GetDc(Window* window);
void ReleaseDc(Window* window, Dc dc);

// CreateCompatibleDC / DeleteDC. A new memory context has a 1 x 1 bitmap, a
// black one-pixel pen, a white brush, background colour white and opaque
// background mode, as on Windows. Deleting it leaves its selected objects.
Dc CreateCompatibleDc(Dc reference);
void DeleteDc(Dc dc);

// CreateCompatibleBitmap: a 32-bit bitmap of w x h; null when w or h is not
// positive or memory runs out. Contents undefined until painted.
Bitmap* CreateCompatibleBitmap(Dc reference, int32_t w, int32_t h);

// SelectObject: returns the object it replaces, or null when `dc` is null.
Bitmap* SelectBitmap(Dc dc, Bitmap* bitmap);
Pen* SelectPen(Dc dc, Pen* pen);
Brush* SelectBrush(Dc dc, Brush* brush);

// DeleteObject.
void DeleteBitmap(Bitmap* bitmap);
void DeletePen(Pen* pen);
void DeleteBrush(Brush* brush);

// The size of a bitmap (0 x 0 for null).
struct Size {
  int32_t cx;
  int32_t cy;
};
Size BitmapSize(const Bitmap* bitmap);

// BitBlt with SRCCOPY: copies w x h pixels from (sx, sy) of src to (x, y) of
// dst. Source pixels outside the source bitmap are not copied (the matching
// destination pixels keep their values); a zero or negative extent copies
// nothing.
bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy);

// Many SRCCOPY block copies into one destination, in order, with the pixels
// BitBlt would give for each in turn: copy k takes w x h pixels from (sx, sy)
// of sources[copies[k].source] to (x, y) of dst. A frame of many narrow
// copies costs one call this way instead of one per copy. False, with
// nothing copied, when dst or a source names no context, a copy names a
// source index at or past sourceCount, or sourceCount exceeds
// kMaxCopySources.
struct BlockCopy {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
  int32_t sx;
  int32_t sy;
  uint32_t source;
};
constexpr size_t kMaxCopySources = 4;
bool BitBltList(Dc dst, const Dc* sources, size_t sourceCount, const BlockCopy* copies, size_t count);

// StretchBlt with SRCCOPY, used for equal sizes with a negative source height
// (sw == w, sh == -h), the vertical mirror: destination row y + r receives
// source row sy - r, for r = 0 .. h-1. Other forms are not relied on.
bool StretchBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh);

// What block copies cost here, for drawing that chooses between many narrow
// copies and one whole-frame copy (both give the same pixels): a call costs
// as much as copying `rowsPerCall` narrow rows beyond its pixels, one copy
// of a BitBltList as much as `rowsPerListedCopy`, and `pixelsPerRow` pixels
// of a whole-frame copy as much as one narrow row.
struct BlockCopyCost {
  int64_t rowsPerCall;
  int64_t pixelsPerRow;
  int64_t rowsPerListedCopy;
};
BlockCopyCost CopyCost();

// SetBkColor / SetBkMode(OPAQUE).
COLORREF SetBkColor(Dc dc, COLORREF color);
void SetBkModeOpaque(Dc dc);

// ExtTextOutA with ETO_OPAQUE and no text: fills the (already ordered)
// rectangle with the background colour, clipped to the selected bitmap.
bool FillOpaque(Dc dc, const RECT& rect);

// CreatePen(PS_SOLID, width, color): width 0 and 1 draw one pixel wide;
// wider pens end and join round.
Pen* CreateSolidPen(int32_t width, COLORREF color);
Brush* CreateSolidBrush(COLORREF color);

// Polyline and Polygon with the selected pen (and brush), in the alternate
// fill mode. A one-pixel polyline leaves out its last pixel.
bool Polyline(Dc dc, const Point* points, int32_t count);
bool Polygon(Dc dc, const Point* points, int32_t count);

// OleTranslateColor with no palette: an RGB value stays; a system-colour
// reference (top bit set, index in the low byte) becomes that system colour.
// False for a value that names no colour (then *rgb is untouched).
bool TranslateOleColor(OLE_COLOR color, COLORREF* rgb);

// Owners: each deletes the object it holds when it goes.
template <class T, void (*Delete)(T*)>
struct Deleter {
  void operator()(T* object) const { Delete(object); }
};
using OwnedDc = std::unique_ptr<DeviceContext, Deleter<DeviceContext, DeleteDc>>;
using OwnedBitmap = std::unique_ptr<Bitmap, Deleter<Bitmap, DeleteBitmap>>;
using OwnedPen = std::unique_ptr<Pen, Deleter<Pen, DeletePen>>;
using OwnedBrush = std::unique_ptr<Brush, Deleter<Brush, DeleteBrush>>;

// SelectObject for a scope: `object` selected into `dc`, and the object it
// replaced selected back when the selection goes. Empty (ok() false) when
// either is null or the selection is refused.
template <class T, T* (*Select)(Dc, T*)>
class Selection {
 public:
  Selection() = default;
  Selection(Dc dc, T* object) : dc_(dc) {
    if (dc_ != nullptr && object != nullptr) previous_ = Select(dc_, object);
  }
  ~Selection() { Restore(); }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

  bool ok() const { return previous_ != nullptr; }
  // Another object in place of the first; the end still restores the one
  // the first replaced.
  void Reselect(T* object) {
    if (previous_ != nullptr && object != nullptr) Select(dc_, object);
  }
  // Ends the selection now.
  void Restore() {
    if (previous_ != nullptr) Select(dc_, previous_);
    previous_ = nullptr;
  }

 private:
  Dc dc_ = nullptr;
  T* previous_ = nullptr;
};
using BitmapSelection = Selection<Bitmap, SelectBitmap>;
using PenSelection = Selection<Pen, SelectPen>;
using BrushSelection = Selection<Brush, SelectBrush>;

// A memory context compatible with `reference` with `bitmap` selected for
// its scope; the bitmap stays the caller's. get() is null when there is no
// bitmap or the context cannot be made or take it.
class MemoryDc {
 public:
  MemoryDc(Dc reference, Bitmap* bitmap)
      : dc_(bitmap != nullptr ? CreateCompatibleDc(reference) : nullptr), selection_(dc_.get(), bitmap) {}
  Dc get() const { return selection_.ok() ? dc_.get() : nullptr; }
  void Select(Bitmap* bitmap) { selection_.Reselect(bitmap); }
  // The bitmap leaves the context now (get() is null from then on).
  void Deselect() { selection_.Restore(); }

 private:
  OwnedDc dc_;
  BitmapSelection selection_;  // ends first: the bitmap leaves before the context goes
};

}  // namespace vumara::gfx
