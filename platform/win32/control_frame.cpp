#include "platform/win32/control_frame.h"

#include <cwchar>

#include "platform/win32/module.h"

namespace vumara::host {

// The system function keeps a 64-bit product and rounds to nearest, so MulDiv(5, 1, 2) gives 3. It
// returns -1 when c is zero or the result does not fit.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) { return ::MulDiv(a, b, c); }

namespace {

// The fitting a worker asks of the window's thread (QueueFitting).
constexpr UINT kRunFittingMessage = WM_USER + 0x56;

// Falls back to 96 when there is no screen device context or it reports nothing positive, so
// callers can divide by the result.
int32_t ScreenCaps(int index) {
  HDC screen = GetDC(nullptr);
  const int value = screen != nullptr ? GetDeviceCaps(screen, index) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return value > 0 ? value : 96;
}

}  // namespace

int32_t ScreenDpiX() { return ScreenCaps(LOGPIXELSX); }
int32_t ScreenDpiY() { return ScreenCaps(LOGPIXELSY); }

// A real screen's resolution is what the system reports.
void SetScreenDpiForTesting(int32_t, int32_t) {}

ControlFrame::ControlFrame() = default;

// The window goes first, while the sites are still held. A virtual call in a destructor runs this
// class's version, not that of a derived class.
ControlFrame::~ControlFrame() {
  DestroyNativeWindow();
  oleSite_.Release();
  if (clientSite_ != nullptr) clientSite_->Release();
}

void ControlFrame::SetClientSite(IOleClientSite* site) {
  // The new site is referenced before the old one is released, so setting the same site again
  // cannot drop its last reference in between.
  if (site != nullptr) site->AddRef();
  if (clientSite_ != nullptr) clientSite_->Release();
  clientSite_ = site;
}

HRESULT ControlFrame::AcquireSite(InPlaceSite** site) {
  if (clientSite_ == nullptr) return E_UNEXPECTED;
  IOleInPlaceSite* inPlace = nullptr;
  if (FAILED(clientSite_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace))) ||
      inPlace == nullptr) {
    return E_FAIL;
  }
  // The reference from QueryInterface passes to oleSite_. The caller gets a pointer to a member of
  // this frame, valid as long as the frame lives and not to be deleted.
  oleSite_.Attach(inPlace);
  *site = &oleSite_;
  return S_OK;
}

void ControlFrame::ReleaseSite() { oleSite_.Release(); }

HRESULT ControlFrame::CreateNativeWindow(const RECT& pos, const RECT&) {
  HWND parent = nullptr;
  IOleInPlaceSite* site = oleSite_.Site();
  if (site == nullptr || FAILED(site->GetWindow(&parent)) || parent == nullptr) return E_FAIL;
  // Work sent to the window's thread reaches it through the thread's
  // dispatcher, which naming the thread makes. Known before creation:
  // WM_SIZE and WM_MOVE arrive while the window is made.
  windowThread_.store(platform::CurrentThreadId(), std::memory_order_release);
  // A request posted to an earlier window went with it.
  fittingQueued_.store(false);
  HWND window = CreateWindowExW(
      0, WindowClassName(), nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, pos.left, pos.top,
      pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, vumara::win32::Module::Instance(), this);
  if (window == nullptr) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    windowThread_.store(0, std::memory_order_release);
    return FAILED(hr) ? hr : E_FAIL;
  }
  return S_OK;
}

