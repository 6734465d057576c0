// The Win32 platform layer: the sample array view over real safe arrays,
// the worker thread's apartment, the message-dispatching wait of a timer's
// Stop, cross-thread work, and the system clock's sleep cut short.
#include <atomic>

#include "lines/timer.h"
#include "platform/automation.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "tests/win32/com_test.h"

namespace vumara::test {
namespace {

// Runs the platform layer against real Win32 objects: safe arrays, a message-only window, worker
// threads and the thread's message queue. Most thread tests have one shape: a worker needs
// something from the test thread, and the test passes only if that thread keeps dispatching while
// it waits. Counting is the timer owner for the tests on the system clock, with atomic results
// because its worker writes them while the test thread reads. The last test replaces real time
// with a clock moved by hand, so its expected ticks are exact.
TEST(SampleArrayView, ReadsBoundsTypeAndDataOfRealSafeArrays) {
  struct Case {
    const char* what;
    VARTYPE vt;
    LONG lower;
    ULONG count;
    bool twoDimensions;
    LONG upperBound;
    int64_t available;
    bool shortElements;
  };
  // The upper bound is lower + count - 1: 5 + 10 - 1 = 14 for the shifted array, and -1 for the
  // empty one, whose bound status is still S_OK. A wrong element type or a second dimension leaves
  // the bounds readable but makes available 0.
  const Case cases[] = {
      {"shorts from 0", VT_I2, 0, 16, false, 15, 16, true},
      {"unsigned shorts", VT_UI2, 0, 8, false, 7, 8, true},
      {"shorts from 5", VT_I2, 5, 10, false, 14, 10, true},
      {"empty", VT_I2, 0, 0, false, -1, 0, true},
      {"longs are never read as shorts", VT_I4, 0, 16, false, 15, 0, false},
      {"two dimensions are never read flat", VT_I2, 0, 4, true, 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SAFEARRAY* array = nullptr;
    if (c.twoDimensions) {
      // SAFEARRAYBOUND holds the element count first, then the lower bound. The expected upper
      // bound 3 is that of the first dimension (4 elements from 0); the second would give 2.
      SAFEARRAYBOUND bounds[2] = {{c.count, c.lower}, {3, 0}};
      array = SafeArrayCreate(c.vt, 2, bounds);
    } else {
      array = SafeArrayCreateVector(c.vt, c.lower, c.count);
    }
    ASSERT_NE(array, nullptr);
    const SampleArrayView view = ViewSampleArray(array);
    EXPECT_EQ(view.boundStatus, S_OK);
    EXPECT_EQ(view.upperBound, c.upperBound);
    EXPECT_EQ(view.available, c.available);
    EXPECT_EQ(view.shortElements, c.shortElements);
    EXPECT_EQ(view.dimensions, c.twoDimensions ? 2u : 1u);
    EXPECT_EQ(view.data, array->pvData);
    SafeArrayDestroy(array);
  }
  EXPECT_TRUE(FAILED(ViewSampleArray(nullptr).boundStatus));
  EXPECT_EQ(ViewSampleArray(nullptr).available, 0);
}

// A timer whose owner counts calls and records the apartment it runs in.
class Counting final : public CTimer<Counting> {
 public:
  Counting() : CTimer<Counting>(platform::SystemClock()) {}
  // Stop has to run here, while calls, ownApartment and target still exist: members are destroyed
  // before the base class destructor runs.
  ~Counting() { Stop(); }
  void OnTimer() {
    // CoInitialize on a thread that already has its apartment says S_FALSE.
    const HRESULT hr = CoInitialize(nullptr);
    if (hr == S_FALSE) ownApartment.store(true);
    // S_FALSE is a success code too and adds to the thread's count of initializations, so it needs
    // its own CoUninitialize.
    if (SUCCEEDED(hr)) CoUninitialize();
    if (target != nullptr) {
      // Blocks until the owner's thread answers: only a dispatching Stop
      // lets this call finish.
      SendMessageW(target, WM_USER, 0, 0);
    }
    // Counted after the send, so a call that has been answered may not be counted yet.
    calls.fetch_add(1);
  }
  std::atomic<int> calls{0};
  std::atomic<bool> ownApartment{false};
  HWND target = nullptr;
};

// Runs on the thread that created the window, even for a message sent by the worker. The user data
// is null until the test sets it after creation, hence the check.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    auto* count = reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (count != nullptr) count->fetch_add(1);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(Timer, WorkerRunsInItsOwnApartmentAndStopDispatchesMessagesSentToThisThread) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VumaraTimerTestWindow";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  std::atomic<int> answered{0};
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&answered));

