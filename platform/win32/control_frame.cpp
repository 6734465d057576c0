#include "platform/win32/control_frame.h"

#include <cwchar>

#include "platform/win32/module.h"

namespace vumara::host {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) { return ::MulDiv(a, b, c); }

namespace {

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

ControlFrame::~ControlFrame() {
  DestroyFrameWindow();
  ReleaseHostWindows();
  if (inPlaceSite_ != nullptr) inPlaceSite_->Release();
  if (clientSite_ != nullptr) clientSite_->Release();
}

HRESULT ControlFrame::InPlaceActivate(LONG verb, const RECT* pos) { return FrameInPlaceActivate(verb, pos); }
HRESULT ControlFrame::InPlaceDeactivate() { return FrameInPlaceDeactivate(); }
HRESULT ControlFrame::SetExtent(DWORD aspect, SIZEL* size) { return FrameSetExtent(aspect, size); }
HRESULT ControlFrame::OnDraw(DrawInfo&) { return S_OK; }
bool ControlFrame::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  HWND window = window_.load();
  switch (message) {
    case WM_PAINT: {
      // A WM_PAINT may bring the device context to paint into in wParam.
      PAINTSTRUCT ps;
      HDC given = reinterpret_cast<HDC>(wParam);
      HDC dc = given != nullptr ? given : BeginPaint(window, &ps);
      DrawInfo info{reinterpret_cast<gfx::Dc>(dc), RECT{}};
      GetClientRect(window, &info.bounds);
      OnDraw(info);
      if (given == nullptr) EndPaint(window, &ps);
      result = 0;
      return true;
    }
    case WM_SETFOCUS:
    case WM_MOUSEACTIVATE:
      if (m_bInPlaceActive.load() && !uiActive_) InPlaceActivate(kVerbUiActivate, nullptr);
      return false;
    case WM_KILLFOCUS:
      return false;
    default:
      break;
  }
  if (IsReflectedNotification(message)) {
    result = DefWindowProcA(window, message - kOcmBase, wParam, lParam);
    return true;
  }
  return false;
}

