// The table behind the portable raster's handles, and its lock: the parts
// every call goes through (taking the lock, finding an object by its handle)
// are defined here, inline, so a call costs no more than its own work.
// Private to platform/portable; raster_objects.h includes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/portable/raster_objects.h"

namespace vumara::gfx::raster {
namespace detail {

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

  // Registers an object; null when the table is full.
  const void* Add(std::shared_ptr<GdiObject> object, bool permanent);
};

// The table with its stock objects, made once.
Table* MakeTable();

// Never destroyed: it outlives every static user. The stock objects are
// made with it, before any call can take its lock.
inline Table& TheTable() {
  static Table* const made = MakeTable();
  return *made;
}

// The entry a handle's value names, with its object; null when it names none.
inline Entry* EntryOf(const void* handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  const uintptr_t index = (value >> (kTagBits + kKindBits)) & (kMaxEntries - 1);
  std::vector<Entry>& entries = TheTable().entries;
  if ((value & 1u) == 0 || index >= entries.size()) return nullptr;
  Entry& entry = entries[index];
  if (entry.object == nullptr || entry.object->handle != handle) return nullptr;
  return &entry;
}

inline const StockObjects& Stock() { return TheTable().stock; }

}  // namespace detail

inline TableLock::TableLock() { detail::TheTable().lock.lock(); }
inline TableLock::~TableLock() { detail::TheTable().lock.unlock(); }

inline GdiObject* Find(const void* handle, ObjectKind kind) {
  if (handle == nullptr) return nullptr;
  detail::Entry* entry = detail::EntryOf(handle);
  if (entry == nullptr || entry->object->kind != kind) return nullptr;
  return entry->object.get();
}

inline std::shared_ptr<GdiObject> ShareObject(const GdiObject* object) {
  detail::Entry* entry = object == nullptr ? nullptr : detail::EntryOf(object->handle);
  return entry == nullptr ? nullptr : entry->object;
}

}  // namespace vumara::gfx::raster
