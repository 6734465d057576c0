// CTimer: a worker thread that sleeps for a period and then calls its
// owner's OnTimer, over and over, until stopped. It is a base of its owner
// (class Owner : public CTimer<Owner>) and reaches the owner by that base
// relation; it holds no reference on it.
//
// Start and Stop are called on the owner's thread. A clock driven by hand
// that makes the calls itself (ManualClock::Workers::kInline) takes the
// timer instead of a worker: then the calls come on the thread that
// advances the clock. Under a clock driven by hand with workers on threads,
// a Start is complete when it returns: the worker's first sleep is begun
// with the period and at the time of the Start, whenever its thread runs.
//
// Each Start of an idle timer begins a new worker run with its own stop
// signal, so a Start that runs from a message dispatched while Stop waits
// gets a worker of its own, which the waiting Stop neither waits for nor
// releases.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/automation.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace vumara {

template <class Owner>
class CTimer {
 public:
  explicit CTimer(platform::Clock& clock) : clock_(clock) {}
  ~CTimer() { Stop(); }
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // Stores the period; starts a worker unless one runs already (a running
  // worker takes the new period from its next sleep on). A worker that
  // cannot be created leaves the timer idle. Always S_OK.
  HRESULT Start(uint32_t period) {
    period_.store(period);
    if (run_ || inline_.running) return S_OK;
    // A clock driven by hand may make the calls itself, on its own thread.
    if (clock_.StartInline(&inline_)) {
      inline_.running = true;
      return S_OK;
    }
    auto run = std::make_unique<Run>(this, period);
    // Announced before the thread runs: a clock driven by hand begins the
    // first sleep now, from the state of this start.
    clock_.WorkerStarted(run->stop, period);
    if (!run->thread.Start(&CTimer::WorkerMain, run.get())) {
      clock_.WorkerEnded(run->stop);
      return S_OK;
    }
    run_ = std::move(run);
    return S_OK;
  }

  // Ends the worker: cuts its sleep short, lets a call in progress finish,
  // and waits for the thread while dispatching this thread's messages.
  void Stop() {
    if (inline_.running) {
      inline_.running = false;
      clock_.StopInline(&inline_);
      return;
    }
    if (!run_) return;
    std::unique_ptr<Run> ending = std::move(run_);
    ending->stop.Raise();
    ending->thread.JoinDispatching();
  }

  bool IsRunning() const { return run_ != nullptr || inline_.running; }
  uint32_t Period() const { return period_.load(); }

 protected:
  platform::Clock& TimerClock() const { return clock_; }

 private:
  struct Run {
    Run(CTimer* owner, uint32_t period) : timer(owner), firstSleep(period) {}
    CTimer* timer;
    const uint32_t firstSleep;  // the period of the Start
    platform::StopSignal stop;
    platform::Thread thread;
  };

  static void WorkerMain(void* arg) {
    Run* run = static_cast<Run*>(arg);
    CTimer* timer = run->timer;
    // The first sleep is the one the start began, even when a Stop came
    // before this thread ran (it then returns at once), so the clock always
    // sees it end; later sleeps read the period afresh.
    uint32_t period = run->firstSleep;
    for (;;) {
      timer->clock_.Sleep(period, run->stop);
      if (run->stop.Raised()) break;
      static_cast<Owner*>(timer)->OnTimer();
      if (run->stop.Raised()) break;
      period = timer->period_.load();
    }
    timer->clock_.WorkerEnded(run->stop);
  }

  // The timer as a clock that makes its calls itself sees it.
  struct Inline final : platform::InlineTimer {
    explicit Inline(CTimer* owner) : timer(owner) {}
    uint32_t InlinePeriod() const override { return timer->period_.load(); }
    void InlineCall() override { static_cast<Owner*>(timer)->OnTimer(); }
    CTimer* timer;
    bool running = false;  // owner's thread only
  };

  platform::Clock& clock_;
  std::atomic<uint32_t> period_{0};
  std::unique_ptr<Run> run_;  // the current worker run; owner's thread only
  Inline inline_{this};
};

}  // namespace vumara
