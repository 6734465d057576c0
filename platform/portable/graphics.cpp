// The portable raster: device contexts, bitmaps, block copies, the opaque fill,
// colour translation and window surfaces. Lines and polygons are in
// raster_lines.cpp, PNG files in png.cpp.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "platform/portable/raster.h"
#include "platform/portable/raster_objects.h"

namespace vumara::gfx {
namespace raster {
namespace {

// The handle table. Every call looks up one or two handles, on any thread:
// lookups share the mutex, and only making and deleting objects takes it
// alone.
struct HandleTable {
  std::shared_mutex mutex;
  std::unordered_map<const void*, std::shared_ptr<GdiObject>> objects;
  // Handle values count up from here in steps that keep them aligned like
  // pointers; 2^60 handles are never used up.
  uintptr_t next = 0x10000;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // never destroyed: outlives every static user
  return *table;
}

struct StockObjects {
  std::shared_ptr<Bitmap> bitmap;
  std::shared_ptr<Pen> blackPen;
  std::shared_ptr<Brush> whiteBrush;
};

const StockObjects& Stock() {
  static const StockObjects* stock = [] {
    auto* s = new StockObjects;
    s->bitmap = std::make_shared<Bitmap>(MakePixelBuffer(1, 1, 0x000000), true);
    s->blackPen = std::make_shared<Pen>(1, 0x000000);
    s->whiteBrush = std::make_shared<Brush>(0xFFFFFF);
    RegisterObject(s->bitmap);
    RegisterObject(s->blackPen);
    RegisterObject(s->whiteBrush);
    return s;
  }();
  return *stock;
}

bool IsStock(const GdiObject* object) {
  // Called with the table locked: the stock objects exist by then.
  const StockObjects& s = Stock();
  return object == s.bitmap.get() || object == s.blackPen.get() || object == s.whiteBrush.get();
}

// COLOR_WINDOW: the class brush of the control's window.
constexpr Pixel kWindowPixel = 0xFFFFFF;

// Clips the block copy of w x h pixels from (sx, sy) in a source of sw x sh to
// (x, y) in a destination of dw x dh, so that both rectangles lie inside their
// buffers. In 64 bits: no sum of 32-bit coordinates can overflow. False when
// nothing is left.
struct CopyRect {
  int64_t x, y, w, h, sx, sy;
};

bool ClipCopy(CopyRect* r, int64_t sw, int64_t sh, int64_t dw, int64_t dh) {
  auto clip_axis = [](int64_t* d, int64_t* s, int64_t* len, int64_t slimit, int64_t dlimit) {
    int64_t shift = std::max<int64_t>({0, -*s, -*d});
    *d += shift;
    *s += shift;
    *len -= shift;
    *len = std::min({*len, slimit - *s, dlimit - *d});
    return *len > 0;
  };
  return r->w > 0 && r->h > 0 && clip_axis(&r->x, &r->sx, &r->w, sw, dw) && clip_axis(&r->y, &r->sy, &r->h, sh, dh);
}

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

}  // namespace

std::shared_ptr<PixelBuffer> MakePixelBuffer(int32_t w, int32_t h, Pixel fill) {
  // 2^28 pixels (1 GiB) is far beyond any control; refusing it keeps a bad
  // size from taking the process down.
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > (int64_t{1} << 28)) return nullptr;
  try {
    return std::make_shared<PixelBuffer>(w, h, fill);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const void* RegisterObject(std::shared_ptr<GdiObject> object) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  const void* key = reinterpret_cast<const void*>(table.next);
  table.next += 16;
  object->handle = key;
  table.objects.emplace(key, std::move(object));
  return key;
}

std::shared_ptr<GdiObject> Unregister(const void* handle) {
  if (handle == nullptr) return nullptr;
  Stock();  // made before the table is locked: making it registers objects
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(handle);
  if (it == table.objects.end() || IsStock(it->second.get())) return nullptr;
  std::shared_ptr<GdiObject> object = std::move(it->second);
  table.objects.erase(it);
  return object;
}

std::shared_ptr<GdiObject> FindObject(const void* handle) {
  if (handle == nullptr) return nullptr;
  HandleTable& table = Table();
  std::shared_lock lock(table.mutex);
  auto it = table.objects.find(handle);
  return it == table.objects.end() ? nullptr : it->second;
}

bool ReadDcState(Dc dc, DcState* state, unsigned needs) {
  std::shared_ptr<DeviceContext> context = Find<DeviceContext>(dc);
  if (!context) return false;
  std::lock_guard lock(context->mutex);
  const std::shared_ptr<PixelBuffer>* pixels = nullptr;
  bool writable = true;
  switch (context->type) {
    case DeviceContext::Type::kMemory:
      pixels = &context->bitmap->buffer;
      writable = !context->bitmap->stock;
      break;
    case DeviceContext::Type::kWindow:
      pixels = &context->windowPixels;
      break;
    case DeviceContext::Type::kScreen:
      break;
  }
  if (pixels != nullptr && (needs & kNeedSource)) state->source = *pixels;
  if (pixels != nullptr && writable && (needs & kNeedTarget)) state->target = *pixels;
  if (needs & kNeedPenAndBrush) {
    state->pen = context->pen;
    state->brush = context->brush;
  }
  state->bkColor = context->bkColor;
  return true;
}

}  // namespace raster

using raster::BufferLock;
using raster::DcState;
using raster::Find;
using raster::Pixel;
using raster::PixelBuffer;

namespace {

std::shared_ptr<DeviceContext> NewContext(DeviceContext::Type type, const Window* window) {
  const raster::StockObjects& stock = raster::Stock();
  auto context = std::make_shared<DeviceContext>(type);
  context->window = window;
  context->bitmap = stock.bitmap;
  context->pen = stock.blackPen;
  context->brush = stock.whiteBrush;
  return context;
}

// SelectObject for one kind of object: swaps `slot` under the context's lock.
template <typename T>
T* SelectInto(Dc dc, T* handle, std::shared_ptr<T> DeviceContext::*slot) {
  std::shared_ptr<DeviceContext> context = Find<DeviceContext>(dc);
  std::shared_ptr<T> object = Find<T>(handle);
  if (!context || !object) return nullptr;
  std::lock_guard lock(context->mutex);
  std::shared_ptr<T> previous = std::exchange(context.get()->*slot, std::move(object));
  return raster::HandleOf(previous);
}

// Guards which context each bitmap is selected into. Selecting and deleting
// bitmaps is rare next to drawing, so one mutex for all of them is enough.
std::mutex& SelectionMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// With the selection mutex held: `bitmap` leaves its context, and goes if it
// was deleted meanwhile.
void ReleaseSelection(const std::shared_ptr<Bitmap>& bitmap) {
  if (!bitmap || bitmap->stock) return;
  bitmap->owner = nullptr;
  if (bitmap->deleted) raster::Unregister(bitmap->handle);
}

}  // namespace

Dc GetDc(Window* window) {
  if (window == nullptr) return raster::Register(NewContext(DeviceContext::Type::kScreen, nullptr));
  std::shared_ptr<Window> surface = Find<Window>(window);
  if (!surface) return nullptr;
  auto context = NewContext(DeviceContext::Type::kWindow, window);
  {
    std::lock_guard lock(surface->mutex);
    context->windowPixels = surface->buffer;
  }
  return raster::Register(std::move(context));
}

void ReleaseDc(Window* window, Dc dc) {
  std::shared_ptr<DeviceContext> context = Find<DeviceContext>(dc);
  if (!context || context->type == DeviceContext::Type::kMemory || context->window != window) return;
  raster::Unregister(dc);
}

Dc CreateCompatibleDc(Dc reference) {
  if (reference != nullptr && !Find<DeviceContext>(reference)) return nullptr;
  return raster::Register(NewContext(DeviceContext::Type::kMemory, nullptr));
}

void DeleteDc(Dc dc) {
  // The selected objects stay (the context held only shared references);
  // its bitmap is free to be selected elsewhere.
  std::shared_ptr<GdiObject> object = raster::Unregister(dc);
  if (!object || object->kind != DeviceContext::kKind) return;
  auto context = std::static_pointer_cast<DeviceContext>(object);
  std::lock_guard selection(SelectionMutex());
  std::lock_guard lock(context->mutex);
  ReleaseSelection(context->bitmap);
}

Bitmap* CreateCompatibleBitmap(Dc reference, int32_t w, int32_t h) {
  if (reference != nullptr && !Find<DeviceContext>(reference)) return nullptr;
  // Undefined contents on Windows; black here, so results never depend on
  // stale memory.
  std::shared_ptr<PixelBuffer> buffer = raster::MakePixelBuffer(w, h, 0x000000);
  if (!buffer) return nullptr;
  return raster::Register(std::make_shared<Bitmap>(std::move(buffer), false));
}

Bitmap* SelectBitmap(Dc dc, Bitmap* bitmap) {
  std::shared_ptr<DeviceContext> context = Find<DeviceContext>(dc);
  std::shared_ptr<Bitmap> object = Find<Bitmap>(bitmap);
  if (!context || !object || context->type != DeviceContext::Type::kMemory) return nullptr;
  std::lock_guard selection(SelectionMutex());
  if (!object->stock && object->owner != nullptr && object->owner != context.get()) return nullptr;
  std::lock_guard lock(context->mutex);
  if (!object->stock) object->owner = context.get();
  std::shared_ptr<Bitmap> previous = std::exchange(context->bitmap, object);
  if (previous != object) ReleaseSelection(previous);
  return raster::HandleOf(previous);
}
Pen* SelectPen(Dc dc, Pen* pen) { return SelectInto(dc, pen, &DeviceContext::pen); }
Brush* SelectBrush(Dc dc, Brush* brush) { return SelectInto(dc, brush, &DeviceContext::brush); }

// Stock objects are never deleted. A bitmap still selected goes when it is
// deselected, as on Windows; a pen or brush goes at once (a context that
// has it selected keeps drawing with it until it selects another).
void DeleteBitmap(Bitmap* bitmap) {
  std::shared_ptr<Bitmap> object = Find<Bitmap>(bitmap);
  if (!object || object->stock) return;
  std::lock_guard selection(SelectionMutex());
  if (object->owner != nullptr) {
    object->deleted = true;
  } else {
    raster::Unregister(bitmap);
  }
}
void DeletePen(Pen* pen) {
  if (Find<Pen>(pen)) raster::Unregister(pen);
}
void DeleteBrush(Brush* brush) {
  if (Find<Brush>(brush)) raster::Unregister(brush);
}

Size BitmapSize(const Bitmap* bitmap) {
  std::shared_ptr<Bitmap> object = Find<Bitmap>(bitmap);
  if (!object) return {0, 0};
  return {object->buffer->width, object->buffer->height};
}

bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy) {
  DcState to;
  DcState from;
  if (!raster::ReadDcState(dst, &to, raster::kNeedTarget) || !raster::ReadDcState(src, &from, raster::kNeedSource)) {
    return false;
  }
  if (!to.target || !from.source) return true;
  PixelBuffer& d = *to.target;
  PixelBuffer& s = *from.source;
  raster::CopyRect r{x, y, w, h, sx, sy};
  if (!raster::ClipCopy(&r, s.width, s.height, d.width, d.height)) return true;
  BufferLock lock(&d, &s);
  // Row by row: a frame copies many columns a few pixels wide, for which a
  // short loop beats a library call per row. Within one bitmap the rows may
  // overlap: memmove, running away from the destination so each row is read
  // before it is overwritten.
  const int64_t width = r.w;
  if (&d != &s) {
    // Pointers and strides are taken out first: the pixel stores could
    // otherwise alias the buffers' sizes and force reloads every row.
    const Pixel* from = s.Row(static_cast<int32_t>(r.sy)) + r.sx;
    Pixel* to = d.Row(static_cast<int32_t>(r.y)) + r.x;
    const ptrdiff_t fromStride = s.width;
    const ptrdiff_t toStride = d.width;
    for (int64_t row = 0; row < r.h; ++row, from += fromStride, to += toStride) {
      if (width <= 8) {
        for (int64_t i = 0; i < width; ++i) to[i] = from[i];
      } else {
        std::memcpy(to, from, static_cast<size_t>(width) * sizeof(Pixel));
      }
    }
    return true;
  }
  const bool upward = r.y > r.sy;
  for (int64_t i = 0; i < r.h; ++i) {
    int64_t row = upward ? r.h - 1 - i : i;
    std::memmove(d.Row(static_cast<int32_t>(r.y + row)) + r.x, s.Row(static_cast<int32_t>(r.sy + row)) + r.sx,
                 static_cast<size_t>(width) * sizeof(Pixel));
  }
  return true;
}

