// The hand-driven clock. It needs only the standard library and the
// platform's own stop signals and dispatching wait, so every platform builds
// this one copy.
#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"

namespace vumara::platform {

struct ManualClock::Impl {
  struct Sleeper {
    uint64_t deadline;
    const StopSignal* stop;
    std::atomic<bool> due{false};
  };

  std::mutex mutex;
  uint32_t start;
  std::atomic<uint64_t> elapsed{0};
  std::list<Sleeper*> sleepers;
  int busy = 0;  // workers that are running, not sleeping
};

ManualClock::ManualClock(uint32_t start) : impl_(std::make_unique<Impl>()) { impl_->start = start; }
ManualClock::~ManualClock() = default;

uint32_t ManualClock::TickCount() const { return impl_->start + static_cast<uint32_t>(impl_->elapsed.load()); }

void ManualClock::WorkerStarted() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  ++impl_->busy;
}

void ManualClock::WorkerEnded() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    --impl_->busy;
  }
  NotifyWaiters();
}

void ManualClock::Sleep(uint32_t ms, const StopSignal& stop) {
  // A sleep of 0 lasts until the clock next moves: time driven by hand never
  // lets a worker spin at one instant.
  Impl::Sleeper self{impl_->elapsed.load() + std::max<uint32_t>(ms, 1), &stop};
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->sleepers.push_back(&self);
    --impl_->busy;
  }
  NotifyWaiters();
  stop.WaitUntil([&self] { return self.due.load(); });
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!self.due.load()) {
    // Woken by a stop, not by time: Advance did not count it as running.
    impl_->sleepers.remove(&self);
    ++impl_->busy;
  }
}

void ManualClock::Settle() {
  WaitDispatching([this] {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->busy == 0;
  });
}

void ManualClock::Advance(uint32_t ms) {
  const uint64_t target = impl_->elapsed.load() + ms;
  Settle();
  for (;;) {
    std::vector<const StopSignal*> woken;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      uint64_t next = UINT64_MAX;
      for (Impl::Sleeper* s : impl_->sleepers) next = std::min(next, s->deadline);
      if (next > target) break;
      impl_->elapsed.store(next);
      for (auto it = impl_->sleepers.begin(); it != impl_->sleepers.end();) {
        if ((*it)->deadline <= next) {
          (*it)->due.store(true);
          woken.push_back((*it)->stop);
          it = impl_->sleepers.erase(it);
        } else {
          ++it;
        }
      }
      impl_->busy += static_cast<int>(woken.size());
      // Woken while the clock's lock is held: a sleeper that sees `due`
      // still takes that lock before its Sleep returns, so its worker cannot
      // end, and its owner's Stop cannot free the signal, while a wake is
      // still touching it.
      for (const StopSignal* stop : woken) stop->Wake();
    }
    Settle();
  }
  impl_->elapsed.store(target);
}

}  // namespace vumara::platform
