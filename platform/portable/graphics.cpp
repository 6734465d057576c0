// The portable raster's opaque fill, colour translation and window surfaces
// with their reads. The object table is in raster_table.cpp, device contexts
// in raster_contexts.cpp, block copies in raster_copies.cpp, lines and
// polygons in raster_lines.cpp, PNG files in png.cpp.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/portable/raster.h"
#include "platform/portable/raster_objects.h"

namespace vumara::gfx {

using raster::Find;
using raster::Pixel;
using raster::PixelBuffer;
using raster::TableLock;

namespace {

// COLOR_WINDOW: the class brush of the control's window.
constexpr Pixel kWindowPixel = 0xFFFFFF;

// The system colours of the default scheme of Wine 8 (the platform the
// Windows build is compared on), COLORREF 0x00BBGGRR, indices 0 to 30.
constexpr std::array<COLORREF, 31> kSystemColors = {
    0xFFFFFF,  //  0 COLOR_SCROLLBAR
    0x956F25,  //  1 COLOR_BACKGROUND
    0xFA9632,  //  2 COLOR_ACTIVECAPTION
    0x808080,  //  3 COLOR_INACTIVECAPTION
    0xFFFFFF,  //  4 COLOR_MENU
    0xFFFFFF,  //  5 COLOR_WINDOW
    0x9E9E9E,  //  6 COLOR_WINDOWFRAME
    0x000000,  //  7 COLOR_MENUTEXT
    0x000000,  //  8 COLOR_WINDOWTEXT
    0x000000,  //  9 COLOR_CAPTIONTEXT
    0xFFFFFF,  // 10 COLOR_ACTIVEBORDER
    0xFFFFFF,  // 11 COLOR_INACTIVEBORDER
    0x808080,  // 12 COLOR_APPWORKSPACE
    0xFA9630,  // 13 COLOR_HIGHLIGHT
    0xFFFFFF,  // 14 COLOR_HIGHLIGHTTEXT
    0xF5F5F5,  // 15 COLOR_BTNFACE
    0xA6A6A6,  // 16 COLOR_BTNSHADOW
    0xA6A6A6,  // 17 COLOR_GRAYTEXT
    0x000000,  // 18 COLOR_BTNTEXT
    0xC8C8C8,  // 19 COLOR_INACTIVECAPTIONTEXT
    0xFFFFFF,  // 20 COLOR_BTNHIGHLIGHT
    0x6A6A6A,  // 21 COLOR_3DDKSHADOW
    0xE3E3E3,  // 22 COLOR_3DLIGHT
    0x000000,  // 23 COLOR_INFOTEXT
    0xFFFFFF,  // 24 COLOR_INFOBK
    0xFFFFFF,  // 25 (unused)
    0xE0E0E0,  // 26 COLOR_HOTLIGHT
    0xFA9632,  // 27 COLOR_GRADIENTACTIVECAPTION
    0x808080,  // 28 COLOR_GRADIENTINACTIVECAPTION
    0xFA9630,  // 29 COLOR_MENUHILIGHT
    0xFFFFFF,  // 30 COLOR_MENUBAR
};

// Fills n pixels with one value (raster::FillRun, with the widest stores
// there are): the background of a frame is a fill of every pixel.
void FillPixels(Pixel* to, size_t n, Pixel pixel) {
  // A few pixels (a border's column, one per row) cost less stored here
  // than a library call each.
  if (n <= 8) {
    for (size_t k = 0; k < n; ++k) to[k] = pixel;
    return;
  }
  raster::FillRun(to, n, pixel);
}

// A read of a window's pixels in place, from its start to its end: the
// buffer is kept alive and counted as read, and the lock is free meanwhile.
class PixelRead {
 public:
  // With the lock held.
  explicit PixelRead(std::shared_ptr<PixelBuffer> buffer) : buffer_(std::move(buffer)) { ++buffer_->readers; }
  ~PixelRead() {
    raster::detail::Table& table = raster::detail::TheTable();
    {
      const TableLock lock;
      --buffer_->readers;
      table.readsEnded.fetch_add(1, std::memory_order_relaxed);
    }
    table.readsEnded.notify_all();
  }
  PixelRead(const PixelRead&) = delete;
  PixelRead& operator=(const PixelRead&) = delete;
  const PixelBuffer& buffer() const { return *buffer_; }