bool StretchBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh) {
  // Only copies without scaling, upright or mirrored top to bottom, are
  // offered; any other form is refused rather than drawn approximately.
  if (sw != w || (sh != h && sh != -h)) return false;
  if (sh == h) return BitBlt(dst, x, y, w, h, src, sx, sy);
  DcState to;
  DcState from;
  if (!raster::ReadDcState(dst, &to, raster::kNeedTarget) || !raster::ReadDcState(src, &from, raster::kNeedSource)) {
    return false;
  }
  if (!to.target || !from.source || w <= 0 || h <= 0) return true;
  PixelBuffer& d = *to.target;
  PixelBuffer& s = *from.source;
  // Columns clip as in a block copy; each row r maps source row sy - r to
  // destination row y + r and is skipped when either lies outside.
  raster::CopyRect cols{x, 0, w, 1, sx, 0};
  if (!raster::ClipCopy(&cols, s.width, 1, d.width, 1)) return true;
  BufferLock lock(&d, &s);
  std::vector<Pixel> copy;
  if (&d == &s) copy = s.pixels;  // a mirror within one bitmap reads the rows as they were
  const Pixel* source = &d == &s ? copy.data() : s.pixels.data();
  const size_t bytes = static_cast<size_t>(cols.w) * sizeof(Pixel);
  for (int64_t r = 0; r < h; ++r) {
    int64_t dy = int64_t{y} + r;
    int64_t syr = int64_t{sy} - r;
    if (dy < 0 || dy >= d.height || syr < 0 || syr >= s.height) continue;
    std::memcpy(d.Row(static_cast<int32_t>(dy)) + cols.x, source + syr * s.width + cols.sx, bytes);
  }
  return true;
}

