/*
 * Runs the control's frame over an off-screen window, driven by direct calls from a host. A verb
 * picks the site and enters the shared activation, which calls back here to create the window.
 * Messages sent to that window go first to the control's message map and, if it leaves them, to
 * the default procedure. Painting and host drawing both end in OnDraw, with different contexts and
 * bounds. The window's surface and thread are kept in atomics beside the owning pointer, and are
 * set after the window exists and cleared before it goes.
 */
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
  // Widened before negation, because the negative of INT32_MIN does not fit in 32 bits.
  const int64_t den = c < 0 ? -static_cast<int64_t>(c) : c;
  // Adding half the divisor to the magnitude rounds halves away from zero once the sign is put
  // back: for -5 * 1 / 2, (5 + 1) / 2 gives 3, so the result is -3.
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

ControlFrame::~ControlFrame() { DestroyNativeWindow(); }

void ControlFrame::SetClientSite(InPlaceSite* site) { clientSite_ = site; }

HRESULT ControlFrame::DoVerb(LONG verb, InPlaceSite* activeSite, const RECT* pos) {
  switch (verb) {
    case kVerbUiActivate:
      if (IsUIActive()) return S_OK;
      [[fallthrough]];
    case kVerbShow:
    case kVerbInPlaceActivate:
    case kVerbPrimary:
      // A site already held stays in use until deactivation, so a later verb cannot swap it.
      // Otherwise the verb's own site wins over the client site, and if both are null AcquireSite
      // fails with E_UNEXPECTED.
      if (!HasInPlaceSite()) verbSite_ = activeSite != nullptr ? activeSite : clientSite_;
      return InPlaceActivate(verb, pos);
    default:
      return E_NOTIMPL;
  }
}

HRESULT ControlFrame::Close() {
  InPlaceDeactivate();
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

HRESULT ControlFrame::AcquireSite(InPlaceSite** site) {
  *site = verbSite_;
  return verbSite_ != nullptr ? S_OK : E_UNEXPECTED;
}

void ControlFrame::ReleaseSite() { verbSite_ = nullptr; }

HRESULT ControlFrame::CreateNativeWindow(const RECT& pos, const RECT& clip) {
  window_ = std::make_unique<OffscreenWindow>(
      pos, [this](UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); });
  windowThread_.store(window_->Thread(), std::memory_order_release);
  surface_.store(window_->Surface(), std::memory_order_release);
  // Sent only after window_ and the surface are stored, since handlers run during this call and
  // painting or erasing returns 0 without them.
  window_->SendCreationMessages();
  // A virtual call, so a control's replacement of SetObjectRects also runs during creation.
  SetObjectRects(&pos, &clip);
  return S_OK;
}

void ControlFrame::DestroyNativeWindow() {
  // Workers that read the surface see null first; none may be drawing now
  // (the control stops its repaint worker before the window goes).
  surface_.store(nullptr, std::memory_order_release);
  windowThread_.store(0, std::memory_order_release);
  window_.reset();
}

void ControlFrame::MoveNativeWindow(const RECT& pos) {
  if (window_) window_->SetRect(pos);
}

void ControlFrame::DetachNativeWindow() {
  if (window_) window_->Detach();
}

LRESULT ControlFrame::DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (defaultProcObserver_) defaultProcObserver_(message, wParam, lParam);
  switch (message) {
    case kWmEraseBkgnd: {
      // Erases the client area with the class brush, as the system does.
      gfx::Window* surface = FrameWindow();
      if (surface == nullptr || !window_) return 0;
      // A context passed in wParam stays the sender's; only one obtained here is released below.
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

LRESULT ControlFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // When the map returns false, whatever it left in result is dropped and the default procedure's
  // answer is used.
  if (ProcessWindowMessage(message, wParam, lParam, result)) return result;
  return DefaultWindowProc(message, wParam, lParam);
}

LRESULT ControlFrame::PaintNativeWindow(WPARAM wParam) {
  gfx::Window* surface = FrameWindow();
  if (surface == nullptr || !window_) return 0;
  const bool own = wParam == 0;
  DrawInfo info{own ? gfx::GetDc(surface) : reinterpret_cast<gfx::Dc>(wParam), window_->ClientRect()};
  OnDraw(info);
  if (own) gfx::ReleaseDc(surface, info.dc);
  return 0;
}

}  // namespace vumara::host
