// Worker threads and the calling thread's message dispatching.
//
// A control lives on one thread (the host's apartment). Work that another
// thread sends to it (a window message sent across threads) waits in that
// thread's queue until the thread dispatches: in its message loop, or inside
// a wait that dispatches, such as a timer's Stop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vumara::platform {

using ThreadId = uint64_t;

ThreadId CurrentThreadId();

// Whether the calling thread is `thread`, without making the calling thread
// reachable for sent work (a worker that asks stays as it is).
bool IsCurrentThread(ThreadId thread);

class Thread {
 public:
  using Entry = void (*)(void* arg);

  Thread();
  ~Thread();  // a thread still running is waited for (dispatching)
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs entry(arg) on a new thread, inside an apartment of its own where
  // the platform has them. False when no thread could be created.
  bool Start(Entry entry, void* arg);

  // Waits until the thread has ended, dispatching the calling thread's
  // messages meanwhile, then releases the thread. Nothing when not started.
  void JoinDispatching();

  bool Started() const;

  // Test seam: while set, Start fails as if the system had no threads left.
  static void FailStartsForTesting(bool fail);
  // Test seam: how many times Start has been asked for a thread in this
  // process, whether or not it got one (a build without threads asks none).
  static int StartsAskedForTesting();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs `work` on thread `target` and returns when it has run there. On the
// target thread itself it runs at once. The target runs it when it next
// dispatches; a target that never dispatches again blocks the caller.
void SendToThread(ThreadId target, const std::function<void()>& work);

// Runs everything other threads have sent to the calling thread so far.
// Returns how many items ran.
int DispatchMessages();

// Dispatches the calling thread's messages until `done()` holds. `done` is
// evaluated after each dispatched message and whenever NotifyWaiters() is
// called from any thread.
void WaitDispatching(const std::function<bool()>& done);

// Wakes every WaitDispatching so it re-evaluates its condition.
void NotifyWaiters();

// Test seam of the portable build: how many items other threads have sent to
// `target` that it has not begun to run.
int PendingWorkForTesting(ThreadId target);

}  // namespace vumara::platform