COLORREF SetBkColor(Dc dc, COLORREF color) {
  std::shared_ptr<DeviceContext> context = Find<DeviceContext>(dc);
  if (!context) return 0xFFFFFFFF;  // CLR_INVALID
  std::lock_guard lock(context->mutex);
  return std::exchange(context->bkColor, color);
}

void SetBkModeOpaque(Dc dc) {
  std::shared_ptr<DeviceContext> context = Find<DeviceContext>(dc);
  if (!context) return;
  std::lock_guard lock(context->mutex);
  context->bkOpaque = true;
}

bool FillOpaque(Dc dc, const RECT& rect) {
  DcState state;
  if (!raster::ReadDcState(dc, &state, raster::kNeedTarget)) return false;
  if (!state.target) return true;
  PixelBuffer& d = *state.target;
  // Ordered here too, as ExtTextOut does, so a reversed rectangle fills the
  // same pixels as the ordered one.
  int32_t left = std::max(std::min(rect.left, rect.right), 0);
  int32_t right = std::min(std::max(rect.left, rect.right), d.width);
  int32_t top = std::max(std::min(rect.top, rect.bottom), 0);
  int32_t bottom = std::min(std::max(rect.top, rect.bottom), d.height);
  if (left >= right || top >= bottom) return true;
  const Pixel pixel = raster::PixelFromColorref(state.bkColor);
  BufferLock lock(&d);
  for (int32_t row = top; row < bottom; ++row) std::fill(d.Row(row) + left, d.Row(row) + right, pixel);
  return true;
}

