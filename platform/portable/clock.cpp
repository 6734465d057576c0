/*
 * The system clock as one shared instance: ticks come from the steady clock, sleeps go through the
 * caller's stop signal.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/thread.h"

namespace vumara::platform {

namespace {

class OsClock final : public Clock {
 public:
  uint32_t TickCount() const override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits, so the count wraps from 4294967295 to 0.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }

  void Sleep(uint32_t ms, const StopSignal& stop) override {
    // Zero only yields, without consulting the stop signal.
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
