// The portable raster: device contexts, bitmaps, block copies, the opaque fill,
// colour translation and window surfaces. Lines and polygons are in
// raster_lines.cpp, PNG files in png.cpp.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/portable/raster.h"
#include "platform/portable/raster_objects.h"

namespace vumara::gfx {
namespace raster {
namespace {

// Handle values, in the width of a pointer: bit 0 set, the kind in the next
// three bits, then the entry's index, and above it the entry's generation
// (how many objects it held before, modulo what the bits hold). Objects of
// ours are aligned, so no pointer to memory, whatever its value, is a handle.
// Freed entries are reused the oldest first, and only while more than
// kReuseDelay of them wait (or the table is full), so a value comes back
// only once its entry has held 2^kGenerationBits more objects, which takes
// at least 2^kGenerationBits * kReuseDelay objects made: never in practice
// with 64-bit pointers (2^40 generations), 2^14 * 256, 4 million, with
// 32-bit ones (WebAssembly). No entry is retired, and the table holds at most
// kReuseDelay + 1 entries beyond the objects alive.
constexpr unsigned kTagBits = 1;
constexpr unsigned kKindBits = 3;
constexpr unsigned kIndexBits = sizeof(uintptr_t) == 8 ? 20 : 14;
constexpr unsigned kGenerationBits = sizeof(uintptr_t) * 8 - kTagBits - kKindBits - kIndexBits;
constexpr uint32_t kMaxEntries = uint32_t{1} << kIndexBits;
constexpr size_t kReuseDelay = 256;
static_assert(kGenerationBits >= 14, "a pointer of at least 32 bits");
static_assert(static_cast<unsigned>(ObjectKind::kWindow) < (1u << kKindBits));
static_assert(kReuseDelay < kMaxEntries);

uintptr_t HandleValue(ObjectKind kind, uint32_t index, uint64_t generation) {
  return (static_cast<uintptr_t>(generation) << (kTagBits + kKindBits + kIndexBits)) |
         (uintptr_t{index} << (kTagBits + kKindBits)) | (uintptr_t{static_cast<unsigned>(kind)} << kTagBits) | 1u;
}

struct Entry {
  std::shared_ptr<GdiObject> object;  // null while free
  uint64_t generation = 0;            // below 2^kGenerationBits
  bool permanent = false;             // a stock object, never deleted
};

struct StockObjects {
  std::shared_ptr<Bitmap> bitmap;
  std::shared_ptr<Pen> blackPen;
  std::shared_ptr<Brush> whiteBrush;
};

// The table's lock. Nearly always free (a control draws from one thread at a
// time), when taking and giving it back cost one atomic operation each, done
// inline; a waiter sleeps until it is given back.
class Lock {
 public:
  void lock() {
    while (held_.test_and_set(std::memory_order_acquire)) held_.wait(true, std::memory_order_relaxed);
  }
  void unlock() {
    held_.clear(std::memory_order_release);
    held_.notify_one();
  }

 private:
  std::atomic_flag held_;
};

struct Table {
  Lock lock;
  // Counts the reads in place that have ended, for a call waiting to draw
  // into a buffer being read; changed with the lock held.
  std::atomic<uint32_t> readsEnded{0};
  // Counts the times a buffer's last waiting drawer was done waiting, for a
  // read waiting to begin; changed with the lock held.
  std::atomic<uint32_t> drawersDone{0};
  std::vector<Entry> entries;
  std::deque<uint32_t> free;  // the oldest first
  StockObjects stock;