Pen* CreateSolidPen(int32_t width, COLORREF color) {
  // A negative width is taken as its magnitude, as CreatePen does.
  int32_t magnitude = width == INT32_MIN ? INT32_MAX : (width < 0 ? -width : width);
  return raster::Register(std::make_shared<Pen>(magnitude, raster::PixelFromColorref(color)));
}

Brush* CreateSolidBrush(COLORREF color) {
  return raster::Register(std::make_shared<Brush>(raster::PixelFromColorref(color)));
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
      if (index >= raster::kSystemColors.size()) return false;
      *rgb = raster::kSystemColors[index];
      return true;
    }
    default:
      // Palette forms (0x01, 0x02) need a palette, which no caller gives.
      return false;
  }
}

const uint32_t* BitmapPixels(const Bitmap* bitmap) {
  std::shared_ptr<Bitmap> object = Find<Bitmap>(bitmap);
  return object ? object->buffer->pixels.data() : nullptr;
}

uint32_t* BitmapPixels(Bitmap* bitmap) {
  std::shared_ptr<Bitmap> object = Find<Bitmap>(bitmap);
  return object && !object->stock ? object->buffer->pixels.data() : nullptr;
}

Bitmap* SelectedBitmap(Dc dc) {
  std::shared_ptr<DeviceContext> context = Find<DeviceContext>(dc);
  if (!context || context->type != DeviceContext::Type::kMemory) return nullptr;
  std::lock_guard lock(context->mutex);
  return raster::HandleOf(context->bitmap);
}

