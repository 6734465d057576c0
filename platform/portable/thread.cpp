/*
 * Passes work between threads: a sender puts a pointer to an item on its own stack into the
 * target's queue and sleeps, and the target runs it on dispatching, marks it done and wakes the
 * sleepers. Queues, done flags and the generation counter share one mutex, which is not held while
 * sent work runs, so that work may itself send or dispatch. Joining uses the same wait, so a
 * worker's sends to the joining thread still run.
 */
#include "platform/thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace vumara::platform {
namespace {

// One queue per thread that has been sent work, plus one condition that every
// dispatching wait listens to.
struct SentWork {
  std::function<void()> work;
  bool done = false;
};

struct Queues {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<ThreadId, std::deque<SentWork*>> pending;
  uint64_t generation = 0;  // bumped by every post, completion and notify
};

Queues& TheQueues() {
  static Queues queues;
  return queues;
}

// Starts at 1 because 0 in thisThreadId means that the thread has not asked for an id yet.
std::atomic<ThreadId> nextThreadId{1};
thread_local ThreadId thisThreadId = 0;

std::atomic<bool> failStarts{false};
std::atomic<int> startsAsked{0};

}  // namespace

ThreadId CurrentThreadId() {
  if (thisThreadId == 0) thisThreadId = nextThreadId.fetch_add(1);
  return thisThreadId;
}

bool IsCurrentThread(ThreadId thread) { return thread != 0 && thisThreadId == thread; }

int PendingWorkForTesting(ThreadId target) {
  Queues& q = TheQueues();
  std::lock_guard<std::mutex> lock(q.mutex);
  auto it = q.pending.find(target);
  return it == q.pending.end() ? 0 : static_cast<int>(it->second.size());
}

int DispatchMessages() {
  Queues& q = TheQueues();
  const ThreadId self = CurrentThreadId();
  int ran = 0;
  for (;;) {
    SentWork* item = nullptr;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      auto it = q.pending.find(self);
      if (it == q.pending.end() || it->second.empty()) break;
      item = it->second.front();
      it->second.pop_front();
    }
    item->work();
    ++ran;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      // Once this is set and the mutex released, the sender may return and its item is gone, so
      // the item is not touched after this block.
      item->done = true;
      ++q.generation;
    }
    q.changed.notify_all();
  }
  return ran;
}

void SendToThread(ThreadId target, const std::function<void()>& work) {
  if (target == CurrentThreadId()) {
    work();
    return;
  }
  Queues& q = TheQueues();
  SentWork item{work, false};
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.pending[target].push_back(&item);
    ++q.generation;
  }
  q.changed.notify_all();
  // While waiting, this thread still answers what is sent to it, so two
  // threads that send to each other do not deadlock.
  WaitDispatching([&] {
    std::lock_guard<std::mutex> lock(q.mutex);
    return item.done;
  });
}

void WaitDispatching(const std::function<bool()>& done) {
  Queues& q = TheQueues();
  const ThreadId self = CurrentThreadId();
  for (;;) {
    DispatchMessages();
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      // Read before done() is tested: if a notify raises the count from 7 to 8 during the test,
      // the wait below sees 8 against 7 and loops at once instead of sleeping through it.
      seen = q.generation;
    }
    if (done()) return;
    std::unique_lock<std::mutex> lock(q.mutex);
    q.changed.wait(lock, [&] {
      if (q.generation != seen) return true;
      // Work posted after the dispatch but before `seen` was read is already in the count, so only
      // the queue itself reveals it.
      auto it = q.pending.find(self);
      return it != q.pending.end() && !it->second.empty();
    });
  }
}

void NotifyWaiters() {
  Queues& q = TheQueues();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    ++q.generation;
  }
  q.changed.notify_all();
}

struct Thread::Impl {
  std::thread thread;
  std::atomic<bool> ended{false};
};

Thread::Thread() = default;

Thread::~Thread() { JoinDispatching(); }

bool Thread::Start(Entry entry, void* arg) {
  if (impl_) return false;
  startsAsked.fetch_add(1);
  if (failStarts.load()) return false;
  auto impl = std::make_unique<Impl>();
  // The heap address stays the same when impl moves into impl_, so the new thread can use it
  // before Start returns.
  Impl* raw = impl.get();
  try {
    impl->thread = std::thread([raw, entry, arg] {
      entry(arg);
      raw->ended.store(true);
      NotifyWaiters();
    });
  } catch (const std::system_error&) {
    return false;
  }
  impl_ = std::move(impl);
  return true;
}

void Thread::JoinDispatching() {
  if (!impl_) return;
  Impl* raw = impl_.get();
  // Joining straight away would deadlock with a worker that is waiting for this thread to run its
  // sent work.
  WaitDispatching([raw] { return raw->ended.load(); });
  raw->thread.join();
  impl_.reset();
}

bool Thread::Started() const { return impl_ != nullptr; }

void Thread::FailStartsForTesting(bool fail) { failStarts.store(fail); }

int Thread::StartsAskedForTesting() { return startsAsked.load(); }

}  // namespace vumara::platform
