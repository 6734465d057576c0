// The objects behind the portable raster's handles, and the table that
// validates handles. Private to platform/portable.
//
// Every object is owned by a shared pointer in the handle table, under a
// handle value of its own that is never given out again (not its address,
// which the allocator reuses), so a stale handle can never name a newer
// object. A call looks its handles up in the table
// and holds shared pointers for its whole run, so a null, foreign or already
// deleted handle is refused instead of dereferenced, and an object deleted
// while another thread uses it (or while it is still selected into a device
// context) is freed only when the last user lets go.
//
// Pixels live in PixelBuffer, guarded by its own mutex: every operation that
// reads or writes pixels holds the mutexes of the buffers it touches.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics.h"

namespace vumara::gfx {

namespace raster {

// 0x00RRGGBB, the pixel layout of a 32-bit DIB.
using Pixel = uint32_t;

inline Pixel PixelFromColorref(COLORREF color) {
  return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

struct PixelBuffer {
  PixelBuffer(int32_t w, int32_t h, Pixel fill)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
  Pixel* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
  const Pixel* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }

  const int32_t width;
  const int32_t height;
  std::vector<Pixel> pixels;
  std::mutex mutex;
};

// Allocates a buffer; null when the size is not positive or memory runs out.
std::shared_ptr<PixelBuffer> MakePixelBuffer(int32_t w, int32_t h, Pixel fill);

enum class ObjectKind { kBitmap, kPen, kBrush, kDc, kWindow };

}  // namespace raster

struct GdiObject {
  explicit GdiObject(raster::ObjectKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  const raster::ObjectKind kind;
  const void* handle = nullptr;  // set once, when registered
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
  // deselected. Both guarded by the selection mutex of graphics.cpp.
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
  std::mutex mutex;  // guards `buffer` (the pointer, not the pixels)
  std::shared_ptr<raster::PixelBuffer> buffer;
};

struct DeviceContext : GdiObject {
  static constexpr raster::ObjectKind kKind = raster::ObjectKind::kDc;
  enum class Type { kMemory, kWindow, kScreen };
  explicit DeviceContext(Type t) : GdiObject(kKind), type(t) {}

  const Type type;
  const Window* window = nullptr;  // the window a window or screen context was taken for

  std::mutex mutex;                                   // guards everything below
  std::shared_ptr<Bitmap> bitmap;                     // memory contexts
  std::shared_ptr<raster::PixelBuffer> windowPixels;  // window contexts: the surface at GetDc time
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  COLORREF bkColor = 0x00FFFFFF;
  bool bkOpaque = true;
};

namespace raster {

// What one drawing call needs of a context, copied out under its lock.
struct DcState {
  std::shared_ptr<PixelBuffer> target;  // where drawing lands; null draws nothing
  std::shared_ptr<PixelBuffer> source;  // what a copy from this context reads; null reads nothing
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  COLORREF bkColor = 0;
};

// Registers a new object and returns its handle.
template <typename T>
T* Register(std::shared_ptr<T> object);
const void* RegisterObject(std::shared_ptr<GdiObject> object);
// Removes a handle from the table and hands back its object (null when the
// handle is unknown or a stock object, which is never deleted).
std::shared_ptr<GdiObject> Unregister(const void* handle);
std::shared_ptr<GdiObject> FindObject(const void* handle);

template <typename T>
std::shared_ptr<T> Find(const void* handle) {
  std::shared_ptr<GdiObject> object = FindObject(handle);
  if (!object || object->kind != T::kKind) return nullptr;
  return std::static_pointer_cast<T>(object);
}

template <typename T>
T* Register(std::shared_ptr<T> object) {
  // Handles are opaque: the caller never looks behind them.
  return static_cast<T*>(const_cast<void*>(RegisterObject(std::move(object))));
}

// The handle of an object (null for none).
template <typename T>
T* HandleOf(const std::shared_ptr<T>& object) {
  return object ? static_cast<T*>(const_cast<void*>(object->handle)) : nullptr;
}

// Locks one or two pixel buffers (the same buffer once), deadlock free.
class BufferLock {
 public:
  explicit BufferLock(PixelBuffer* a, PixelBuffer* b = nullptr) : a_(a), b_(b == a ? nullptr : b) {
    if (b_ != nullptr) {
      std::lock(a_->mutex, b_->mutex);
    } else {
      a_->mutex.lock();
    }
  }
  ~BufferLock() {
    a_->mutex.unlock();
    if (b_ != nullptr) b_->mutex.unlock();
  }
  BufferLock(const BufferLock&) = delete;
  BufferLock& operator=(const BufferLock&) = delete;

 private:
  PixelBuffer* a_;
  PixelBuffer* b_;
};

// The state of a valid context; false for a null or unknown handle. `needs`
// says which parts to copy (each copy of a shared pointer costs atomics).
enum DcNeeds : unsigned { kNeedTarget = 1, kNeedSource = 2, kNeedPenAndBrush = 4 };
bool ReadDcState(Dc dc, DcState* state, unsigned needs);

}  // namespace raster
}  // namespace vumara::gfx