  Counting timer;
  timer.target = window;
  // The target is set before Start because the worker reads this plain pointer without a lock.
  timer.Start(1);
  // Wait for the first call to be under way: it sends to this thread.
  while (answered.load() == 0) {
    MSG msg;
    // A message sent from another thread is delivered inside PeekMessageW and not returned by it,
    // so CountingProc may run although the inner loop has nothing to dispatch. The timeout of one
    // second only bounds each wait before answered is read again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  timer.Stop();  // would never return if it did not answer the worker
  const int calls = timer.calls.load();
  EXPECT_GE(calls, 1);
  EXPECT_TRUE(timer.ownApartment.load());
  EXPECT_FALSE(timer.IsRunning());
  Sleep(20);
  EXPECT_EQ(timer.calls.load(), calls) << "no call after Stop";
  DestroyWindow(window);
}

TEST(Timer, StopCutsALongSleepShortAndNeverCallsTheOwner) {
  Counting timer;
  // About 24.8 days in milliseconds, so the test ends only if Stop wakes the sleeping worker.
  timer.Start(0x7FFFFFFF);  // the longest TickReleaseTime
  timer.Stop();
  EXPECT_EQ(timer.calls.load(), 0);
  timer.Start(20);
  timer.Stop();
  EXPECT_EQ(timer.calls.load(), 0);
}

TEST(Threads, SendToThreadRunsOnTheTargetWhenItDispatches) {
  const platform::ThreadId self = platform::CurrentThreadId();
  std::atomic<DWORD> ranOn{0};
  std::atomic<bool> done{false};
  platform::Thread worker;
  // The thread function takes one void pointer, so its arguments travel in this struct. It lives
  // on the test's stack and must outlast the worker, which the join below ensures.
  struct Args {
    platform::ThreadId target;
    std::atomic<DWORD>* ranOn;
    std::atomic<bool>* done;
  } args{self, &ranOn, &done};
  ASSERT_TRUE(worker.Start(
      [](void* p) {
        auto* a = static_cast<Args*>(p);
        platform::SendToThread(a->target, [a] { a->ranOn->store(GetCurrentThreadId()); });
        // The flag is set before the notification, so a waiter that wakes and tests its condition
        // again finds it true.
        a->done->store(true);
        platform::NotifyWaiters();
      },
      &args));
  platform::WaitDispatching([&] { return done.load(); });
  EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
  worker.JoinDispatching();
  EXPECT_FALSE(worker.Started());

  // On the target itself the work runs at once.
  bool here = false;
  platform::SendToThread(self, [&] { here = true; });
  EXPECT_TRUE(here);
  EXPECT_EQ(platform::DispatchMessages(), 0);
}

TEST(Threads, FailedStartsLeaveTheTimerIdle) {
  platform::Thread::FailStartsForTesting(true);
  Counting timer;
  timer.Start(5);
  EXPECT_FALSE(timer.IsRunning());
  // The switch is static and would reach later tests, so it is turned back here. The EXPECT above,
  // unlike an ASSERT, lets this line run even when the check fails.
  platform::Thread::FailStartsForTesting(false);
  timer.Start(5);
  EXPECT_TRUE(timer.IsRunning());
  timer.Stop();
}

TEST(Threads, StopKeepsAQuitMessageForTheHostsLoop) {
  Counting timer;
  timer.Start(1);
  PostQuitMessage(3);
  timer.Stop();
  MSG msg;
  // Taking the message out also keeps it from ending a message loop of a later test.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(Lock, IsReentrantForItsOwnerAndExcludesOthers) {
  platform::Lock lock;
  lock.Enter();
  lock.Enter();
  std::atomic<bool> entered{false};
  platform::Thread other;
  struct Args {
    platform::Lock* lock;
    std::atomic<bool>* entered;
  } args{&lock, &entered};
  ASSERT_TRUE(other.Start(
      [](void* p) {
        auto* a = static_cast<Args*>(p);
        a->lock->Enter();
        a->entered->store(true);
        a->lock->Leave();
      },
      &args));
  Sleep(20);
  EXPECT_FALSE(entered.load());
  // Two Enters need two Leaves: this one only lowers the depth from 2 to 1, so the other thread
  // must still be waiting.
  lock.Leave();
  EXPECT_FALSE(entered.load());
  lock.Leave();
  other.JoinDispatching();
  EXPECT_TRUE(entered.load());
}

TEST(ManualClock, WakesSleepersInTimeOrder) {
  platform::ManualClock clock(0xFFFFFFF0u);  // across the wrap of the tick count
  class Ticking final : public CTimer<Ticking> {
   public:
    explicit Ticking(platform::Clock& c) : CTimer<Ticking>(c) {}
    ~Ticking() { Stop(); }
    // The vector has no lock: the worker alone appends, and the test reads it only after Stop.
    void OnTimer() { stamps.push_back(TimerClock().TickCount()); }
    std::vector<uint32_t> stamps;
  } timer(clock);
  timer.Start(10);
  clock.Advance(35);
  timer.Stop();
  // Ticks fall 10, 20 and 30 after the start: 0xFFFFFFF0 + 10 is 0xFFFFFFFA, and 10 more wraps to
  // 4, then 14. The next would be at 40, beyond the 35 advanced.
  const std::vector<uint32_t> expected = {0xFFFFFFFAu, 0x00000004u, 0x0000000Eu};
  EXPECT_EQ(timer.stamps, expected);
}

}  // namespace
}  // namespace vumara::test
