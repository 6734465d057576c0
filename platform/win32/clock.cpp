// The system clock in Win32 terms: GetTickCount, and a sleep that is the
// stop signal's timed wait, so a Stop cuts it short.
#include "platform/clock.h"

#include <algorithm>
#include <atomic>

#include "platform/automation.h"
#include "platform/thread.h"

namespace vumara::platform {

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
