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

  // A timer the clock calls itself, and when its wait ends.
  struct Inline {
    InlineTimer* timer;
    uint64_t deadline;
    uint64_t order;  // starting order, for timers due at one instant
  };

  std::mutex mutex;
  uint32_t start;
  Workers workers = Workers::kThreads;
  std::vector<Inline> inlineTimers;  // the advancing thread only
  uint64_t nextOrder = 0;
  std::atomic<uint64_t> elapsed{0};
  std::list<Sleeper*> sleepers;
  int busy = 0;  // workers that are running, not sleeping
};

ManualClock::ManualClock(uint32_t start, Workers workers) : impl_(std::make_unique<Impl>()) {
  impl_->start = start;
  impl_->workers = workers;
}

bool ManualClock::StartInline(InlineTimer* timer) {
  if (impl_->workers != Workers::kInline) return false;
  // A sleep of 0 lasts until the clock next moves, as a worker's does.
  const uint64_t wait = std::max<uint32_t>(timer->InlinePeriod(), 1);
  impl_->inlineTimers.push_back({timer, impl_->elapsed.load() + wait, impl_->nextOrder++});
  return true;
}

void ManualClock::StopInline(InlineTimer* timer) {
  auto& timers = impl_->inlineTimers;
  timers.erase(
      std::remove_if(timers.begin(), timers.end(), [timer](const Impl::Inline& t) { return t.timer == timer; }),
      timers.end());
}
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
  if (impl_->workers == Workers::kInline) {
    AdvanceInline(target);
    return;
  }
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

void ManualClock::AdvanceInline(uint64_t target) {
  Settle();
  auto& timers = impl_->inlineTimers;
  for (;;) {
    // The earliest wait to end, the first started among equals.
    auto due = std::min_element(timers.begin(), timers.end(), [](const Impl::Inline& a, const Impl::Inline& b) {
      return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
    });
    if (due == timers.end() || due->deadline > target) break;
    impl_->elapsed.store(due->deadline);
    InlineTimer* timer = due->timer;
    const uint64_t order = due->order;
    timer->InlineCall();
    // The call may have stopped the timer, or stopped and started it again
    // (a new entry): only the entry that was called waits again.
    auto same = std::find_if(timers.begin(), timers.end(),
                             [&](const Impl::Inline& t) { return t.timer == timer && t.order == order; });
    if (same != timers.end()) {
      same->deadline = impl_->elapsed.load() + std::max<uint32_t>(timer->InlinePeriod(), 1);
    }
    Settle();  // what other threads sent meanwhile
  }
  impl_->elapsed.store(target);
}

}  // namespace vumara::platform
