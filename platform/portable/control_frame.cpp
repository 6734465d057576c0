#include "platform/portable/control_frame.h"

#include <atomic>
#include <cstdlib>

#include "platform/portable/raster.h"
#include "platform/portable/window.h"

namespace vumara::host {
namespace {

constexpr int32_t kDefaultDpi = 96;
constexpr COLORREF kWindowBrushColor = 0x00FFFFFF;  // COLOR_WINDOW, the class brush

std::atomic<int32_t> dpiX{kDefaultDpi};
std::atomic<int32_t> dpiY{kDefaultDpi};

}  // namespace

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const int64_t num = product < 0 ? -product : product;
  const int64_t den = c < 0 ? -static_cast<int64_t>(c) : c;
  int64_t q = (num + den / 2) / den;
  if (negative) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

int32_t ScreenDpiX() { return dpiX.load(); }
int32_t ScreenDpiY() { return dpiY.load(); }

void SetScreenDpiForTesting(int32_t x, int32_t y) {
  dpiX.store(x > 0 ? x : kDefaultDpi);
  dpiY.store(y > 0 ? y : kDefaultDpi);
}

ControlFrame::ControlFrame() = default;

ControlFrame::~ControlFrame() { DestroyFrameWindow(); }

HRESULT ControlFrame::InPlaceActivate(LONG verb, const RECT* pos) { return FrameInPlaceActivate(verb, pos); }
HRESULT ControlFrame::InPlaceDeactivate() { return FrameInPlaceDeactivate(); }
HRESULT ControlFrame::SetExtent(DWORD aspect, SIZEL* size) { return FrameSetExtent(aspect, size); }
HRESULT ControlFrame::OnDraw(DrawInfo&) { return S_OK; }

bool ControlFrame::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case kWmPaint:
      result = OnPaint(wParam);
      return true;
    case kWmSetFocus:
    case kWmMouseActivate:
      // Focus or a click UI-activates an in-place active control; the
      // default procedure still answers the message.
      UiActivateFromWindow();
      return false;
    case kWmKillFocus:
      return false;
    default:
      break;
  }
  if (IsReflectedNotification(message)) {
    result = DefaultWindowProc(message - kOcmBase, wParam, lParam);
    return true;
  }
  return false;
}

HRESULT ControlFrame::SetObjectRects(const RECT* pos, const RECT*) {
  if (pos == nullptr) return E_POINTER;
  const RECT rect = *pos;  // `pos` may be m_rcPos itself, which the moves below can change
  m_rcPos = rect;
  PublishGeometry();
  if (window_) window_->SetRect(rect);
  return S_OK;
}

void ControlFrame::SetClientSite(InPlaceSite* site) { clientSite_ = site; }

HRESULT ControlFrame::DoVerb(LONG verb, InPlaceSite* activeSite, const RECT* pos) {
  switch (verb) {
    case kVerbUiActivate:
      if (uiActive_) return S_OK;
      [[fallthrough]];
    case kVerbShow:
    case kVerbInPlaceActivate:
    case kVerbPrimary:
      if (inPlaceSite_ == nullptr) inPlaceSite_ = activeSite != nullptr ? activeSite : clientSite_;
      return InPlaceActivate(verb, pos);
    default:
      return E_NOTIMPL;
  }
}

HRESULT ControlFrame::Close() {
  InPlaceDeactivate();
  inPlaceSite_ = nullptr;
  return S_OK;
}

HRESULT ControlFrame::Draw(DWORD aspect, gfx::Dc dc, const RECT* bounds) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (dc == nullptr || bounds == nullptr) return E_INVALIDARG;
  DrawInfo info{dc, *bounds};
  return OnDraw(info);
}

LRESULT ControlFrame::SendWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window_) return 0;
  return window_->Send(message, wParam, lParam);
}

RECT ControlFrame::WindowRect() const {
  if (!window_) return RECT{0, 0, 0, 0};
  RECT rect{};
  platform::SendToThread(window_->Thread(), [&] { rect = window_->Rect(); });
  return rect;
}

void ControlFrame::SetDefaultProcObserverForTesting(std::function<void(UINT, WPARAM, LPARAM)> observer) {
  defaultProcObserver_ = std::move(observer);
}

int ControlFrame::LiveWindowCountForTesting() { return OffscreenWindow::LiveCount(); }

