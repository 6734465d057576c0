// The workers' stop signal, on the standard library's mutex and condition
// variable, the same on every platform: a real-time sleep and a hand-driven
// wait both end when it is raised.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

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
  // Taking the lock orders this wake after a waiter's last test of `due`.
  { std::lock_guard<std::mutex> lock(impl_->mutex); }
  impl_->changed.notify_all();
}

}  // namespace vumara::platform
