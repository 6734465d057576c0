// Worker threads and cross-thread work in Win32 terms.
//
// Work sent to a thread travels as a window message to a message-only window
// that the target thread owns (one per thread, made when the thread first
// names itself or dispatches). A cross-thread SendMessage is answered by the
// target inside any GetMessage or PeekMessage, in our own waits and in a
// host's message loop alike, and the sender keeps answering messages sent to
// itself while it waits: two threads sending to each other do not deadlock.
#include "platform/thread.h"

#include <atomic>
#include <cwchar>
#include <map>

#include "platform/automation.h"
#include "platform/win32/message_wait.h"

namespace vumara::platform {
namespace {

constexpr UINT kRunWorkMessage = WM_APP + 0x56;

std::atomic<bool> failStarts{false};
std::atomic<int> startsAsked{0};
std::atomic<bool> classRegistered{false};

// One record per thread that owns a dispatcher window. The record is looked
// up by thread id under the registry lock; `ran` is written only by the
// owning thread.
struct Dispatcher {
  HWND window = nullptr;
  int ran = 0;
};

struct Registry {
  Registry() { InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  std::map<DWORD, Dispatcher*> byThread;
  // Every thread inside a WaitDispatching, with the event that wakes it.
  std::map<DWORD, HANDLE> waiting;
};

Registry& TheRegistry() {
  // Never destroyed: worker threads may still look things up while the
  // process ends.
  static Registry* registry = new Registry;
  return *registry;
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&TheRegistry), &module);
  return module;
}

LRESULT CALLBACK DispatcherProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The dispatcher windows' class, named after this copy of the code: a class
// outlives the DLL that registered it, and a copy loaded later elsewhere
// must not find one whose procedure is gone.
const wchar_t* DispatcherClass() {
  static wchar_t name[48] = {};
  if (name[0] == L'\0') {
    swprintf(name, sizeof(name) / sizeof(name[0]), L"VumaraDispatcher:%p", reinterpret_cast<void*>(&DispatcherProc));
  }
  return name;
}

LRESULT CALLBACK DispatcherProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunWorkMessage) {
    auto* work = reinterpret_cast<const std::function<void()>*>(lParam);
    auto* self = reinterpret_cast<Dispatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    (*work)();
    if (self != nullptr) ++self->ran;
    return 1;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool WindowOfThread(HWND window, DWORD thread) {
  return window != nullptr && IsWindow(window) && GetWindowThreadProcessId(window, nullptr) == thread;
}

// The calling thread's dispatcher, made on first use.
Dispatcher* OwnDispatcher() {
  Registry& r = TheRegistry();
  const DWORD self = GetCurrentThreadId();
  EnterCriticalSection(&r.lock);
  auto it = r.byThread.find(self);
  Dispatcher* found = it != r.byThread.end() ? it->second : nullptr;
  LeaveCriticalSection(&r.lock);
  if (found != nullptr && WindowOfThread(found->window, self)) return found;

  if (!classRegistered.exchange(true)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DispatcherProc;
    wc.hInstance = ThisModule();
    wc.lpszClassName = DispatcherClass();
    RegisterClassW(&wc);
  }
  auto* created = new Dispatcher;
  created->window =
      CreateWindowExW(0, DispatcherClass(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
  SetWindowLongPtrW(created->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));

  EnterCriticalSection(&r.lock);
  // Records of threads that have ended (their windows went with them) are
  // dropped here, so the registry does not grow with every worker.
  for (auto entry = r.byThread.begin(); entry != r.byThread.end();) {
    if (entry->first != self && !WindowOfThread(entry->second->window, entry->first)) {
      delete entry->second;
      entry = r.byThread.erase(entry);
    } else {
      ++entry;
    }
  }
  Dispatcher*& slot = r.byThread[self];
  delete slot;  // a stale record of an earlier thread with the same id
  slot = created;
  LeaveCriticalSection(&r.lock);
  return created;
}

HWND DispatcherWindowOf(DWORD thread) {
  Registry& r = TheRegistry();
  EnterCriticalSection(&r.lock);
  auto it = r.byThread.find(thread);
  HWND window = it != r.byThread.end() ? it->second->window : nullptr;
  LeaveCriticalSection(&r.lock);
  return WindowOfThread(window, thread) ? window : nullptr;
}

bool PumpOne(MSG& msg, bool& quit, WPARAM& quitCode) {
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return false;
  if (msg.message == WM_QUIT) {
    PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    quit = true;
    quitCode = msg.wParam;
    return true;
  }
  const bool unicode = msg.hwnd != nullptr && IsWindowUnicode(msg.hwnd);
  const BOOL got = unicode ? GetMessageW(&msg, nullptr, 0, 0) : GetMessageA(&msg, nullptr, 0, 0);
  if (got > 0) {
    TranslateMessage(&msg);
    if (unicode) {
      DispatchMessageW(&msg);
    } else {
      DispatchMessageA(&msg);
    }
  } else if (got == 0) {
    // GetMessage took a WM_QUIT that arrived after the peek.
    quit = true;
    quitCode = msg.wParam;
  }
  return true;
}

}  // namespace

namespace win32 {

void WaitForHandleDispatching(HANDLE handle) {
  bool quit = false;
  WPARAM quitCode = 0;
  for (;;) {
    const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
    if (result != WAIT_OBJECT_0 + 1) break;  // signalled, or the wait failed
    MSG msg;
    bool signalled = false;
    while (PumpOne(msg, quit, quitCode)) {
      if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
        signalled = true;
        break;
      }
      // A WM_QUIT stays out of the queue until the end; without this the
      // queue would look busy for ever.
    }
    if (signalled) break;
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

void WaitUntilDispatching(HANDLE wake, const std::function<bool()>& done) {
  bool quit = false;
  WPARAM quitCode = 0;
  while (!done()) {
    const DWORD result = MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result == WAIT_FAILED) break;
    MSG msg;
    bool finished = false;
    while (PumpOne(msg, quit, quitCode)) {
      if (done()) {
        finished = true;
        break;
      }
    }
    if (finished) break;
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

void ReleaseDispatchers() {
  Registry& r = TheRegistry();
  const DWORD self = GetCurrentThreadId();
  EnterCriticalSection(&r.lock);
  for (auto entry = r.byThread.begin(); entry != r.byThread.end();) {
    // Only the owner can destroy a window; the windows of threads that still
    // run stay (nothing reaches them once the registry is gone).
    if (entry->first == self && entry->second->window != nullptr) DestroyWindow(entry->second->window);
    delete entry->second;
    entry = r.byThread.erase(entry);
  }
  LeaveCriticalSection(&r.lock);
  if (classRegistered.exchange(false)) UnregisterClassW(DispatcherClass(), ThisModule());
}

}  // namespace win32

ThreadId CurrentThreadId() {
  OwnDispatcher();
  return GetCurrentThreadId();
}

bool IsCurrentThread(ThreadId thread) { return thread == GetCurrentThreadId(); }

void SendToThread(ThreadId target, const std::function<void()>& work) {
  if (target == GetCurrentThreadId()) {
    work();
    return;
  }
  // A thread that never named itself has no dispatcher and cannot be reached;
  // the work is not run rather than waited for for ever.
  HWND window = DispatcherWindowOf(static_cast<DWORD>(target));
  if (window == nullptr) return;
  SendMessageW(window, kRunWorkMessage, 0, reinterpret_cast<LPARAM>(&work));
}

int DispatchMessages() {
  Dispatcher* self = OwnDispatcher();
  const int before = self->ran;
  MSG msg;
  bool quit = false;
  WPARAM quitCode = 0;
  while (PumpOne(msg, quit, quitCode)) {
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return self->ran - before;
}

void WaitDispatching(const std::function<bool()>& done) {
  OwnDispatcher();
  Registry& r = TheRegistry();
  const DWORD self = GetCurrentThreadId();
  HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EnterCriticalSection(&r.lock);
  HANDLE outer = nullptr;  // a wait nested inside a dispatched message
  if (auto it = r.waiting.find(self); it != r.waiting.end()) outer = it->second;
  r.waiting[self] = wake;
  LeaveCriticalSection(&r.lock);

  win32::WaitUntilDispatching(wake, done);

  EnterCriticalSection(&r.lock);
  if (outer != nullptr) {
    r.waiting[self] = outer;
    SetEvent(outer);  // it may have missed a notification meant for it
  } else {
    r.waiting.erase(self);
  }
  LeaveCriticalSection(&r.lock);
  CloseHandle(wake);
}

void NotifyWaiters() {
  Registry& r = TheRegistry();
  EnterCriticalSection(&r.lock);
  for (const auto& [thread, wake] : r.waiting) SetEvent(wake);
  LeaveCriticalSection(&r.lock);
}

// A worker: Start hands the thread its entry and argument; the thread lives
// in a single-threaded apartment of its own for its whole run.
struct Thread::Impl {
  Entry entry = nullptr;
  void* arg = nullptr;
  HANDLE handle = nullptr;
  DWORD id = 0;

  static DWORD WINAPI Main(void* param) {
    auto* self = static_cast<Impl*>(param);
    const HRESULT init = CoInitialize(nullptr);
    self->entry(self->arg);
    if (SUCCEEDED(init)) CoUninitialize();
    return 0;
  }
};

Thread::Thread() = default;

Thread::~Thread() { JoinDispatching(); }

bool Thread::Start(Entry entry, void* arg) {
  if (impl_ || entry == nullptr) return false;
  startsAsked.fetch_add(1);
  if (failStarts.load()) return false;
  auto impl = std::make_unique<Impl>();
  impl->entry = entry;
  impl->arg = arg;
  impl->handle = CreateThread(nullptr, 0, &Impl::Main, impl.get(), 0, &impl->id);
  if (impl->handle == nullptr) return false;
  impl_ = std::move(impl);
  return true;
}

void Thread::JoinDispatching() {
  if (!impl_) return;
  win32::WaitForHandleDispatching(impl_->handle);
  // A failed wait must not free what the thread may still use: wait plainly.
  if (WaitForSingleObject(impl_->handle, 0) != WAIT_OBJECT_0) WaitForSingleObject(impl_->handle, INFINITE);
  CloseHandle(impl_->handle);
  impl_.reset();
}

bool Thread::Started() const { return impl_ != nullptr; }

void Thread::FailStartsForTesting(bool fail) { failStarts.store(fail); }

int Thread::StartsAskedForTesting() { return startsAsked.load(); }

}  // namespace vumara::platform
