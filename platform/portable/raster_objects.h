// The objects behind the portable raster's handles, and the table that
// validates handles. Private to platform/portable.
//
// Every object lives in a slot of the handle table. A handle is not the
// object's address: it names the slot and how many objects the slot held
// before this one, so a handle is never given out twice and a stale one
// never names a newer object; its top bits are a tag that no user-space
// address has, so a pointer to foreign memory is refused by its value alone.
// Slots are never freed, so a call can look a handle up without the table's
// mutex: it locks the slot the value names and compares the slot's handle.
//
// While a call holds the slot's lock (Held) the object can be neither deleted
// nor changed by another thread. A context's lock also guards the pixels of
// the bitmap selected into it: a bitmap is selected into at most one context
// at a time and is drawn on or read only through it, and a bitmap still
// selected stays in the table (deleting it takes effect when it is
// deselected), so a context holds it by a plain pointer. Window surfaces are
// shared between contexts and the threads that read or resize them, so their
// pixels have a mutex of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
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
  PixelBuffer(int32_t w, int32_t h, Pixel fill, bool s)
      : width(w), height(h), shared(s), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
  Pixel* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
  const Pixel* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }

  const int32_t width;
  const int32_t height;
  // A window surface's: `mutex` guards the pixels. A bitmap's buffer is
  // guarded by the lock of the context it is selected into instead.
  const bool shared;
  std::vector<Pixel> pixels;
  mutable std::mutex mutex;
};

// Allocates a buffer; null when the size is not positive or memory runs out.
std::shared_ptr<PixelBuffer> MakePixelBuffer(int32_t w, int32_t h, Pixel fill, bool shared);

enum class ObjectKind : uint8_t { kBitmap, kPen, kBrush, kDc, kWindow };

}  // namespace raster

struct GdiObject {
  explicit GdiObject(raster::ObjectKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  const raster::ObjectKind kind;
  const void* handle = nullptr;  // set once, before the object is published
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
  // deselected. Both guarded by the bitmap's own slot lock.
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
  std::shared_ptr<raster::PixelBuffer> buffer;  // guarded by the window's slot lock
};

// Everything but the constants is guarded by the context's slot lock.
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

// The lock of a handle's slot. Nearly always free (a context is drawn with
// by one painter at a time), when it costs one atomic exchange to take and
// a plain store to give back. A waiter polls, yielding its time slice: only
// two threads using one object at once ever wait, and a plain store cannot
// wake a sleeper.
class SlotLock {
 public:
  void lock() {
    while (!try_lock()) std::this_thread::yield();
  }
  bool try_lock() {
    uint32_t expected = 0;
    return state_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() { state_.store(0, std::memory_order_release); }

 private:
  std::atomic<uint32_t> state_{0};
};

// Apart from slots on different cache lines, so that painters on different
// threads never contend for one line.
struct alignas(64) Slot {
  SlotLock lock;
  // The handle of the object held, 0 while the slot is free: written with
  // `lock` held, read without it to refuse stale handles early.
  std::atomic<uintptr_t> handle{0};
  // Guarded by `lock`:
  bool permanent = false;  // a stock object, never deleted
  uint64_t generation = 0;
  std::shared_ptr<GdiObject> object;
  // Guarded by the table's mutex: the next free slot while this one is free.
  uint32_t nextFree = 0;
};

// The slot a handle locks: null for a null, foreign or stale handle, or one
// of another kind. Returns with the slot locked otherwise.
Slot* LockSlot(const void* handle, ObjectKind kind);

// With the slot locked: takes its object out, making the handle stale, and
// frees the slot for a new object (null for a permanent object, which stays).
std::shared_ptr<GdiObject> TakeOut(Slot* slot);

// Registers a new object and returns its handle (null when the table is
// full, at about a million live objects, or memory runs out).
const void* RegisterObject(std::shared_ptr<GdiObject> object, bool permanent = false);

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

// A handle's object with its slot locked for the holder's scope; empty for
// a null, foreign or stale handle, or one of another kind.
template <typename T>
class Held {
 public:
  explicit Held(const void* handle) : slot_(LockSlot(handle, T::kKind)) {}
  ~Held() { Release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  explicit operator bool() const { return slot_ != nullptr; }
  T* get() const { return static_cast<T*>(slot_->object.get()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  // A counted reference, for keeping the object beyond the hold.
  std::shared_ptr<T> Share() const { return std::static_pointer_cast<T>(slot_->object); }
  // Deletes the handle: see TakeOut. The object stays reachable through the
  // returned reference; the slot stays locked until the hold ends.
  std::shared_ptr<T> TakeOut() { return std::static_pointer_cast<T>(raster::TakeOut(slot_)); }
  void Release() {
    if (slot_ != nullptr) slot_->lock.unlock();
    slot_ = nullptr;
  }

 private:
  Slot* slot_;
};

// Two contexts held together, for a copy from one to the other: locked in
// the order of their slots, so that copies in opposite directions between
// two contexts never deadlock, and the same context only once. Empty unless
// both handles are valid.
class HeldPair {
 public:
  HeldPair(Dc a, Dc b);
  ~HeldPair();
  HeldPair(const HeldPair&) = delete;
  HeldPair& operator=(const HeldPair&) = delete;

  explicit operator bool() const { return first_ != nullptr; }
  DeviceContext* first() const { return static_cast<DeviceContext*>(first_->object.get()); }
  DeviceContext* second() const { return static_cast<DeviceContext*>(second_->object.get()); }

 private:
  Slot* first_ = nullptr;
  Slot* second_ = nullptr;
};

// With the context held: the pixels that drawing into it changes (null for
// a screen context or the stock bitmap, which take no drawing) and those a
// copy from it reads (null for a screen context).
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

// Locks the window surfaces among one or two pixel buffers (the same buffer
// once), deadlock free; a bitmap's buffer is guarded by its context's lock.
class BufferLock {
 public:
  explicit BufferLock(const PixelBuffer* a, const PixelBuffer* b = nullptr) {
    if (a != nullptr && a->shared) a_ = a;
    if (b != nullptr && b->shared && b != a) (a_ == nullptr ? a_ : b_) = b;
    if (b_ != nullptr) {
      std::lock(a_->mutex, b_->mutex);
    } else if (a_ != nullptr) {
      a_->mutex.lock();
    }
  }
  ~BufferLock() {
    if (a_ != nullptr) a_->mutex.unlock();
    if (b_ != nullptr) b_->mutex.unlock();
  }
  BufferLock(const BufferLock&) = delete;
  BufferLock& operator=(const BufferLock&) = delete;

 private:
  const PixelBuffer* a_ = nullptr;
  const PixelBuffer* b_ = nullptr;
};

}  // namespace raster
}  // namespace vumara::gfx