 private:
  // Freed here, outside the lock, when a resize made this the last holder.
  const std::shared_ptr<PixelBuffer> buffer_;
};

}  // namespace

bool FillOpaque(Dc dc, const RECT& rect) {
  TableLock lock;
  const DeviceContext* context = nullptr;
  PixelBuffer* target = nullptr;
  do {
    context = Find<DeviceContext>(dc);
    if (context == nullptr) return false;
    target = raster::DrawTarget(*context);
  } while (lock.WaitWhileRead(target));
  if (target == nullptr) return true;
  PixelBuffer& d = *target;
  // Ordered here too, as ExtTextOut does, so a reversed rectangle fills the
  // same pixels as the ordered one.
  int32_t left = std::max(std::min(rect.left, rect.right), 0);
  int32_t right = std::min(std::max(rect.left, rect.right), d.width);
  int32_t top = std::max(std::min(rect.top, rect.bottom), 0);
  int32_t bottom = std::min(std::max(rect.top, rect.bottom), d.height);
  if (left >= right || top >= bottom) return true;
  const Pixel pixel = raster::PixelFromColorref(context->bkColor);
  if (left == 0 && right == d.width) {
    // Whole rows are one block of memory.
    FillPixels(d.Row(top), static_cast<size_t>(d.width) * static_cast<size_t>(bottom - top), pixel);
    return true;
  }
  for (int32_t row = top; row < bottom; ++row) FillPixels(d.Row(row) + left, static_cast<size_t>(right - left), pixel);
  return true;
}

bool TranslateOleColor(OLE_COLOR color, COLORREF* rgb) {
  if (rgb == nullptr) return false;
  switch (color >> 24) {
    case 0x00:
      *rgb = color;
      return true;
    case 0x80: {
      // The index is the low byte; the bytes between are ignored, as the
      // system's translation does.
      uint32_t index = color & 0xFFu;
      if (index >= kSystemColors.size()) return false;
      *rgb = kSystemColors[index];
      return true;
    }
    default:
      // Palette forms (0x01, 0x02) need a palette, which no caller gives.
      return false;
  }
}

Window* CreateWindowSurface(int32_t width, int32_t height) {
  auto window = std::make_shared<Window>();
  window->buffer = raster::MakePixelBuffer(width, height, kWindowPixel);
  const TableLock lock;
  return raster::Register(std::move(window));
}

void DestroyWindowSurface(Window* window) {
  std::shared_ptr<Window> gone;
  const TableLock lock;
  gone = raster::Remove(Find<Window>(window));
}

void ResizeWindowSurface(Window* window, int32_t width, int32_t height) {
  std::shared_ptr<PixelBuffer> grown = raster::MakePixelBuffer(width, height, kWindowPixel);
  const TableLock lock;
  Window* surface = Find<Window>(window);
  if (surface == nullptr) return;
  if (grown && surface->buffer) {
    const PixelBuffer& old = *surface->buffer;
    int32_t w = std::min(old.width, width);
    for (int32_t row = 0; row < std::min(old.height, height); ++row) {
      std::memcpy(grown->Row(row), old.Row(row), static_cast<size_t>(w) * sizeof(Pixel));
    }
  }
  // Contexts taken before keep the old buffer alive until they are released.
  surface->buffer = std::move(grown);
}

Size WindowSurfaceSize(const Window* window) {
  const TableLock lock;
  const Window* surface = Find<Window>(window);
  if (surface == nullptr || !surface->buffer) return {0, 0};
  return {surface->buffer->width, surface->buffer->height};
}

namespace {

// The read of a window's pixels begun (null for an unknown window or an
// empty surface), once no call waits to draw into them.
std::optional<PixelRead> BeginRead(const Window* window) {
  TableLock lock;
  const Window* surface = nullptr;
  do {
    surface = Find<Window>(window);
    if (surface == nullptr || !surface->buffer || surface->buffer->pixels.empty()) return std::nullopt;
  } while (lock.WaitWhileDrawingWaits(*surface->buffer));
  return std::optional<PixelRead>(std::in_place, surface->buffer);
}

}  // namespace

// The copies are made outside the lock too: a large window takes a while.
Size ReadWindowPixels(const Window* window, std::vector<uint32_t>* out) {
  if (out == nullptr) return {0, 0};
  out->clear();
  const std::optional<PixelRead> read = BeginRead(window);
  if (!read) return {0, 0};
  const PixelBuffer& buffer = read->buffer();
  out->assign(buffer.pixels.begin(), buffer.pixels.end());
  return {buffer.width, buffer.height};
}

Size ReadWindowPixelsInPlace(const Window* window, const std::function<void(const uint32_t*, Size)>& read) {
  const std::optional<PixelRead> reading = BeginRead(window);
  if (!reading) return {0, 0};
  const PixelBuffer& buffer = reading->buffer();
  const Size size{buffer.width, buffer.height};
  read(buffer.pixels.data(), size);
  return size;
}

void ReadWindowPixels(const Window* window, uint32_t* out) {
  if (out == nullptr) return;
  const std::optional<PixelRead> read = BeginRead(window);
  if (!read) return;
  std::copy(read->buffer().pixels.begin(), read->buffer().pixels.end(), out);
}

}  // namespace vumara::gfx