Window* CreateWindowSurface(int32_t width, int32_t height) {
  auto window = std::make_shared<Window>();
  window->buffer = raster::MakePixelBuffer(width, height, raster::kWindowPixel);
  return raster::Register(std::move(window));
}

void DestroyWindowSurface(Window* window) {
  if (Find<Window>(window)) raster::Unregister(window);
}

void ResizeWindowSurface(Window* window, int32_t width, int32_t height) {
  std::shared_ptr<Window> surface = Find<Window>(window);
  if (!surface) return;
  std::shared_ptr<PixelBuffer> grown = raster::MakePixelBuffer(width, height, raster::kWindowPixel);
  std::lock_guard lock(surface->mutex);
  if (grown && surface->buffer) {
    PixelBuffer& old = *surface->buffer;
    BufferLock pixels(&old);
    int32_t w = std::min(old.width, width);
    for (int32_t row = 0; row < std::min(old.height, height); ++row) {
      std::memcpy(grown->Row(row), old.Row(row), static_cast<size_t>(w) * sizeof(Pixel));
    }
  }
  // Contexts taken before keep the old buffer alive until they are released.
  surface->buffer = std::move(grown);
}

Size WindowSurfaceSize(const Window* window) {
  std::shared_ptr<Window> surface = Find<Window>(window);
  if (!surface) return {0, 0};
  std::lock_guard lock(surface->mutex);
  if (!surface->buffer) return {0, 0};
  return {surface->buffer->width, surface->buffer->height};
}

Size ReadWindowPixels(const Window* window, std::vector<uint32_t>* out) {
  if (out == nullptr) return {0, 0};
  out->clear();
  std::shared_ptr<Window> surface = Find<Window>(window);
  if (!surface) return {0, 0};
  std::shared_ptr<PixelBuffer> buffer;
  {
    std::lock_guard lock(surface->mutex);
    buffer = surface->buffer;
  }
  if (!buffer) return {0, 0};
  BufferLock lock(buffer.get());
  out->assign(buffer->pixels.begin(), buffer->pixels.end());
  return {buffer->width, buffer->height};
}

void ReadWindowPixels(const Window* window, uint32_t* out) {
  std::shared_ptr<Window> surface = Find<Window>(window);
  if (!surface || out == nullptr) return;
  std::shared_ptr<PixelBuffer> buffer;
  {
    std::lock_guard lock(surface->mutex);
    buffer = surface->buffer;
  }
  if (!buffer) return;
  BufferLock lock(buffer.get());
  std::copy(buffer->pixels.begin(), buffer->pixels.end(), out);
}

}  // namespace vumara::gfx
