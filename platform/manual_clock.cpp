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
  // A worker on a thread of its own, from its start to its end.
  struct Worker {
    Worker(const StopSignal* s, uint64_t d, uint64_t o) : stop(s), deadline(d), order(o) {}
    const StopSignal* stop;
    uint64_t deadline;       // when its sleep ends, while asleep
    uint64_t order;          // starting order, for workers due at one instant
    bool asleep = true;      // counted as asleep, not busy
    bool firstSleep = true;  // asleep in the sleep its start began, not yet in Sleep
    std::atomic<bool> due{false};
  };

  // A timer the clock calls itself, and when its wait ends.
  struct Inline {
    InlineTimer* timer;
    uint64_t deadline;
    uint64_t order;  // starting order, for timers due at one instant
  };

  Worker* Find(const StopSignal& stop) {
    for (Worker& w : threadWorkers) {
      if (w.stop == &stop) return &w;
    }
    return nullptr;
  }

  std::mutex mutex;
  uint32_t start;
  Workers workers = Workers::kThreads;
  std::vector<Inline> inlineTimers;  // the advancing thread only
  uint64_t nextOrder = 0;            // the advancing thread, or under the mutex for workers on threads
  std::atomic<uint64_t> elapsed{0};
  std::list<Worker> threadWorkers;  // under the mutex
  int busy = 0;                     // workers that are running, not sleeping
};

namespace {

// A sleep of 0 lasts until the clock next moves: time driven by hand never
// lets a worker spin at one instant.
uint64_t SleepLength(uint32_t ms) { return std::max<uint32_t>(ms, 1); }

}  // namespace

ManualClock::ManualClock(uint32_t start, Workers workers) : impl_(std::make_unique<Impl>()) {
  impl_->start = start;
  impl_->workers = workers;
}

bool ManualClock::StartInline(InlineTimer* timer) {
  if (impl_->workers != Workers::kInline) return false;
  impl_->inlineTimers.push_back(
      {timer, impl_->elapsed.load() + SleepLength(timer->InlinePeriod()), impl_->nextOrder++});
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

void ManualClock::WorkerStarted(const StopSignal& stop, uint32_t firstSleep) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Asleep from here: an Advance neither waits for the thread to come up nor
  // lets it read a period or a time that changed after its start.
  impl_->threadWorkers.emplace_back(&stop, impl_->elapsed.load() + SleepLength(firstSleep), impl_->nextOrder++);
}

void ManualClock::WorkerEnded(const StopSignal& stop) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl::Worker* self = impl_->Find(stop);
    if (self != nullptr) {
      // Still asleep only when its thread never came (it could not be made).
      if (!self->asleep) --impl_->busy;
      impl_->threadWorkers.remove_if([self](const Impl::Worker& w) { return &w == self; });
    }
  }
  NotifyWaiters();
}

void ManualClock::Sleep(uint32_t ms, const StopSignal& stop) {
  Impl::Worker* self = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    self = impl_->Find(stop);
    if (self == nullptr) {
      // A sleeper that no start announced: its sleep counts from now (it
      // must still end with WorkerEnded).
      self = &impl_->threadWorkers.emplace_back(&stop, 0, impl_->nextOrder++);
      self->asleep = false;
      self->firstSleep = false;
      ++impl_->busy;
    }
    if (self->firstSleep) {
      self->firstSleep = false;  // the sleep its start began goes on
    } else {
      self->deadline = impl_->elapsed.load() + SleepLength(ms);
      self->asleep = true;
      --impl_->busy;
    }
  }
  NotifyWaiters();
  stop.WaitUntil([self] { return self->due.load(); });
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (self->due.load()) {
    self->due.store(false);  // Advance counted it as running
  } else if (self->asleep) {
    // Woken by a stop, not by time.
    self->asleep = false;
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
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      // The earliest sleep to end, the first started among equals: one
      // worker at a time, so no two calls ever race for their order.
      Impl::Worker* next = nullptr;
      for (Impl::Worker& w : impl_->threadWorkers) {
        if (w.asleep && (next == nullptr || w.deadline < next->deadline ||
                         (w.deadline == next->deadline && w.order < next->order))) {
          next = &w;
        }
      }
      if (next == nullptr || next->deadline > target) break;
      impl_->elapsed.store(next->deadline);
      next->asleep = false;
      next->due.store(true);
      ++impl_->busy;
      // Woken while the clock's lock is held: a sleeper that sees `due`
      // still takes that lock before its Sleep returns, so its worker cannot
      // end, and its owner's Stop cannot free the signal, while the wake is
      // still touching it.
      next->stop->Wake();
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
    if (same != timers.end()) same->deadline = impl_->elapsed.load() + SleepLength(timer->InlinePeriod());
    Settle();  // what other threads sent meanwhile
  }
  impl_->elapsed.store(target);
}

}  // namespace vumara::platform
