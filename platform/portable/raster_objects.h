// The objects behind the portable raster's handles, and the table that
// validates handles. Private to platform/portable.
//
// Every object is owned by the table, which gives out handles that are not
// its address: a handle names the object's entry and how many objects the
// entry held before this one, so a stale handle does not name a newer object
// (a value comes back only after millions of objects with 32-bit pointers,
// never with 64-bit ones), and a pointer to memory names no entry at all.
//
// One lock guards the table and every object in it, pixels included: each
// call takes it for its whole length (as the system's GDI does with its own
// lock), so no object is deleted or changed by another thread while a call
// uses it. The one exception is a long read of a window's pixels in place
// (ReadWindowPixelsInPlace): the reader counts itself on the buffer and reads
// without the lock, and a call that would draw into a buffer being read
// waits, without the lock, until the read ends; drawing elsewhere goes on.
// Drawing goes first: while a call waits to draw into a buffer, a new read
// of it waits until that call has drawn, so a call waits for at most the
// reads under way when it came, however often readers come. A bitmap is selected into at most one
// context at a time, and a bitmap still selected stays in the table (deleting it takes effect when it is deselected),
// so a context holds it by a plain pointer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/graphics.h"

namespace vumara::gfx {

namespace raster {

// 0x00RRGGBB, the pixel layout of a 32-bit DIB.
using Pixel = uint32_t;

// A long run of one pixel (a row of a background, a polygon's interior).
// Where wide characters are pixel-sized, the C library's wmemset stores
// with the widest registers the processor has. WebAssembly's stores a word
// at a time: there the compiler's loop takes 128-bit stores instead.
#if defined(VUMARA_WASM_SIMD_FILLS)
[[gnu::target("simd128")]] inline void FillRun(Pixel* to, size_t n, Pixel pixel) { std::fill(to, to + n, pixel); }
#else
inline void FillRun(Pixel* to, size_t n, Pixel pixel) {
  if constexpr (sizeof(wchar_t) == sizeof(Pixel)) {
    std::wmemset(reinterpret_cast<wchar_t*>(to), static_cast<wchar_t>(pixel), n);
  } else {
    std::fill(to, to + n, pixel);
  }
}
#endif

inline Pixel PixelFromColorref(COLORREF color) {
  return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

// Pixel memory that starts as zeros without being written: large buffers
// come from the system as fresh pages that are zero already, and writing
// zeros into them first would touch every page once more before the first
// drawing does (calloc knows which memory needs clearing).
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* memory = std::calloc(n, sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  // A new element is left as the memory holds it: zero.
  template <typename U>
  void construct(U*) {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const ZeroedAllocator<U>&) const {
    return true;
  }
};

using PixelStore = std::vector<Pixel, ZeroedAllocator<Pixel>>;

struct PixelBuffer : std::enable_shared_from_this<PixelBuffer> {
  PixelBuffer(int32_t w, int32_t h, Pixel fill) : width(w), height(h), pixels(Area(w, h)) {
    if (fill != 0) std::fill(pixels.begin(), pixels.end(), fill);
  }
  static size_t Area(int32_t w, int32_t h) { return static_cast<size_t>(w) * static_cast<size_t>(h); }
  Pixel* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
  const Pixel* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }

  const int32_t width;
  const int32_t height;
  PixelStore pixels;
  // Readers of the pixels without the lock; changed with the lock held. No
  // call writes the pixels while it is not zero.
  int32_t readers = 0;
  // Calls waiting for those readers to draw into the pixels; changed with
  // the lock held. No read begins while it is not zero.
  int32_t drawersWaiting = 0;
};

// Allocates a buffer; null when the size is not positive or memory runs out.
std::shared_ptr<PixelBuffer> MakePixelBuffer(int32_t w, int32_t h, Pixel fill);

enum class ObjectKind : uint8_t { kBitmap, kPen, kBrush, kDc, kWindow };

}  // namespace raster

struct GdiObject {
  explicit GdiObject(raster::ObjectKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  const raster::ObjectKind kind;
  const void* handle = nullptr;  // set when the table takes it
};

struct Bitmap : GdiObject {
  static constexpr raster::ObjectKind kKind = raster::ObjectKind::kBitmap;
  Bitmap(std::shared_ptr<raster::PixelBuffer> b, bool s) : GdiObject(kKind), buffer(std::move(b)), stock(s) {}
  const std::shared_ptr<raster::PixelBuffer> buffer;
  // The 1 x 1 bitmap of a new memory context, shared by all of them: it reads
  // as one black pixel and drawing into it changes nothing.
  const bool stock;
  // As on Windows, any other bitmap is selected into at most one context at
  // a time, and deleting it while selected takes effect when it is
  // deselected.
  const DeviceContext* owner = nullptr;
  bool deleted = false;
};

struct Pen : GdiObject {
  static constexpr raster::ObjectKind kKind = raster::ObjectKind::kPen;
  Pen(int32_t w, raster::Pixel p) : GdiObject(kKind), width(w), pixel(p) {}
  const int32_t width;
  const raster::Pixel pixel;
};

struct Brush : GdiObject {
  static constexpr raster::ObjectKind kKind = raster::ObjectKind::kBrush;
  explicit Brush(raster::Pixel p) : GdiObject(kKind), pixel(p) {}
  const raster::Pixel pixel;
};

struct Window : GdiObject {
  static constexpr raster::ObjectKind kKind = raster::ObjectKind::kWindow;
  Window() : GdiObject(kKind) {}
  std::shared_ptr<raster::PixelBuffer> buffer;
};

struct DeviceContext : GdiObject {
  static constexpr raster::ObjectKind kKind = raster::ObjectKind::kDc;
  enum class Type { kMemory, kWindow, kScreen };
  explicit DeviceContext(Type t) : GdiObject(kKind), type(t) {}

