#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

}  // namespace vumara::platform