HRESULT ControlFrame::SetObjectRects(const RECT* pos, const RECT*) {
  if (pos == nullptr) return E_POINTER;
  m_rcPos = *pos;
  PublishGeometry();
  HWND window = window_.load();
  if (window != nullptr) {
    SetWindowPos(window, nullptr, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return S_OK;
}

void ControlFrame::SetClientSite(IOleClientSite* site) {
  if (site != nullptr) site->AddRef();
  if (clientSite_ != nullptr) clientSite_->Release();
  clientSite_ = site;
}

void ControlFrame::BeginTeardown() {
  MarkTearingDown();
  if (HWND window = window_.load(); window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

HRESULT ControlFrame::FrameInPlaceActivate(LONG verb, const RECT* pos) {
  if (clientSite_ == nullptr || IsTearingDown()) return E_UNEXPECTED;
  if (!m_bInPlaceActive.load()) {
    IOleInPlaceSite* site = nullptr;
    if (FAILED(clientSite_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site)))) return E_FAIL;
    if (site->CanInPlaceActivate() != S_OK) {
      site->Release();
      return E_FAIL;
    }
    if (inPlaceSite_ != nullptr) inPlaceSite_->Release();
    inPlaceSite_ = site;
    inPlaceSite_->OnInPlaceActivate();
    m_bInPlaceActive.store(true);
  }

  if (window_.load() == nullptr) {
    HWND parent = nullptr;
    if (FAILED(inPlaceSite_->GetWindow(&parent)) || parent == nullptr) return E_FAIL;
    RECT rcPos = pos != nullptr ? *pos : m_rcPos;
    RECT rcClip = rcPos;
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof(info);
    ReleaseHostWindows();
    if (FAILED(inPlaceSite_->GetWindowContext(&hostFrame_, &hostDocument_, &rcPos, &rcClip, &info))) {
      ReleaseHostWindows();
    }
    m_rcPos = rcPos;
    PublishGeometry();
    // Work sent to the window's thread reaches it through the thread's
    // dispatcher, which naming the thread makes. Known before creation:
    // WM_SIZE and WM_MOVE arrive while the window is made.
    windowThread_.store(platform::CurrentThreadId(), std::memory_order_release);
    HWND window = CreateWindowExW(
        0, WindowClassName(), nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rcPos.left, rcPos.top,
        rcPos.right - rcPos.left, rcPos.bottom - rcPos.top, parent, nullptr, vumara::win32::Module::Instance(), this);
    if (window == nullptr) {
      const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
      windowThread_.store(0, std::memory_order_release);
      return FAILED(hr) ? hr : E_FAIL;
    }
  }

  const bool uiVerb = verb == kVerbUiActivate || verb == kVerbPrimary;
  if (uiVerb && !uiActive_) {
    uiActive_ = true;
    inPlaceSite_->OnUIActivate();
    IOleInPlaceActiveObject* active = ActiveObjectForHost();
    if (hostFrame_ != nullptr) hostFrame_->SetActiveObject(active, nullptr);
    if (hostDocument_ != nullptr) hostDocument_->SetActiveObject(active, nullptr);
  }
  return S_OK;
}

HRESULT ControlFrame::FrameUIDeactivate() {
  if (!uiActive_) return S_OK;
  uiActive_ = false;
  if (hostFrame_ != nullptr) hostFrame_->SetActiveObject(nullptr, nullptr);
  if (hostDocument_ != nullptr) hostDocument_->SetActiveObject(nullptr, nullptr);
  if (inPlaceSite_ != nullptr) inPlaceSite_->OnUIDeactivate(FALSE);
  return S_OK;
}

void ControlFrame::ReleaseHostWindows() {
  if (hostFrame_ != nullptr) hostFrame_->Release();
  if (hostDocument_ != nullptr) hostDocument_->Release();
  hostFrame_ = nullptr;
  hostDocument_ = nullptr;
}

HRESULT ControlFrame::FrameInPlaceDeactivate() {
  if (!m_bInPlaceActive.load()) return S_OK;
  FrameUIDeactivate();
  m_bInPlaceActive.store(false);
  DestroyFrameWindow();
  ReleaseHostWindows();
  if (inPlaceSite_ != nullptr) {
    inPlaceSite_->OnInPlaceDeactivate();
    inPlaceSite_->Release();
    inPlaceSite_ = nullptr;
  }
  return S_OK;
}

void ControlFrame::DestroyFrameWindow() {
  HWND window = window_.exchange(nullptr);
  windowThread_.store(0, std::memory_order_release);
  if (window == nullptr) return;
  // The window forgets its frame first: the messages of its destruction
  // must not reach a control that is going.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

LRESULT ControlFrame::DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_.load();
  return window != nullptr ? DefWindowProcW(window, message, wParam, lParam) : 0;
}

HRESULT ControlFrame::NotifyPosRectChange(const RECT& pos) {
  if (inPlaceSite_ == nullptr) return S_OK;
  RECT copy = pos;
  return inPlaceSite_->OnPosRectChange(&copy);
}

namespace {
wchar_t windowClassName[48] = {};
bool windowClassRegistered = false;
}  // namespace

void ControlFrame::UnregisterWindowClass() {
  if (!windowClassRegistered) return;
  windowClassRegistered = false;
  UnregisterClassW(windowClassName, vumara::win32::Module::Instance());
}

const wchar_t* ControlFrame::WindowClassName() {
  // A name made at run time from this module's address, so two copies of
  // the control loaded from different files never share a class.
  wchar_t* name = windowClassName;
  bool& registered = windowClassRegistered;
  if (!registered) {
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
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT ControlFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (ProcessWindowMessage(message, wParam, lParam, result)) return result;
  return DefWindowProcW(window_.load(), message, wParam, lParam);
}

}  // namespace vumara::host
