// Time as the control sees it: the system tick count (milliseconds, wrapping
// at 2^32) and the workers' sleep. Both go through a Clock so that tests and
// offline rendering can drive time by hand and get the same results on any
// machine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vumara::platform {

// A one-way signal that ends a worker's sleep early. Raised by a timer's
// Stop; never lowered again (every worker run has a fresh one).
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void Raise();
  bool Raised() const;

  // Waits until the signal is raised or `ms` milliseconds of real time have
  // passed; returns true when raised.
  bool WaitFor(uint32_t ms) const;

  // For clocks driven by hand: waits until the signal is raised or `due()`
  // holds; `due` is re-tested whenever Wake is called.
  void WaitUntil(const std::function<bool()>& due) const;
  void Wake() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A timer whose calls a clock driven by hand makes itself, on the thread that
// advances it, in place of a worker thread (see ManualClock::Workers).
class InlineTimer {
 public:
  // The period the next wait takes, read when the wait begins, as a
  // worker's sleep reads it.
  virtual uint32_t InlinePeriod() const = 0;
  // The timer's call, as its worker would make it after a sleep.
  virtual void InlineCall() = 0;

 protected:
  ~InlineTimer() = default;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // A clock that makes timers' calls itself takes `timer` and answers true:
  // from now on, each period, it calls it until StopInline. Other clocks
  // answer false and the timer starts a worker.
  virtual bool StartInline(InlineTimer*) { return false; }
  virtual void StopInline(InlineTimer*) {}

  // GetTickCount: milliseconds from an arbitrary origin, wrapping at 2^32.
  virtual uint32_t TickCount() const = 0;

  // Blocks the calling worker for `ms` milliseconds, or until `stop` is
  // raised, whichever comes first. A period of 0 yields once.
  virtual void Sleep(uint32_t ms, const StopSignal& stop) = 0;

  // A worker brackets its life with these two, named by its stop signal, so
  // a clock driven by hand knows which workers it must wait for.
  // WorkerStarted comes on the starting thread before the worker's thread
  // runs, with the worker's first sleep: a clock driven by hand begins that
  // sleep there, at the time of the start and for the period of the start,
  // so the start is complete when the call that started the worker returns,
  // however late its thread first runs; the worker's first Sleep goes on
  // with it. WorkerEnded comes from the worker as it ends, or from the
  // starting thread when no thread could be made.
  virtual void WorkerStarted(const StopSignal& /*stop*/, uint32_t /*firstSleep*/) {}
  virtual void WorkerEnded(const StopSignal& /*stop*/) {}
};

// The operating system's tick count and sleep.
Clock& SystemClock();

// A clock that moves only when told to. Advance wakes each worker whose sleep
// ends within the step, one at a time, in time order (workers due at one
// instant in the order they started), and lets the next one go only once
// the one woken is asleep again (or has ended), dispatching the calling
// thread's messages meanwhile; so a worker's call runs completely, alone, at
// the exact time it is due, and the same steps give the same calls in the
// same order on any machine, however its threads are scheduled.
//
// With Workers::kInline the clock makes the timers' calls itself, inside
// Advance on the advancing thread, at the times their workers would wake: no
// worker thread, and no hand-off between threads, per call. Timers due at
// one instant are called in the order they started. Everything a call does
// then happens on the advancing thread, as work a worker sends there would;
// the timers' Start and Stop then come on that thread too.
class ManualClock final : public Clock {
 public:
  enum class Workers { kThreads, kInline };

  explicit ManualClock(uint32_t start = 0, Workers workers = Workers::kThreads);
  ~ManualClock() override;

  uint32_t TickCount() const override;
  void Sleep(uint32_t ms, const StopSignal& stop) override;
  void WorkerStarted(const StopSignal& stop, uint32_t firstSleep) override;
  void WorkerEnded(const StopSignal& stop) override;

  bool StartInline(InlineTimer* timer) override;
  void StopInline(InlineTimer* timer) override;

  void Advance(uint32_t ms);
  // Returns once every worker is asleep or ended, without moving time.
  void Settle();

 private:
  void AdvanceInline(uint64_t target);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vumara::platform