  const void* Add(std::shared_ptr<GdiObject> object, bool permanent) {
    uint32_t index;
    if (free.size() > kReuseDelay || (!free.empty() && entries.size() == kMaxEntries)) {
      index = free.front();
      free.pop_front();
    } else {
      if (entries.size() == kMaxEntries) return nullptr;
      entries.emplace_back();
      index = static_cast<uint32_t>(entries.size() - 1);
    }
    Entry& entry = entries[index];
    entry.permanent = permanent;
    object->handle = reinterpret_cast<const void*>(HandleValue(object->kind, index, entry.generation));
    entry.object = std::move(object);
    return entry.object->handle;
  }
};

// Never destroyed: it outlives every static user. The stock objects are
// made with it, before any call can take its lock.
Table& TheTable() {
  static Table* table = [] {
    auto* t = new Table;
    t->stock.bitmap = std::make_shared<Bitmap>(MakePixelBuffer(1, 1, 0x000000), true);
    t->stock.blackPen = std::make_shared<Pen>(1, 0x000000);
    t->stock.whiteBrush = std::make_shared<Brush>(0xFFFFFF);
    t->Add(t->stock.bitmap, true);
    t->Add(t->stock.blackPen, true);
    t->Add(t->stock.whiteBrush, true);
    return t;
  }();
  return *table;
}

// The entry a handle's value names, with its object; null when it names none.
Entry* EntryOf(const void* handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  const uintptr_t index = (value >> (kTagBits + kKindBits)) & (kMaxEntries - 1);
  std::vector<Entry>& entries = TheTable().entries;
  if ((value & 1u) == 0 || index >= entries.size()) return nullptr;
  Entry& entry = entries[index];
  if (entry.object == nullptr || entry.object->handle != handle) return nullptr;
  return &entry;
}

const StockObjects& Stock() { return TheTable().stock; }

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

TableLock::TableLock() { TheTable().lock.lock(); }
TableLock::~TableLock() { TheTable().lock.unlock(); }

bool TableLock::WaitWhileRead(PixelBuffer* target) {
  if (target == nullptr || target->readers == 0) return false;
  Table& table = TheTable();
  // Counted as waiting, so that no read of the buffer begins meanwhile, and
  // kept alive for the count, which a resize of its window would not wait
  // for.
  const std::shared_ptr<PixelBuffer> waiting = target->shared_from_this();
  ++waiting->drawersWaiting;
  // Read with the lock held: a read can only end after the lock is given
  // up, so the count changes from this value and the wait cannot miss it.
  const uint32_t ended = table.readsEnded.load(std::memory_order_relaxed);
  table.lock.unlock();
  table.readsEnded.wait(ended, std::memory_order_relaxed);
  table.lock.lock();
  // The caller still holds the lock, and waits again here if reads remain
  // before any read can begin.
  if (--waiting->drawersWaiting == 0) {
    table.drawersDone.fetch_add(1, std::memory_order_relaxed);
    table.drawersDone.notify_all();
  }
  return true;
}

bool TableLock::WaitWhileDrawingWaits(const PixelBuffer& buffer) {
  if (buffer.drawersWaiting == 0) return false;
  Table& table = TheTable();
  // As above: the count can only change once the lock is given up.
  const uint32_t done = table.drawersDone.load(std::memory_order_relaxed);
  table.lock.unlock();
  table.drawersDone.wait(done, std::memory_order_relaxed);
  table.lock.lock();
  return true;
}

namespace {

// A read of a window's pixels in place, from its start to its end: the
// buffer is kept alive and counted as read, and the lock is free meanwhile.
class PixelRead {
 public:
  // With the lock held.
  explicit PixelRead(std::shared_ptr<PixelBuffer> buffer) : buffer_(std::move(buffer)) { ++buffer_->readers; }
  ~PixelRead() {
    Table& table = TheTable();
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

GdiObject* Find(const void* handle, ObjectKind kind) {
  if (handle == nullptr) return nullptr;
  Entry* entry = EntryOf(handle);
  if (entry == nullptr || entry->object->kind != kind) return nullptr;
  return entry->object.get();
}

std::shared_ptr<GdiObject> ShareObject(const GdiObject* object) {
  Entry* entry = object == nullptr ? nullptr : EntryOf(object->handle);
  return entry == nullptr ? nullptr : entry->object;
}

std::shared_ptr<GdiObject> Remove(const GdiObject* object) {
  Entry* entry = object == nullptr ? nullptr : EntryOf(object->handle);
  if (entry == nullptr || entry->permanent) return nullptr;
  Table& table = TheTable();
  std::shared_ptr<GdiObject> taken = std::move(entry->object);
  entry->object = nullptr;
  entry->generation = (entry->generation + 1) & ((uint64_t{1} << kGenerationBits) - 1);
  table.free.push_back(static_cast<uint32_t>(entry - table.entries.data()));
  return taken;
}

const void* RegisterObject(std::shared_ptr<GdiObject> object) {
  try {
    return TheTable().Add(std::move(object), false);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace raster

using raster::Find;
using raster::Pixel;
using raster::PixelBuffer;
using raster::TableLock;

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

// SelectObject for one kind of object: swaps `slot` of the context.
template <typename T>
T* SelectInto(Dc dc, T* handle, std::shared_ptr<T> DeviceContext::*slot) {
  const TableLock lock;
  DeviceContext* context = Find<DeviceContext>(dc);
  T* object = Find<T>(handle);
  if (context == nullptr || object == nullptr) return nullptr;
  std::shared_ptr<T> previous = std::exchange(context->*slot, raster::Share(object));
  return raster::HandleOf(previous);
}

// With the lock held: `bitmap` leaves its context, and goes if it was
// deleted meanwhile.
void ReleaseSelection(Bitmap* bitmap) {
  if (bitmap->stock) return;
  bitmap->owner = nullptr;
  if (bitmap->deleted) raster::Remove(bitmap);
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
  // Whole rows of two bitmaps of one width (a frame copied to its window)
  // are one block of memory.
  if (fromStride == w && toStride == w) return static_cast<void>(std::memcpy(to, from, bytes * static_cast<size_t>(h)));
  for (int64_t row = 0; row < h; ++row, from += fromStride, to += toStride) std::memcpy(to, from, bytes);
}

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

}  // namespace

Dc GetDc(Window* window) {
  if (window == nullptr) {
    auto context = NewContext(DeviceContext::Type::kScreen, nullptr);
    const TableLock lock;
    return raster::Register(std::move(context));
  }
  auto context = NewContext(DeviceContext::Type::kWindow, window);
  const TableLock lock;
  const Window* surface = Find<Window>(window);
  if (surface == nullptr) return nullptr;
  context->windowPixels = surface->buffer;
  return raster::Register(std::move(context));
}

void ReleaseDc(Window* window, Dc dc) {
  std::shared_ptr<DeviceContext> gone;  // destroyed after the lock
  const TableLock lock;
  const DeviceContext* context = Find<DeviceContext>(dc);
  if (context == nullptr || context->type == DeviceContext::Type::kMemory || context->window != window) return;
  gone = raster::Remove(context);
}

Dc CreateCompatibleDc(Dc reference) {
  auto context = NewContext(DeviceContext::Type::kMemory, nullptr);
  const TableLock lock;
  if (reference != nullptr && Find<DeviceContext>(reference) == nullptr) return nullptr;
  return raster::Register(std::move(context));
}

void DeleteDc(Dc dc) {
  // The selected objects stay (the context held only references); its
  // bitmap is free to be selected elsewhere.
  std::shared_ptr<DeviceContext> gone;
  const TableLock lock;
  const DeviceContext* context = Find<DeviceContext>(dc);
  if (context == nullptr) return;
  gone = raster::Remove(context);
  if (gone) ReleaseSelection(gone->bitmap);
}

Bitmap* CreateCompatibleBitmap(Dc reference, int32_t w, int32_t h) {
  {
    const TableLock lock;
    if (reference != nullptr && Find<DeviceContext>(reference) == nullptr) return nullptr;
  }
  // Undefined contents on Windows; black here, so results never depend on
  // stale memory. Made outside the lock: a large bitmap takes a while.
  std::shared_ptr<PixelBuffer> buffer = raster::MakePixelBuffer(w, h, 0x000000);
  if (!buffer) return nullptr;
  auto bitmap = std::make_shared<Bitmap>(std::move(buffer), false);
  const TableLock lock;
  return raster::Register(std::move(bitmap));
}

Bitmap* SelectBitmap(Dc dc, Bitmap* bitmap) {
  const TableLock lock;
  DeviceContext* context = Find<DeviceContext>(dc);
  Bitmap* object = Find<Bitmap>(bitmap);
  if (context == nullptr || context->type != DeviceContext::Type::kMemory || object == nullptr) return nullptr;
  Bitmap* previous = context->bitmap;
  if (!object->stock) {
    if (object->owner != nullptr && object->owner != context) return nullptr;
    object->owner = context;
  }
  if (object == previous) return bitmap;
  // Selected, the bitmap stays in the table until it is deselected: the
  // context needs no counted reference to it.
  context->bitmap = object;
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
  std::shared_ptr<Bitmap> gone;  // its pixels are freed after the lock
  const TableLock lock;
  Bitmap* object = Find<Bitmap>(bitmap);
  if (object == nullptr || object->stock) return;
  if (object->owner != nullptr) {
    object->deleted = true;
  } else {
    gone = raster::Remove(object);
  }
}
void DeletePen(Pen* pen) {
  std::shared_ptr<Pen> gone;
  const TableLock lock;
  gone = raster::Remove(Find<Pen>(pen));
}
void DeleteBrush(Brush* brush) {
  std::shared_ptr<Brush> gone;
  const TableLock lock;
  gone = raster::Remove(Find<Brush>(brush));
}

Size BitmapSize(const Bitmap* bitmap) {
  const TableLock lock;
  const Bitmap* object = Find<Bitmap>(bitmap);
  if (object == nullptr) return {0, 0};
  return {object->buffer->width, object->buffer->height};
}

namespace {

// With the lock held: the pixels a copy from src to dst writes and reads
// (either null when that context takes or gives none); false when either
// handle names no context.
bool FindCopy(Dc dst, Dc src, PixelBuffer** target, const PixelBuffer** source) {
  const DeviceContext* to = Find<DeviceContext>(dst);
  const DeviceContext* from = Find<DeviceContext>(src);
  if (to == nullptr || from == nullptr) return false;
  *target = raster::DrawTarget(*to);
  *source = raster::CopySource(*from);
  return true;
}

// With the lock held: a clipped copy within one bitmap, whose rows may
// overlap: memmove, running away from the destination so each row is read
// before it is overwritten.
[[gnu::noinline]] void MoveWithin(PixelBuffer& d, const raster::CopyRect& r) {
  const bool upward = r.y > r.sy;
  for (int64_t i = 0; i < r.h; ++i) {
    int64_t row = upward ? r.h - 1 - i : i;
    std::memmove(d.Row(static_cast<int32_t>(r.y + row)) + r.x, d.Row(static_cast<int32_t>(r.sy + row)) + r.sx,
                 static_cast<size_t>(r.w) * sizeof(Pixel));
  }
}

// With the lock held: one clipped block copy between two buffers (the same
// one or two). Inline: a bar frame makes hundreds of these a few rows each.
inline void CopyBlock(PixelBuffer& d, const PixelBuffer& s, raster::CopyRect r) {
  if (!raster::ClipCopy(&r, s.width, s.height, d.width, d.height)) return;
  if (&d == &s) return MoveWithin(d, r);
  const Pixel* from = s.pixels.data() + r.sy * s.width + r.sx;
  Pixel* to = d.pixels.data() + r.y * d.width + r.x;
  CopyRows(from, s.width, to, d.width, r.w, r.h);
}

}  // namespace

bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy) {
  TableLock lock;
  PixelBuffer* target = nullptr;
  const PixelBuffer* source = nullptr;
  do {
    if (!FindCopy(dst, src, &target, &source)) return false;
  } while (lock.WaitWhileRead(target));
  if (target == nullptr || source == nullptr) return true;
  CopyBlock(*target, *source, raster::CopyRect{x, y, w, h, sx, sy});
  return true;
}

namespace {

// A source of a list's copies, looked up once for the whole list: a source
// that gives no pixels (a screen context) is an empty one, which every copy
// clips away.
struct ListSource {
  const Pixel* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool isTarget = false;  // copies within the destination may overlap
};

// The copies of a list into `d`. A copy inside both buffers, as nearly
// every copy of a frame is, is checked with a few integer comparisons; any
// other is clipped in full.
void CopyList(PixelBuffer& d, const ListSource* sources, const BlockCopy* copies, size_t count) {
  Pixel* const target = d.pixels.data();
  const int32_t dw = d.width;
  const int32_t dh = d.height;
  for (size_t k = 0; k < count; ++k) {
    const BlockCopy& c = copies[k];
    const ListSource& s = sources[c.source];
    // In 32 bits, each extent checked positive first: no difference below
    // can overflow, and with every origin at least 0 and every end inside,
    // nothing needs clipping.
    const bool inside = (c.x | c.y | c.sx | c.sy) >= 0 && c.w > 0 && c.h > 0 && c.x <= dw - c.w && c.y <= dh - c.h &&
                        c.sx <= s.width - c.w && c.sy <= s.height - c.h;
    raster::CopyRect r{c.x, c.y, c.w, c.h, c.sx, c.sy};
    if (!inside && !raster::ClipCopy(&r, s.width, s.height, dw, dh)) continue;
    if (s.isTarget) {
      MoveWithin(d, r);
      continue;
    }
    const Pixel* from = s.pixels + r.sy * s.width + r.sx;
    Pixel* to = target + r.y * dw + r.x;
    switch (r.w) {
      case 1:
        CopyColumn<1>(from, s.width, to, dw, r.h);
        break;
      case 2:
        CopyColumn<2>(from, s.width, to, dw, r.h);
        break;
      case 3:
        CopyColumn<3>(from, s.width, to, dw, r.h);
        break;
      case 4:
        CopyColumn<4>(from, s.width, to, dw, r.h);
        break;
      default:
        CopyRows(from, s.width, to, dw, r.w, r.h);
        break;
    }
  }
}

}  // namespace

bool BitBltList(Dc dst, const Dc* sources, size_t sourceCount, const BlockCopy* copies, size_t count) {
  if (sourceCount > kMaxCopySources || (sourceCount > 0 && sources == nullptr) || (count > 0 && copies == nullptr)) {
    return false;
  }
  // The largest index, without a branch per copy: a frame lists hundreds.
  uint32_t largestSource = 0;
  for (size_t k = 0; k < count; ++k) largestSource = std::max(largestSource, copies[k].source);
  if (count > 0 && largestSource >= sourceCount) return false;
  TableLock lock;
  std::array<const PixelBuffer*, kMaxCopySources> from{};
  PixelBuffer* target = nullptr;
  do {
    const DeviceContext* to = Find<DeviceContext>(dst);
    if (to == nullptr) return false;
    for (size_t k = 0; k < sourceCount; ++k) {
      const DeviceContext* context = Find<DeviceContext>(sources[k]);
      if (context == nullptr) return false;
      from[k] = raster::CopySource(*context);
    }
    target = raster::DrawTarget(*to);
  } while (lock.WaitWhileRead(target));
  if (target == nullptr) return true;
  std::array<ListSource, kMaxCopySources> listed{};
  for (size_t k = 0; k < sourceCount; ++k) {
    if (from[k] == nullptr) continue;
    listed[k] = ListSource{from[k]->pixels.data(), from[k]->width, from[k]->height, from[k] == target};
  }
  CopyList(*target, listed.data(), copies, count);
  return true;
}

bool StretchBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh) {
  // Only copies without scaling, upright or mirrored top to bottom, are
  // offered; any other form is refused rather than drawn approximately.
  if (sw != w || (sh != h && sh != -h)) return false;
  if (sh == h) return BitBlt(dst, x, y, w, h, src, sx, sy);
  TableLock lock;
  PixelBuffer* target = nullptr;
  const PixelBuffer* source = nullptr;
  do {
    if (!FindCopy(dst, src, &target, &source)) return false;
  } while (lock.WaitWhileRead(target));
  if (target == nullptr || source == nullptr || w <= 0 || h <= 0) return true;
  PixelBuffer& d = *target;
  const PixelBuffer& s = *source;
  // Columns clip as in a block copy; each row r maps source row sy - r to
  // destination row y + r and is skipped when either lies outside.
  raster::CopyRect cols{x, 0, w, 1, sx, 0};
  if (!raster::ClipCopy(&cols, s.width, 1, d.width, 1)) return true;
  // A mirror within one bitmap reads the rows as they were.
  std::vector<Pixel> copy;
  if (&d == &s) copy.assign(s.pixels.begin(), s.pixels.end());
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
  const TableLock lock;
  DeviceContext* context = Find<DeviceContext>(dc);
  if (context == nullptr) return 0xFFFFFFFF;  // CLR_INVALID
  return std::exchange(context->bkColor, color);
}

void SetBkModeOpaque(Dc dc) {
  const TableLock lock;
  DeviceContext* context = Find<DeviceContext>(dc);
  if (context != nullptr) context->bkOpaque = true;
}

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

Pen* CreateSolidPen(int32_t width, COLORREF color) {
  // A negative width is taken as its magnitude, as CreatePen does.
  int32_t magnitude = width == INT32_MIN ? INT32_MAX : (width < 0 ? -width : width);
  auto pen = std::make_shared<Pen>(magnitude, raster::PixelFromColorref(color));
  const TableLock lock;
  return raster::Register(std::move(pen));
}

Brush* CreateSolidBrush(COLORREF color) {
  auto brush = std::make_shared<Brush>(raster::PixelFromColorref(color));
  const TableLock lock;
  return raster::Register(std::move(brush));
}

// Measured with bench/platform (the calls' cost beyond their pixels) and
// bench/render (the narrow copies of a bar frame against a whole-frame copy;
// a listed copy skips the lock and the look-ups: 400 listed copies of two
// rows cost about what the copy of a 402 x 152 frame does).
BlockCopyCost CopyCost() { return {32, 16, 10}; }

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
  const TableLock lock;
  const Bitmap* object = Find<Bitmap>(bitmap);
  return object != nullptr ? object->buffer->pixels.data() : nullptr;
}

uint32_t* BitmapPixels(Bitmap* bitmap) {
  const TableLock lock;
  Bitmap* object = Find<Bitmap>(bitmap);
  return object != nullptr && !object->stock ? object->buffer->pixels.data() : nullptr;
}

Bitmap* SelectedBitmap(Dc dc) {
  const TableLock lock;
  const DeviceContext* context = Find<DeviceContext>(dc);
  if (context == nullptr || context->type != DeviceContext::Type::kMemory) return nullptr;
  return raster::HandleOf(context->bitmap);
}

Window* CreateWindowSurface(int32_t width, int32_t height) {
  auto window = std::make_shared<Window>();
  window->buffer = raster::MakePixelBuffer(width, height, raster::kWindowPixel);
  const TableLock lock;
  return raster::Register(std::move(window));
}

void DestroyWindowSurface(Window* window) {
  std::shared_ptr<Window> gone;
  const TableLock lock;
  gone = raster::Remove(Find<Window>(window));
}

void ResizeWindowSurface(Window* window, int32_t width, int32_t height) {
  std::shared_ptr<PixelBuffer> grown = raster::MakePixelBuffer(width, height, raster::kWindowPixel);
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
std::optional<raster::PixelRead> BeginRead(const Window* window) {
  TableLock lock;
  const Window* surface = nullptr;
  do {
    surface = Find<Window>(window);
    if (surface == nullptr || !surface->buffer || surface->buffer->pixels.empty()) return std::nullopt;
  } while (lock.WaitWhileDrawingWaits(*surface->buffer));
  return std::optional<raster::PixelRead>(std::in_place, surface->buffer);
}

}  // namespace

// The copies are made outside the lock too: a large window takes a while.
Size ReadWindowPixels(const Window* window, std::vector<uint32_t>* out) {
  if (out == nullptr) return {0, 0};
  out->clear();
  const std::optional<raster::PixelRead> read = BeginRead(window);
  if (!read) return {0, 0};
  const PixelBuffer& buffer = read->buffer();
  out->assign(buffer.pixels.begin(), buffer.pixels.end());
  return {buffer.width, buffer.height};
}

Size ReadWindowPixelsInPlace(const Window* window, const std::function<void(const uint32_t*, Size)>& read) {
  const std::optional<raster::PixelRead> reading = BeginRead(window);
  if (!reading) return {0, 0};
  const PixelBuffer& buffer = reading->buffer();
  const Size size{buffer.width, buffer.height};
  read(buffer.pixels.data(), size);
  return size;
}

void ReadWindowPixels(const Window* window, uint32_t* out) {
  if (out == nullptr) return;
  const std::optional<raster::PixelRead> read = BeginRead(window);
  if (!read) return;
  std::copy(read->buffer().pixels.begin(), read->buffer().pixels.end(), out);
}

}  // namespace vumara::gfx
