// Keeps the calling thread, and every thread it starts meanwhile, on one
// processor while it lives. There a new thread runs only once its creator
// waits, and woken threads run one after another: what a worker would do
// late on a loaded machine it then does late every time, so a test of
// repeatable time sees the worst schedule, not a lucky one.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace vumara::testing {

class OneProcessor {
 public:
#if defined(_WIN32)
  // Windows gives a new thread the process's processors, not its creator's.
  OneProcessor() {
    DWORD_PTR system = 0;
    saved_ = GetProcessAffinityMask(GetCurrentProcess(), &mask_, &system) != 0 && mask_ != 0;
    if (saved_) pinned_ = SetProcessAffinityMask(GetCurrentProcess(), mask_ & (~mask_ + 1)) != 0;
  }
  ~OneProcessor() {
    if (saved_) SetProcessAffinityMask(GetCurrentProcess(), mask_);
  }
#elif defined(__EMSCRIPTEN__)
  // WebAssembly without threads has one processor's worth: nothing to pin.
  OneProcessor() {}
#else
  // Linux gives a new thread its creator's processors.
  OneProcessor() {
    saved_ = sched_getaffinity(0, sizeof mask_, &mask_) == 0;
    if (!saved_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &mask_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneProcessor() {
    if (saved_) sched_setaffinity(0, sizeof mask_, &mask_);
  }
#endif
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

  // False when the system would not pin the threads.
  bool pinned() const { return pinned_; }

 private:
#if defined(_WIN32)
  DWORD_PTR mask_ = 0;
  bool saved_ = false;
#elif !defined(__EMSCRIPTEN__)
  cpu_set_t mask_;
  bool saved_ = false;
#endif
  bool pinned_ = false;
};

}  // namespace vumara::testing
