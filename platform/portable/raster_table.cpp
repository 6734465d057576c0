// The portable raster's object table: registering and removing objects, the
// stock objects, pixel buffers, and the waits between drawing and reads of a
// window's pixels in place. The lock and the look-ups are in raster_table.h.
#include "platform/portable/raster_table.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/portable/raster_objects.h"

namespace vumara::gfx::raster {
namespace detail {
namespace {

uintptr_t HandleValue(ObjectKind kind, uint32_t index, uint64_t generation) {
  return (static_cast<uintptr_t>(generation) << (kTagBits + kKindBits + kIndexBits)) |
         (uintptr_t{index} << (kTagBits + kKindBits)) | (uintptr_t{static_cast<unsigned>(kind)} << kTagBits) | 1u;
}

}  // namespace

const void* Table::Add(std::shared_ptr<GdiObject> object, bool permanent) {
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

Table* MakeTable() {
  auto* t = new Table;
  t->stock.bitmap = std::make_shared<Bitmap>(MakePixelBuffer(1, 1, 0x000000), true);
  t->stock.blackPen = std::make_shared<Pen>(1, 0x000000);
  t->stock.whiteBrush = std::make_shared<Brush>(0xFFFFFF);
  t->Add(t->stock.bitmap, true);
  t->Add(t->stock.blackPen, true);
  t->Add(t->stock.whiteBrush, true);
  return t;
}

}  // namespace detail

using detail::Table;
using detail::TheTable;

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

std::shared_ptr<GdiObject> Remove(const GdiObject* object) {
  detail::Entry* entry = object == nullptr ? nullptr : detail::EntryOf(object->handle);
  if (entry == nullptr || entry->permanent) return nullptr;
  Table& table = TheTable();
  std::shared_ptr<GdiObject> taken = std::move(entry->object);
  entry->object = nullptr;
  entry->generation = (entry->generation + 1) & ((uint64_t{1} << detail::kGenerationBits) - 1);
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

}  // namespace vumara::gfx::raster
