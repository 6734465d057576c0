// The frame state both platforms share, and the control map's list of
// reflected notifications. Nothing here knows an operating system.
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

FrameState::FrameState() {
  m_sizeExtent = {5080, 5080};
  m_sizeNatural = {5080, 5080};
  PublishGeometry();
}

HRESULT FrameState::GetExtent(DWORD aspect, SIZEL* size) const {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = m_sizeExtent;
  return S_OK;
}

HRESULT FrameState::FrameSetExtent(DWORD aspect, const SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  m_sizeExtent = *size;
  PublishGeometry();
  return S_OK;
}

void FrameState::PublishGeometry() {
  publishedPosition_.store(
      Pack(static_cast<int64_t>(m_rcPos.right) - m_rcPos.left, static_cast<int64_t>(m_rcPos.bottom) - m_rcPos.top),
      std::memory_order_release);
  publishedExtent_.store(Pack(m_sizeExtent.cx, m_sizeExtent.cy), std::memory_order_release);
}

void FrameState::PublishedGeometry(SIZEL* position, SIZEL* extent) const {
  *position = Unpack(publishedPosition_.load(std::memory_order_acquire));
  *extent = Unpack(publishedExtent_.load(std::memory_order_acquire));
}

}  // namespace vumara::host
