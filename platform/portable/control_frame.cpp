#include "platform/portable/control_frame.h"

#include <cstdlib>

namespace vumara::host {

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

int32_t ScreenDpiX() { return 96; }
int32_t ScreenDpiY() { return 96; }

ControlFrame::ControlFrame() {
  m_sizeExtent = {5080, 5080};
  m_sizeNatural = {5080, 5080};
}

ControlFrame::~ControlFrame() = default;

HRESULT ControlFrame::InPlaceActivate(LONG verb, const RECT* pos) { return FrameInPlaceActivate(verb, pos); }
HRESULT ControlFrame::InPlaceDeactivate() { return FrameInPlaceDeactivate(); }
HRESULT ControlFrame::SetExtent(DWORD aspect, SIZEL* size) { return FrameSetExtent(aspect, size); }
HRESULT ControlFrame::OnDraw(DrawInfo&) { return S_OK; }
bool ControlFrame::ProcessWindowMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

HRESULT ControlFrame::SetObjectRects(const RECT* pos, const RECT*) {
  if (pos == nullptr) return E_POINTER;
  m_rcPos = *pos;
  return S_OK;
}

HRESULT ControlFrame::GetExtent(DWORD aspect, SIZEL* size) const {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = m_sizeExtent;
  return S_OK;
}

HRESULT ControlFrame::FrameInPlaceActivate(LONG, const RECT*) { return E_NOTIMPL; }
HRESULT ControlFrame::FrameInPlaceDeactivate() { return S_OK; }

HRESULT ControlFrame::FrameSetExtent(DWORD aspect, const SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  m_sizeExtent = *size;
  return S_OK;
}

LRESULT ControlFrame::DefaultWindowProc(UINT, WPARAM, LPARAM) { return 0; }

bool ControlFrame::HasInPlaceSite() const { return false; }
HRESULT ControlFrame::NotifyPosRectChange(const RECT&) { return S_OK; }

}  // namespace vumara::host