void ControlFrame::DestroyNativeWindow() {
  // Taking the handle out in one step makes a second call find null and do nothing.
  HWND window = window_.exchange(nullptr);
  windowThread_.store(0, std::memory_order_release);
  if (window == nullptr) return;
  // The window forgets its frame first: the messages of its destruction
  // must not reach a control that is going.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

void ControlFrame::MoveNativeWindow(const RECT& pos) {
  HWND window = window_.load();
  if (window == nullptr) return;
  SetWindowPos(window, nullptr, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window itself stays, and window_ keeps its handle so that DestroyNativeWindow can still
// destroy it later.
void ControlFrame::DetachNativeWindow() {
  // Messages waiting in the queue, and later ones, go to DefWindowProcW.
  if (HWND window = window_.load(); window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

LRESULT ControlFrame::PaintNativeWindow(WPARAM wParam) {
  // A WM_PAINT may bring the device context to paint into in wParam.
  HWND window = window_.load();
  PAINTSTRUCT ps;
  HDC given = reinterpret_cast<HDC>(wParam);
  // BeginPaint also marks the window's invalid area as painted; without it WM_PAINT would keep
  // coming. EndPaint must match it, so both are skipped for a device context that was passed in.
  HDC dc = given != nullptr ? given : BeginPaint(window, &ps);
  DrawInfo info{reinterpret_cast<gfx::Dc>(dc), RECT{}};
  GetClientRect(window, &info.bounds);
  OnDraw(info);
  if (given == nullptr) EndPaint(window, &ps);
  return 0;
}

bool ControlFrame::QueueFitting() {
  if (fittingQueued_.exchange(true)) return true;
  HWND window = window_.load();
  if (window == nullptr || !PostMessageW(window, kRunFittingMessage, 0, 0)) fittingQueued_.store(false);
  return true;
}

LRESULT ControlFrame::DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_.load();
  return window != nullptr ? DefWindowProcW(window, message, wParam, lParam) : 0;
}

// Takes over the caller's reference without AddRef, after letting go of the previous site and its
// host windows.
void ControlFrame::OleSite::Attach(IOleInPlaceSite* site) {
  Release();
  site_ = site;
}

void ControlFrame::OleSite::Release() {
  ReleaseHostWindows();
  if (site_ != nullptr) site_->Release();
  site_ = nullptr;
}

void ControlFrame::OleSite::ReleaseHostWindows() {
  if (hostFrame_ != nullptr) hostFrame_->Release();
  if (hostDocument_ != nullptr) hostDocument_->Release();
  hostFrame_ = nullptr;
  hostDocument_ = nullptr;
}

HRESULT ControlFrame::OleSite::GetWindowContext(RECT* pos, RECT* clip) {
  OLEINPLACEFRAMEINFO info{};
  info.cb = sizeof(info);
  // The call below overwrites both pointers, so references from an earlier call must be given back
  // first.
  ReleaseHostWindows();
  const HRESULT hr = site_->GetWindowContext(&hostFrame_, &hostDocument_, pos, clip, &info);
  if (FAILED(hr)) ReleaseHostWindows();
  return hr;
}

HRESULT ControlFrame::OleSite::OnUIActivate() {
  const HRESULT hr = site_->OnUIActivate();
  IOleInPlaceActiveObject* active = frame_.ActiveObjectForHost();
  // A null object, the default from ActiveObjectForHost, tells the host that nothing is active.
  if (hostFrame_ != nullptr) hostFrame_->SetActiveObject(active, nullptr);
  if (hostDocument_ != nullptr) hostDocument_->SetActiveObject(active, nullptr);
  return hr;
}

HRESULT ControlFrame::OleSite::OnUIDeactivate() {
  // Reverse order of activation: the host's windows forget the active object before the site hears
  // of the deactivation.
  if (hostFrame_ != nullptr) hostFrame_->SetActiveObject(nullptr, nullptr);
  if (hostDocument_ != nullptr) hostDocument_->SetActiveObject(nullptr, nullptr);
  return site_->OnUIDeactivate(FALSE);
}

HRESULT ControlFrame::OleSite::OnPosRectChange(const RECT& pos) {
  // The COM method takes a non-const pointer, so the host gets a copy and the caller's rectangle
  // stays untouched.
  RECT copy = pos;
  return site_->OnPosRectChange(&copy);
}

HRESULT ControlFrame::OleSite::OnInPlaceDeactivate() {
  ReleaseHostWindows();
  return site_->OnInPlaceDeactivate();
}

namespace {
wchar_t windowClassName[48] = {};
bool windowClassRegistered = false;
}  // namespace

void ControlFrame::UnregisterWindowClass() {
  if (!windowClassRegistered) return;
  // Cleared so that a later WindowClassName call registers the class again.
  windowClassRegistered = false;
  UnregisterClassW(windowClassName, vumara::win32::Module::Instance());
}

const wchar_t* ControlFrame::WindowClassName() {
  // A name made at run time from this module's address, so two copies of
  // the control loaded from different files never share a class.
  wchar_t* name = windowClassName;
  bool& registered = windowClassRegistered;
  if (!registered) {
    // The prefix takes 11 characters, which leaves 36 of the 48 for the address and one for the
    // terminator.
    swprintf(name, sizeof(windowClassName) / sizeof(windowClassName[0]), L"OrqVumara2:%p",
             reinterpret_cast<void*>(&ControlFrame::WindowProc));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &ControlFrame::WindowProc;
    wc.hInstance = vumara::win32::Module::Instance();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    // An existing class of this name counts as registered. After any other failure the flag stays
    // false and the next call tries again.
    registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }
  return name;
}

LRESULT CALLBACK ControlFrame::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<ControlFrame*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Known before WM_CREATE, WM_MOVE and WM_SIZE arrive.
    if (self != nullptr) self->window_.store(hwnd);
  }
  auto* self = reinterpret_cast<ControlFrame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->window_.compare_exchange_strong(hwnd, nullptr);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  // The host may let go of the control inside a notification this message
  // raises: the last release waits until the message is handled.
  KeepAlive alive(*self);
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT ControlFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunFittingMessage) {
    // Taken before it runs: a paint that still finds the window off its
    // size meanwhile asks again.
    fittingQueued_.store(false);
    RunQueuedFitting();
    return 0;
  }
  LRESULT result = 0;
  if (ProcessWindowMessage(message, wParam, lParam, result)) return result;
  return DefWindowProcW(window_.load(), message, wParam, lParam);
}

}  // namespace vumara::host
