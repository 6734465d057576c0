// The frame state machine both platforms share (see platform/hosting.h), and
// the control map's list of reflected notifications. Nothing here knows an
// operating system: the window and the site come through FrameCore's hooks.
#include <algorithm>

#include "platform/hosting.h"

namespace vumara::host {
namespace {

// A size as one word, so a worker reads both sides of one write. Sides
// beyond 32 bits (a rectangle from edge to edge) are kept at the limits.
uint64_t Pack(int64_t cx, int64_t cy) {
  const auto side = [](int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return static_cast<uint64_t>(side(cx)) << 32 | side(cy);
}

SIZEL Unpack(uint64_t packed) {
  return SIZEL{static_cast<LONG>(static_cast<int32_t>(packed >> 32)), static_cast<LONG>(static_cast<int32_t>(packed))};
}

}  // namespace

bool IsReflectedNotification(UINT message) {
  if (message < kOcmBase) return false;
  switch (message - kOcmBase) {
    case kWmCommand:
    case kWmNotify:
    case kWmParentNotify:
    case kWmDrawItem:
    case kWmMeasureItem:
    case kWmCompareItem:
    case kWmDeleteItem:
    case kWmVKeyToItem:
    case kWmCharToItem:
    case kWmHScroll:
    case kWmVScroll:
      return true;
    default: {
      const UINT original = message - kOcmBase;
      return original >= kWmCtlColorMsgBox && original <= kWmCtlColorStatic;
    }
  }
}

FrameCore::FrameCore() {
  m_sizeExtent = {5080, 5080};
  m_sizeNatural = {5080, 5080};
  PublishGeometry();
}

HRESULT FrameCore::InPlaceActivate(LONG verb, const RECT* pos) { return FrameInPlaceActivate(verb, pos); }
HRESULT FrameCore::InPlaceDeactivate() { return FrameInPlaceDeactivate(); }
HRESULT FrameCore::SetExtent(DWORD aspect, SIZEL* size) { return FrameSetExtent(aspect, size); }
HRESULT FrameCore::OnDraw(DrawInfo&) { return S_OK; }

bool FrameCore::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case kWmPaint:
      result = PaintNativeWindow(wParam);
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

HRESULT FrameCore::SetObjectRects(const RECT* pos, const RECT*) {
  if (pos == nullptr) return E_POINTER;
  const RECT rect = *pos;  // `pos` may be m_rcPos itself, which the move below can change
  m_rcPos = rect;
  PublishGeometry();
  MoveNativeWindow(rect);
  return S_OK;
}

HRESULT FrameCore::GetExtent(DWORD aspect, SIZEL* size) const {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = m_sizeExtent;
  return S_OK;
}

HRESULT FrameCore::FrameInPlaceActivate(LONG verb, const RECT*) {
  if (IsTearingDown()) return E_UNEXPECTED;
  if (!m_bInPlaceActive.load()) {
    InPlaceSite* site = nullptr;
    HRESULT hr = AcquireSite(&site);
    if (FAILED(hr) || site == nullptr) return FAILED(hr) ? hr : E_UNEXPECTED;
    hr = site->CanInPlaceActivate();
    if (hr != S_OK) {
      // A site that refuses is not held: the next verb may bring another.
      ReleaseSite();
      return FAILED(hr) ? hr : E_FAIL;
    }
    hr = site->OnInPlaceActivate();
    if (FAILED(hr)) {
      ReleaseSite();
      return hr;
    }
    RECT pos{};
    RECT clip{};
    hr = site->GetWindowContext(&pos, &clip);
    if (SUCCEEDED(hr)) {
      site_ = site;
      m_rcPos = pos;
      PublishGeometry();
      // The control's handlers see the site, the position and the active
      // flag from the window's first message on.
      m_bInPlaceActive.store(true);
      hr = CreateNativeWindow(pos, clip);
      if (FAILED(hr)) {
        m_bInPlaceActive.store(false);
        site_ = nullptr;
      }
    }
    if (FAILED(hr)) {
      site->OnInPlaceDeactivate();
      ReleaseSite();
      return hr;
    }
  }
  if ((verb == kVerbUiActivate || verb == kVerbPrimary) && !uiActive_) {
    uiActive_ = true;
    site_->OnUIActivate();
  }
  return S_OK;
}

HRESULT FrameCore::FrameUIDeactivate() {
  if (!uiActive_) return S_OK;
  uiActive_ = false;
  if (site_ != nullptr) site_->OnUIDeactivate();
  return S_OK;
}

HRESULT FrameCore::FrameInPlaceDeactivate() {
  if (!m_bInPlaceActive.load()) return S_OK;
  FrameUIDeactivate();
  m_bInPlaceActive.store(false);
  DestroyNativeWindow();
  InPlaceSite* site = site_;
  site_ = nullptr;
  if (site != nullptr) {
    site->OnInPlaceDeactivate();
    ReleaseSite();
  }
  return S_OK;
}

HRESULT FrameCore::FrameSetExtent(DWORD aspect, const SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  m_sizeExtent = *size;
  PublishGeometry();
  return S_OK;
}

HRESULT FrameCore::NotifyPosRectChange(const RECT& pos) {
  return site_ != nullptr ? site_->OnPosRectChange(pos) : S_OK;
}

void FrameCore::BeginTeardown() {
  tearingDown_.store(true, std::memory_order_release);
  DetachNativeWindow();
}

void FrameCore::UiActivateFromWindow() {
  if (m_bInPlaceActive.load() && !uiActive_) InPlaceActivate(kVerbUiActivate, nullptr);
}

void FrameCore::PublishGeometry() {
  publishedPosition_.store(
      Pack(static_cast<int64_t>(m_rcPos.right) - m_rcPos.left, static_cast<int64_t>(m_rcPos.bottom) - m_rcPos.top),
      std::memory_order_release);
  publishedExtent_.store(Pack(m_sizeExtent.cx, m_sizeExtent.cy), std::memory_order_release);
}

void FrameCore::PublishedGeometry(SIZEL* position, SIZEL* extent) const {
  *position = Unpack(publishedPosition_.load(std::memory_order_acquire));
  *extent = Unpack(publishedExtent_.load(std::memory_order_acquire));
}

}  // namespace vumara::host
