// The system clock in Win32 terms (GetTickCount; a sleep that is an event
// wait, so a Stop cuts it short), and the hand-driven clock of the tests.
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <vector>

#include "platform/automation.h"
#include "platform/thread.h"

namespace vumara::platform {

// `raised` is a manual-reset event, so a sleep that starts after the stop
// ends at once. Hand-driven waits use the condition variable instead: Wake
// must reach them without raising anything.
struct StopSignal::Impl {
  HANDLE raised = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  mutable CRITICAL_SECTION lock;
  mutable CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  std::atomic<bool> flag{false};
};

StopSignal::StopSignal() : impl_(std::make_unique<Impl>()) { InitializeCriticalSection(&impl_->lock); }

StopSignal::~StopSignal() {
  DeleteCriticalSection(&impl_->lock);
  if (impl_->raised != nullptr) CloseHandle(impl_->raised);
}

void StopSignal::Raise() {
  EnterCriticalSection(&impl_->lock);
  impl_->flag.store(true);
  LeaveCriticalSection(&impl_->lock);
  if (impl_->raised != nullptr) SetEvent(impl_->raised);
  WakeAllConditionVariable(&impl_->changed);
}

bool StopSignal::Raised() const { return impl_->flag.load(); }

bool StopSignal::WaitFor(uint32_t ms) const {
  if (impl_->flag.load()) return true;
  if (impl_->raised == nullptr) {
    // No event could be made: sleep in short steps and look at the flag.
    for (uint32_t left = ms; left > 0 && !impl_->flag.load();) {
      const uint32_t step = std::min<uint32_t>(left, 10);
      ::Sleep(step);
      left -= step;
    }
    return impl_->flag.load();
  }
  // INFINITE is 0xFFFFFFFF: a period that large waits for the stop alone,
  // which is what it would amount to anyway.
  WaitForSingleObject(impl_->raised, ms);
  return impl_->flag.load();
}

void StopSignal::WaitUntil(const std::function<bool()>& due) const {
  EnterCriticalSection(&impl_->lock);
  while (!impl_->flag.load() && !due()) SleepConditionVariableCS(&impl_->changed, &impl_->lock, INFINITE);
  LeaveCriticalSection(&impl_->lock);
}

void StopSignal::Wake() const {
  EnterCriticalSection(&impl_->lock);
  LeaveCriticalSection(&impl_->lock);
  WakeAllConditionVariable(&impl_->changed);
}

namespace {

class OsClock final : public Clock {
 public:
  uint32_t TickCount() const override { return GetTickCount(); }

  void Sleep(uint32_t ms, const StopSignal& stop) override {
    if (ms == 0) {
      // A period of 0 gives the processor away once and goes on.
      SwitchToThread();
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

// The hand-driven clock keeps the same contract as on every other platform:
// Advance wakes each sleeper whose sleep ends within the step, in time order,
// and returns once every worker sleeps again or has ended, dispatching the
// calling thread's messages while it waits.
struct ManualClock::Impl {
  struct Sleeper {
    uint64_t deadline;
    const StopSignal* stop;
    std::atomic<bool> due{false};
  };

  std::mutex mutex;
  uint32_t start = 0;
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
  // A sleep of 0 lasts until the clock next moves, so time driven by hand
  // never lets a worker spin at one instant.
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
