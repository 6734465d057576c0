// The portable raster: device contexts, bitmaps, block copies, the opaque fill,
// colour translation and window surfaces. Lines and polygons are in
// raster_lines.cpp, PNG files in png.cpp.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/portable/raster.h"
#include "platform/portable/raster_objects.h"

namespace vumara::gfx {
namespace raster {
namespace {

// Handle values: a tag in the top four bits, the object's kind, the slot's
// generation (how many objects it held before), the slot's index, and four
// zero bits that keep them aligned like pointers. A slot whose generation
// runs out is retired, never reused, so no value is ever given out twice.
constexpr unsigned kIndexShift = 4;
constexpr unsigned kIndexBits = 20;
constexpr unsigned kGenerationShift = kIndexShift + kIndexBits;
constexpr unsigned kGenerationBits = 33;
constexpr unsigned kKindShift = kGenerationShift + kGenerationBits;
constexpr unsigned kKindBits = 3;
constexpr unsigned kTagShift = kKindShift + kKindBits;
static_assert(sizeof(uintptr_t) == 8 && kTagShift == 60, "handles are 64-bit values");
static_assert(static_cast<unsigned>(ObjectKind::kWindow) < (1u << kKindBits));
// User-space addresses are below 2^57 on every 64-bit platform.
constexpr uintptr_t kTag = 0x4;
constexpr uint32_t kSlotCount = uint32_t{1} << kIndexBits;
constexpr uint32_t kChunkBits = 10;
constexpr uint32_t kChunkSize = uint32_t{1} << kChunkBits;
constexpr uint32_t kNoSlot = UINT32_MAX;

uintptr_t HandleValue(ObjectKind kind, uint32_t index, uint64_t generation) {
  return (kTag << kTagShift) | (uintptr_t{static_cast<unsigned>(kind)} << kKindShift) |
         (uintptr_t{generation} << kGenerationShift) | (uintptr_t{index} << kIndexShift);
}

// The slots, made a chunk at a time as they are needed and never freed: a
// lookup reads a chunk's address without any lock. Constant-initialised and
// trivially destroyed, so it serves static users at any time.
constinit std::atomic<Slot*> slotChunks[kSlotCount / kChunkSize] = {};

// Which slots are free; only making and deleting objects take the mutex.
struct FreeSlots {
  std::mutex mutex;
  uint32_t head = kNoSlot;  // the most recently freed: its chunk is warm
  uint32_t made = 0;
};

FreeSlots& Free() {
  static FreeSlots* free = new FreeSlots;  // never destroyed: outlives every static user
  return *free;
}

Slot* SlotAt(uint32_t index) {
  Slot* chunk = slotChunks[index >> kChunkBits].load(std::memory_order_acquire);
  return chunk == nullptr ? nullptr : chunk + (index & (kChunkSize - 1));
}

// The slot a handle of `kind` names, from its value alone; null when the
// value can be no such handle.
Slot* SlotOf(const void* handle, ObjectKind kind) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  constexpr uintptr_t kFixedMask = ~uintptr_t{0} << kKindShift | ((uintptr_t{1} << kIndexShift) - 1);
  const uintptr_t fixed = HandleValue(kind, 0, 0);
  if ((value & kFixedMask) != fixed) return nullptr;
  return SlotAt(static_cast<uint32_t>(value >> kIndexShift) & (kSlotCount - 1));
}

// Whether a slot holds the object of `handle`. Read first without the lock,
// so that a stale handle never takes it: a call holding one slot may look up
// a stale handle of that very slot, and must be refused, not deadlocked.
bool Holds(const Slot* slot, const void* handle) {
  return slot->handle.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(handle);
}

struct StockObjects {
  std::shared_ptr<Bitmap> bitmap;
  std::shared_ptr<Pen> blackPen;
  std::shared_ptr<Brush> whiteBrush;
};

const StockObjects& Stock() {
  static const StockObjects* stock = [] {
    auto* s = new StockObjects;
    s->bitmap = std::make_shared<Bitmap>(MakePixelBuffer(1, 1, 0x000000, false), true);
    s->blackPen = std::make_shared<Pen>(1, 0x000000);
    s->whiteBrush = std::make_shared<Brush>(0xFFFFFF);
    RegisterObject(s->bitmap, true);
    RegisterObject(s->blackPen, true);
    RegisterObject(s->whiteBrush, true);
    return s;
  }();
  return *stock;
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

std::shared_ptr<PixelBuffer> MakePixelBuffer(int32_t w, int32_t h, Pixel fill, bool shared) {
  // 2^28 pixels (1 GiB) is far beyond any control; refusing it keeps a bad
  // size from taking the process down.
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > (int64_t{1} << 28)) return nullptr;
  try {
    return std::make_shared<PixelBuffer>(w, h, fill, shared);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const void* RegisterObject(std::shared_ptr<GdiObject> object, bool permanent) {
  uint32_t index;
  {
    FreeSlots& free = Free();
    std::lock_guard lock(free.mutex);
    if (free.head != kNoSlot) {
      index = free.head;
      free.head = SlotAt(index)->nextFree;
    } else {
      if (free.made == kSlotCount) return nullptr;
      index = free.made;
      std::atomic<Slot*>& chunk = slotChunks[index >> kChunkBits];
      if (chunk.load(std::memory_order_relaxed) == nullptr) {
        Slot* made = new (std::nothrow) Slot[kChunkSize];
        if (made == nullptr) return nullptr;
        chunk.store(made, std::memory_order_release);
      }
      ++free.made;
    }
  }
  // The slot is ours alone to fill, but stale handles of it may be looked up
  // meanwhile: they lock it and compare.
  Slot* slot = SlotAt(index);
  std::lock_guard lock(slot->lock);
  const uintptr_t handle = HandleValue(object->kind, index, slot->generation);
  slot->permanent = permanent;
  object->handle = reinterpret_cast<const void*>(handle);
  slot->object = std::move(object);
  slot->handle.store(handle, std::memory_order_relaxed);
  return reinterpret_cast<const void*>(handle);
}

Slot* LockSlot(const void* handle, ObjectKind kind) {
  Slot* slot = SlotOf(handle, kind);
  if (slot == nullptr) return nullptr;
  // A busy slot is polled, not slept on: the caller may hold a slot of its
  // own, and a handle gone stale may name a slot whose holder waits for that
  // one. Polling gives up as soon as the handle is seen stale.
  while (Holds(slot, handle)) {
    if (slot->lock.try_lock()) {
      if (Holds(slot, handle)) return slot;
      slot->lock.unlock();
      return nullptr;
    }
    std::this_thread::yield();
  }
  return nullptr;
}

std::shared_ptr<GdiObject> TakeOut(Slot* slot) {
  if (slot->permanent) return nullptr;
  const uintptr_t handle = slot->handle.load(std::memory_order_relaxed);
  const auto index = static_cast<uint32_t>(handle >> kIndexShift) & (kSlotCount - 1);
  std::shared_ptr<GdiObject> object = std::move(slot->object);
  slot->handle.store(0, std::memory_order_relaxed);
  if (++slot->generation == (uint64_t{1} << kGenerationBits)) return object;  // retired
  FreeSlots& free = Free();
  std::lock_guard lock(free.mutex);
  slot->nextFree = free.head;
  free.head = index;
  return object;
}

HeldPair::HeldPair(Dc a, Dc b) {
  Slot* sa = SlotOf(a, ObjectKind::kDc);
  Slot* sb = SlotOf(b, ObjectKind::kDc);
  if (sa == nullptr || sb == nullptr || !Holds(sa, a) || !Holds(sb, b)) return;
  if (sa == sb) {
    // Both valid and in one slot: the same context.
    sa->lock.lock();
    if (Holds(sa, a)) first_ = second_ = sa;
    if (first_ == nullptr) sa->lock.unlock();
    return;
  }
  // Slots are never freed, so their addresses order them for good.
  Slot* low = std::less<Slot*>()(sa, sb) ? sa : sb;
  Slot* high = low == sa ? sb : sa;
  low->lock.lock();
  high->lock.lock();
  if (!Holds(sa, a) || !Holds(sb, b)) {
    high->lock.unlock();
    low->lock.unlock();
    return;
  }
  first_ = sa;
  second_ = sb;
}

HeldPair::~HeldPair() {
  if (first_ == nullptr) return;
  first_->lock.unlock();
  if (second_ != first_) second_->lock.unlock();
}

}  // namespace raster

using raster::BufferLock;
using raster::Held;
using raster::Pixel;
using raster::PixelBuffer;

namespace {

std::shared_ptr<DeviceContext> NewContext(DeviceContext::Type type, const Window* window) {
  const raster::StockObjects& stock = raster::Stock();
  auto context = std::make_shared<DeviceContext>(type);
  context->window = window;
  context->bitmap = stock.bitmap.get();
  context->pen = stock.blackPen;
  context->brush = stock.whiteBrush;
  return context;
}

// SelectObject for one kind of object: swaps `slot` with the context held.
template <typename T>
T* SelectInto(Dc dc, T* handle, std::shared_ptr<T> DeviceContext::*slot) {
  Held<DeviceContext> context(dc);
  if (!context) return nullptr;
  std::shared_ptr<T> object;
  {
    Held<T> held(handle);
    if (!held) return nullptr;
    object = held.Share();
  }
  std::shared_ptr<T> previous = std::exchange(context.get()->*slot, std::move(object));
  return raster::HandleOf(previous);
}

// With its context held: `bitmap` leaves the context, and goes if it was
// deleted meanwhile. Contexts are always locked before bitmaps.
void ReleaseSelection(const Bitmap* bitmap) {
  if (bitmap->stock) return;
  Held<Bitmap> held(bitmap->handle);
  if (!held) return;  // cannot happen: a selected bitmap stays registered
  held->owner = nullptr;
  if (held->deleted) held.TakeOut();
}

// Copies h rows of a column W pixels wide between two buffers: a frame's
// bars are columns a few pixels wide, for which a copy of known size is a
// move or two per row where a library call per row costs many times more.
template <int64_t W>
void CopyColumn(const Pixel* from, ptrdiff_t fromStride, Pixel* to, ptrdiff_t toStride, int64_t h) {
  for (int64_t row = 0; row < h; ++row, from += fromStride, to += toStride) {
    std::memcpy(to, from, W * sizeof(Pixel));
  }
}

void CopyRows(const Pixel* from, ptrdiff_t fromStride, Pixel* to, ptrdiff_t toStride, int64_t w, int64_t h) {
  switch (w) {
    case 1:
      return CopyColumn<1>(from, fromStride, to, toStride, h);
    case 2:
      return CopyColumn<2>(from, fromStride, to, toStride, h);
    case 3:
      return CopyColumn<3>(from, fromStride, to, toStride, h);
    case 4:
      return CopyColumn<4>(from, fromStride, to, toStride, h);
    case 5:
      return CopyColumn<5>(from, fromStride, to, toStride, h);
    case 6:
      return CopyColumn<6>(from, fromStride, to, toStride, h);
    case 7:
      return CopyColumn<7>(from, fromStride, to, toStride, h);
    case 8:
      return CopyColumn<8>(from, fromStride, to, toStride, h);
    default:
      break;
  }
  const size_t bytes = static_cast<size_t>(w) * sizeof(Pixel);
  for (int64_t row = 0; row < h; ++row, from += fromStride, to += toStride) std::memcpy(to, from, bytes);
}

}  // namespace

Dc GetDc(Window* window) {
  if (window == nullptr) return raster::Register(NewContext(DeviceContext::Type::kScreen, nullptr));
  auto context = NewContext(DeviceContext::Type::kWindow, window);
  {
    Held<Window> surface(window);
    if (!surface) return nullptr;
    context->windowPixels = surface->buffer;
  }
  return raster::Register(std::move(context));
}

void ReleaseDc(Window* window, Dc dc) {
  Held<DeviceContext> context(dc);
  if (!context || context->type == DeviceContext::Type::kMemory || context->window != window) return;
  context.TakeOut();
}

Dc CreateCompatibleDc(Dc reference) {
  if (reference != nullptr && !Held<DeviceContext>(reference)) return nullptr;
  return raster::Register(NewContext(DeviceContext::Type::kMemory, nullptr));
}

void DeleteDc(Dc dc) {
  // The selected objects stay (the context held only references); its
  // bitmap is free to be selected elsewhere.
  Held<DeviceContext> context(dc);
  if (!context) return;
  std::shared_ptr<DeviceContext> object = context.TakeOut();
  if (object) ReleaseSelection(object->bitmap);
}

Bitmap* CreateCompatibleBitmap(Dc reference, int32_t w, int32_t h) {
  if (reference != nullptr && !Held<DeviceContext>(reference)) return nullptr;
  // Undefined contents on Windows; black here, so results never depend on
  // stale memory.
  std::shared_ptr<PixelBuffer> buffer = raster::MakePixelBuffer(w, h, 0x000000, false);
  if (!buffer) return nullptr;
  return raster::Register(std::make_shared<Bitmap>(std::move(buffer), false));
}

Bitmap* SelectBitmap(Dc dc, Bitmap* bitmap) {
  Held<DeviceContext> context(dc);
  if (!context || context->type != DeviceContext::Type::kMemory) return nullptr;
  Bitmap* previous = context->bitmap;
  {
    Held<Bitmap> object(bitmap);
    if (!object) return nullptr;
    if (!object->stock) {
      if (object->owner != nullptr && object->owner != context.get()) return nullptr;
      object->owner = context.get();
    }
    if (object.get() == previous) return bitmap;
    // Selected, the bitmap stays in the table until it is deselected: the
    // context needs no counted reference to it.
    context->bitmap = object.get();
  }
  Bitmap* handle = raster::HandleOf(previous);  // read first: deselected, a deleted bitmap goes
  ReleaseSelection(previous);
  return handle;
}
Pen* SelectPen(Dc dc, Pen* pen) { return SelectInto(dc, pen, &DeviceContext::pen); }
Brush* SelectBrush(Dc dc, Brush* brush) { return SelectInto(dc, brush, &DeviceContext::brush); }

// Stock objects are never deleted. A bitmap still selected goes when it is
// deselected, as on Windows; a pen or brush goes at once (a context that
// has it selected keeps drawing with it until it selects another).
void DeleteBitmap(Bitmap* bitmap) {
  Held<Bitmap> object(bitmap);
  if (!object || object->stock) return;
  if (object->owner != nullptr) {
    object->deleted = true;
  } else {
    object.TakeOut();
  }
}
void DeletePen(Pen* pen) {
  Held<Pen> object(pen);
  if (object) object.TakeOut();
}
void DeleteBrush(Brush* brush) {
  Held<Brush> object(brush);
  if (object) object.TakeOut();
}

Size BitmapSize(const Bitmap* bitmap) {
  Held<Bitmap> object(bitmap);
  if (!object) return {0, 0};
  return {object->buffer->width, object->buffer->height};
}

bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy) {
  const raster::HeldPair held(dst, src);
  if (!held) return false;
  PixelBuffer* target = raster::DrawTarget(*held.first());
  const PixelBuffer* source = raster::CopySource(*held.second());
  if (target == nullptr || source == nullptr) return true;
  PixelBuffer& d = *target;
  const PixelBuffer& s = *source;
  raster::CopyRect r{x, y, w, h, sx, sy};
  if (!raster::ClipCopy(&r, s.width, s.height, d.width, d.height)) return true;
  BufferLock lock(&d, &s);
  if (&d != &s) {
    CopyRows(s.Row(static_cast<int32_t>(r.sy)) + r.sx, s.width, d.Row(static_cast<int32_t>(r.y)) + r.x, d.width, r.w,
             r.h);
    return true;
  }
  // Within one bitmap the rows may overlap: memmove, running away from the
  // destination so each row is read before it is overwritten.
  const bool upward = r.y > r.sy;
  for (int64_t i = 0; i < r.h; ++i) {
    int64_t row = upward ? r.h - 1 - i : i;
    std::memmove(d.Row(static_cast<int32_t>(r.y + row)) + r.x, s.Row(static_cast<int32_t>(r.sy + row)) + r.sx,
                 static_cast<size_t>(r.w) * sizeof(Pixel));
  }
  return true;
}

bool StretchBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh) {
  // Only copies without scaling, upright or mirrored top to bottom, are
  // offered; any other form is refused rather than drawn approximately.
  if (sw != w || (sh != h && sh != -h)) return false;
  if (sh == h) return BitBlt(dst, x, y, w, h, src, sx, sy);
  const raster::HeldPair held(dst, src);
  if (!held) return false;
  PixelBuffer* target = raster::DrawTarget(*held.first());
  const PixelBuffer* source = raster::CopySource(*held.second());
  if (target == nullptr || source == nullptr || w <= 0 || h <= 0) return true;
  PixelBuffer& d = *target;
  const PixelBuffer& s = *source;
  // Columns clip as in a block copy; each row r maps source row sy - r to
  // destination row y + r and is skipped when either lies outside.
  raster::CopyRect cols{x, 0, w, 1, sx, 0};
  if (!raster::ClipCopy(&cols, s.width, 1, d.width, 1)) return true;
  BufferLock lock(&d, &s);
  std::vector<Pixel> copy;
  if (&d == &s) copy = s.pixels;  // a mirror within one bitmap reads the rows as they were
  const Pixel* from = &d == &s ? copy.data() : s.pixels.data();
  const size_t bytes = static_cast<size_t>(cols.w) * sizeof(Pixel);
  for (int64_t r = 0; r < h; ++r) {
    int64_t dy = int64_t{y} + r;
    int64_t syr = int64_t{sy} - r;
    if (dy < 0 || dy >= d.height || syr < 0 || syr >= s.height) continue;
    std::memcpy(d.Row(static_cast<int32_t>(dy)) + cols.x, from + syr * s.width + cols.sx, bytes);
  }
  return true;
}

COLORREF SetBkColor(Dc dc, COLORREF color) {
  Held<DeviceContext> context(dc);
  if (!context) return 0xFFFFFFFF;  // CLR_INVALID
  return std::exchange(context->bkColor, color);
}

void SetBkModeOpaque(Dc dc) {
  Held<DeviceContext> context(dc);
  if (context) context->bkOpaque = true;
}

bool FillOpaque(Dc dc, const RECT& rect) {
  Held<DeviceContext> context(dc);
  if (!context) return false;
  PixelBuffer* target = raster::DrawTarget(*context);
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
  Held<Bitmap> object(bitmap);
  return object ? object->buffer->pixels.data() : nullptr;
}

uint32_t* BitmapPixels(Bitmap* bitmap) {
  Held<Bitmap> object(bitmap);
  return object && !object->stock ? object->buffer->pixels.data() : nullptr;
}

Bitmap* SelectedBitmap(Dc dc) {
  Held<DeviceContext> context(dc);
  if (!context || context->type != DeviceContext::Type::kMemory) return nullptr;
  return raster::HandleOf(context->bitmap);
}

Window* CreateWindowSurface(int32_t width, int32_t height) {
  auto window = std::make_shared<Window>();
  window->buffer = raster::MakePixelBuffer(width, height, raster::kWindowPixel, true);
  return raster::Register(std::move(window));
}

void DestroyWindowSurface(Window* window) {
  Held<Window> surface(window);
  if (surface) surface.TakeOut();
}

void ResizeWindowSurface(Window* window, int32_t width, int32_t height) {
  Held<Window> surface(window);
  if (!surface) return;
  std::shared_ptr<PixelBuffer> grown = raster::MakePixelBuffer(width, height, raster::kWindowPixel, true);
  if (grown && surface->buffer) {
    const PixelBuffer& old = *surface->buffer;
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
  Held<Window> surface(window);
  if (!surface || !surface->buffer) return {0, 0};
  return {surface->buffer->width, surface->buffer->height};
}

namespace {

// The current surface of a window, kept alive while its pixels are read
// without holding the window (a resize meanwhile makes a new one).
std::shared_ptr<PixelBuffer> CurrentSurface(const Window* window) {
  Held<Window> surface(window);
  return surface ? surface->buffer : nullptr;
}

}  // namespace

Size ReadWindowPixels(const Window* window, std::vector<uint32_t>* out) {
  if (out == nullptr) return {0, 0};
  out->clear();
  std::shared_ptr<PixelBuffer> buffer = CurrentSurface(window);
  if (!buffer) return {0, 0};
  BufferLock lock(buffer.get());
  out->assign(buffer->pixels.begin(), buffer->pixels.end());
  return {buffer->width, buffer->height};
}

Size ReadWindowPixelsInPlace(const Window* window, const std::function<void(const uint32_t*, Size)>& read) {
  std::shared_ptr<PixelBuffer> buffer = CurrentSurface(window);
  if (!buffer || buffer->pixels.empty()) return {0, 0};
  BufferLock lock(buffer.get());
  const Size size{buffer->width, buffer->height};
  read(buffer->pixels.data(), size);
  return size;
}

void ReadWindowPixels(const Window* window, uint32_t* out) {
  if (out == nullptr) return;
  std::shared_ptr<PixelBuffer> buffer = CurrentSurface(window);
  if (!buffer) return;
  BufferLock lock(buffer.get());
  std::copy(buffer->pixels.begin(), buffer->pixels.end(), out);
}

}  // namespace vumara::gfx