void ControlFrame::BeginTeardown() {
  MarkTearingDown();
  if (window_) window_->Detach();
}

HRESULT ControlFrame::FrameInPlaceActivate(LONG verb, const RECT*) {
  InPlaceSite* site = inPlaceSite_;
  if (site == nullptr || IsTearingDown()) return E_UNEXPECTED;
  if (!m_bInPlaceActive.load()) {
    HRESULT hr = site->CanInPlaceActivate();
    if (hr != S_OK) {
      // A site that refuses is not held: the next verb may bring another.
      inPlaceSite_ = nullptr;
      return FAILED(hr) ? hr : E_FAIL;
    }
    hr = site->OnInPlaceActivate();
    if (FAILED(hr)) {
      inPlaceSite_ = nullptr;
      return hr;
    }
    RECT pos{};
    RECT clip{};
    hr = site->GetWindowContext(&pos, &clip);
    if (FAILED(hr)) {
      site->OnInPlaceDeactivate();
      inPlaceSite_ = nullptr;
      return hr;
    }
    m_rcPos = pos;
    PublishGeometry();
    m_bInPlaceActive.store(true);
    // The control's handlers see the window, the position and the active
    // flag from the window's first message on.
    window_ = std::make_unique<OffscreenWindow>(
        pos, [this](UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); });
    windowThread_.store(window_->Thread(), std::memory_order_release);
    surface_.store(window_->Surface(), std::memory_order_release);
    window_->SendCreationMessages();
    SetObjectRects(&pos, &clip);
  }
  if ((verb == kVerbUiActivate || verb == kVerbPrimary) && !uiActive_) {
    uiActive_ = true;
    site->OnUIActivate();
  }
  return S_OK;
}

HRESULT ControlFrame::FrameInPlaceDeactivate() {
  if (!m_bInPlaceActive.load()) return S_OK;
  if (uiActive_) {
    uiActive_ = false;
    if (inPlaceSite_ != nullptr) inPlaceSite_->OnUIDeactivate();
  }
  DestroyFrameWindow();
  m_bInPlaceActive.store(false);
  if (inPlaceSite_ != nullptr) inPlaceSite_->OnInPlaceDeactivate();
  return S_OK;
}

LRESULT ControlFrame::DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (defaultProcObserver_) defaultProcObserver_(message, wParam, lParam);
  switch (message) {
    case kWmEraseBkgnd: {
      // Erases the client area with the class brush, as the system does.
      gfx::Window* surface = FrameWindow();
      if (surface == nullptr || !window_) return 0;
      gfx::Dc dc = wParam != 0 ? reinterpret_cast<gfx::Dc>(wParam) : gfx::GetDc(surface);
      gfx::SetBkColor(dc, kWindowBrushColor);
      gfx::FillOpaque(dc, window_->ClientRect());
      if (wParam == 0) gfx::ReleaseDc(surface, dc);
      return 1;
    }
    case kWmMouseActivate:
      return kMaActivate;
    default:
      return 0;
  }
}

HRESULT ControlFrame::NotifyPosRectChange(const RECT& pos) {
  return inPlaceSite_ != nullptr ? inPlaceSite_->OnPosRectChange(pos) : S_OK;
}

LRESULT ControlFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (ProcessWindowMessage(message, wParam, lParam, result)) return result;
  return DefaultWindowProc(message, wParam, lParam);
}

LRESULT ControlFrame::OnPaint(WPARAM wParam) {
  gfx::Window* surface = FrameWindow();
  if (surface == nullptr || !window_) return 0;
  const bool own = wParam == 0;
  DrawInfo info{own ? gfx::GetDc(surface) : reinterpret_cast<gfx::Dc>(wParam), window_->ClientRect()};
  OnDraw(info);
  if (own) gfx::ReleaseDc(surface, info.dc);
  return 0;
}

void ControlFrame::UiActivateFromWindow() {
  if (m_bInPlaceActive.load() && !uiActive_) InPlaceActivate(kVerbUiActivate, nullptr);
}

void ControlFrame::DestroyFrameWindow() {
  // Workers that read the surface see null first; none may be drawing now
  // (the control stops its repaint worker before the window goes).
  surface_.store(nullptr, std::memory_order_release);
  windowThread_.store(0, std::memory_order_release);
  window_.reset();
}

}  // namespace vumara::host
