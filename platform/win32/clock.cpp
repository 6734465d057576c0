// The system clock in Win32 terms (GetTickCount; a sleep that is an event
// wait, so a Stop cuts it short), and the hand-driven clock of the tests.
#include "platform/clock.h"

#include <algorithm>
#include <atomic>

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

}  // namespace vumara::platform