  const Type type;
  const Window* window = nullptr;  // the window a window or screen context was taken for

  Bitmap* bitmap = nullptr;                           // memory contexts; registered while selected
  std::shared_ptr<raster::PixelBuffer> windowPixels;  // window contexts: the surface at GetDc time
  // Counted: a pen or brush deleted while selected is drawn with until the
  // context selects another.
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  COLORREF bkColor = 0x00FFFFFF;
  bool bkOpaque = true;
};

namespace raster {

// The table's lock, for the length of one call.
class TableLock {
 public:
  inline TableLock();
  inline ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  // Before drawing into `target` (null: nothing to wait for): false when no
  // one reads it, so the call goes on; else waits until a read ends, with
  // the lock given up meanwhile and the call counted as waiting on the
  // buffer, and returns true: every object the call found before may have
  // changed or gone, so it looks them up again.
  bool WaitWhileRead(PixelBuffer* target);

  // Before a read of `buffer` in place begins: false when no call waits to
  // draw into it, so the read begins; else waits until such a call is done
  // waiting, with the lock given up meanwhile, and returns true: the reader
  // looks the window up again.
  bool WaitWhileDrawingWaits(const PixelBuffer& buffer);
};

// With the lock held: the object of a handle of `kind`; null for a null,
// foreign or stale handle, or one of another kind.
inline GdiObject* Find(const void* handle, ObjectKind kind);
template <typename T>
T* Find(const void* handle) {
  return static_cast<T*>(Find(handle, T::kKind));
}

// With the lock held: takes the object out of the table, making its handle
// stale (null for a stock object, which stays).
std::shared_ptr<GdiObject> Remove(const GdiObject* object);
template <typename T>
std::shared_ptr<T> Remove(const T* object) {
  return std::static_pointer_cast<T>(Remove(static_cast<const GdiObject*>(object)));
}

// With the lock held: the table's counted reference to an object in it.
inline std::shared_ptr<GdiObject> ShareObject(const GdiObject* object);
template <typename T>
std::shared_ptr<T> Share(const T* object) {
  return std::static_pointer_cast<T>(ShareObject(object));
}

// With the lock held: registers a new object and returns its handle (null
// when the table is full, at about a million live objects, or memory runs
// out).
const void* RegisterObject(std::shared_ptr<GdiObject> object);
template <typename T>
T* Register(std::shared_ptr<T> object) {
  // Handles are opaque: the caller never looks behind them.
  return static_cast<T*>(const_cast<void*>(RegisterObject(std::move(object))));
}

// The handle of an object (null for none).
template <typename T>
T* HandleOf(const T* object) {
  return object ? static_cast<T*>(const_cast<void*>(object->handle)) : nullptr;
}
template <typename T>
T* HandleOf(const std::shared_ptr<T>& object) {
  return HandleOf(object.get());
}

// With the lock held: the pixels that drawing into a context changes (null
// for a screen context or the stock bitmap, which take no drawing) and those
// a copy from it reads (null for a screen context).
inline PixelBuffer* DrawTarget(const DeviceContext& dc) {
  switch (dc.type) {
    case DeviceContext::Type::kMemory:
      return dc.bitmap->stock ? nullptr : dc.bitmap->buffer.get();
    case DeviceContext::Type::kWindow:
      return dc.windowPixels.get();
    case DeviceContext::Type::kScreen:
      break;
  }
  return nullptr;
}
inline const PixelBuffer* CopySource(const DeviceContext& dc) {
  switch (dc.type) {
    case DeviceContext::Type::kMemory:
      return dc.bitmap->buffer.get();  // the stock bitmap reads as black; nothing ever writes it
    case DeviceContext::Type::kWindow:
      return dc.windowPixels.get();
    case DeviceContext::Type::kScreen:
      break;
  }
  return nullptr;
}

}  // namespace raster
}  // namespace vumara::gfx

// The lock and the look-ups, inline: every call goes through them.
#include "platform/portable/raster_table.h"  // IWYU pragma: export
