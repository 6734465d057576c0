#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace vumara::platform {

struct StopSignal::Impl {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::atomic<bool> raised{false};
};

StopSignal::StopSignal() : impl_(std::make_unique<Impl>()) {}
StopSignal::~StopSignal() = default;

void StopSignal::Raise() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->raised.store(true);
  }
  impl_->changed.notify_all();
}

bool StopSignal::Raised() const { return impl_->raised.load(); }

bool StopSignal::WaitFor(uint32_t ms) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return impl_->raised.load(); });
}

void StopSignal::WaitUntil(const std::function<bool()>& due) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->raised.load() || due(); });
}

void StopSignal::Wake() const {
  { std::lock_guard<std::mutex> lock(impl_->mutex); }
  impl_->changed.notify_all();
}

namespace {

class OsClock final : public Clock {
 public:
  uint32_t TickCount() const override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }

  void Sleep(uint32_t ms, const StopSignal& stop) override {
    if (ms == 0) {
      std::this_thread::yield();
      return;
    }
    stop.WaitFor(ms);
  }
};

}  // namespace

Clock& SystemClock() {
  static OsClock clock;
  return clock;
}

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
    }
    // A sleeper may return as soon as it sees `due`; only its stop signal,
    // which outlives the worker, is touched from here on.
    for (const StopSignal* stop : woken) stop->Wake();
    Settle();
  }
  impl_->elapsed.store(target);
}

}  // namespace vumara::platform
