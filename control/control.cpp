// Construction, the property set, Repaint, SetFormatArray and PaintNow.
#include "control/control.h"

#include <algorithm>

namespace vumara {
namespace {

int32_t NotNegative(LONG value) { return value < 0 ? 0 : value; }
int32_t Percent(LONG value) { return std::clamp<LONG>(value, 0, 100); }

}  // namespace

CVumara2::CVumara2(platform::Clock& clock) : host::ControlFrame(), CTimer<CVumara2>(clock), CMyLineList(clock) {
  m_bWindowOnly = true;
  Lines().SetLineCount(100);
  Lines().SetTickPeriod(static_cast<int32_t>(m_TickReleaseTime.load()));
  Lines().SetHoldTime(static_cast<int32_t>(m_TickDelayTime.load()));
  Lines().EnableTicks(m_ShowTicks.load());
}

CVumara2::~CVumara2() {
  // Both workers end, and the window stops reaching this control, before
  // any member or base goes (control/lifecycle.cpp).
  Teardown();
}

HRESULT CVumara2::Repaint() {
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::SetFormatArray(FrequencyConstants Frequency, ChannelsConstants Channels) {
  m_ArrayFrequency.store(Frequency);
  m_ArrayChannels.store(Channels);
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::OnTimer() {
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::PaintNow() {
  // A control that is going paints nothing more, and asks its host for
  // nothing more.
  if (IsTearingDown() || !m_bInPlaceActive.load() || FrameWindow() == nullptr) return S_FALSE;
  // Bringing the position rectangle to the extent writes frame state, moves
  // the window and may call the host's site: that belongs on the window's
  // thread. From the repaint worker it is sent there only when the
  // rectangle is not at the extent's size, and then the worker waits (the
  // control's thread dispatches it, also while it stops the worker); a host
  // that is busy does not stop the frames that need nothing of it.
  const platform::ThreadId owner = WindowThread();
  if (owner == 0) return S_FALSE;
  SIZEL size{};
  bool fits = false;
  if (!platform::IsCurrentThread(owner)) {
    SIZEL extent{};
    PublishedGeometry(&size, &extent);
    SIZEL pixels{};
    host::HimetricToPixels(&extent, &pixels);
    fits = size.cx == pixels.cx && size.cy == pixels.cy;
  }
  if (!fits) {
    bool windowed = false;
    platform::SendToThread(owner, [&] {
      if (IsTearingDown() || !m_bInPlaceActive.load() || FrameWindow() == nullptr) return;
      FitRectToExtent(&m_rcPos);
      PublishGeometry();  // the extent may have been written past the frame
      const auto side = [](LONG from, LONG to) {
        return static_cast<LONG>(std::clamp<int64_t>(static_cast<int64_t>(to) - from, INT32_MIN, INT32_MAX));
      };
      size = SIZEL{side(m_rcPos.left, m_rcPos.right), side(m_rcPos.top, m_rcPos.bottom)};
      windowed = true;
    });
    if (!windowed) return S_FALSE;
  }
  gfx::Window* window = FrameWindow();
  if (window == nullptr) return S_FALSE;
  const RECT rect{0, 0, size.cx, size.cy};
  gfx::Dc dc = gfx::GetDc(window);
  const HRESULT hr = DrawControl(dc, &rect);
  gfx::ReleaseDc(window, dc);
  return hr;
}

// Gets. A null out pointer is refused instead of written through.
#define VUMARA_GET(Name, Type)                  \
  HRESULT CVumara2::get_##Name(Type* pVal) {    \
    if (pVal == nullptr) return E_POINTER;      \
    *pVal = static_cast<Type>(m_##Name.load()); \
    return S_OK;                                \
  }

VUMARA_GET(BackColor, OLE_COLOR)
VUMARA_GET(BorderStyle, BorderTypeConstants)
VUMARA_GET(BorderColor, OLE_COLOR)
VUMARA_GET(LineLowColor, OLE_COLOR)
VUMARA_GET(LineMidColor, OLE_COLOR)
VUMARA_GET(LineHighColor, OLE_COLOR)
VUMARA_GET(BackLineLowColor, OLE_COLOR)
VUMARA_GET(BackLineMidColor, OLE_COLOR)
VUMARA_GET(BackLineHighColor, OLE_COLOR)
VUMARA_GET(TickDelayTime, LONG)
VUMARA_GET(TickReleaseTime, LONG)
VUMARA_GET(SpotHeight, LONG)
VUMARA_GET(SpotInterval, LONG)
VUMARA_GET(MidPoint, LONG)
VUMARA_GET(HighPoint, LONG)
VUMARA_GET(LineInterval, LONG)
VUMARA_GET(YPos, tagYPOS)
VUMARA_GET(XPos, tagXPOS)
VUMARA_GET(BorderWidth, LONG)
VUMARA_GET(FFTWindowType, tagFFTWINDOWTYPE)
VUMARA_GET(FFTViewType, tagFFTVIEWTYPE)
VUMARA_GET(LineType, tagLINETYPE)
VUMARA_GET(ArrayChannels, ChannelsConstants)
VUMARA_GET(ArrayFrequency, FrequencyConstants)
// A boolean field holds the last write sign-extended; its get gives the low
// 16 bits, so the defaults of 1 read back as 1 and VARIANT_TRUE as -1.
VUMARA_GET(AutoRepaint, VARIANT_BOOL)
VUMARA_GET(ShowTicks, VARIANT_BOOL)
VUMARA_GET(AutoSize, VARIANT_BOOL)

#undef VUMARA_GET

HRESULT CVumara2::get_LineCount(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = Lines().Count();
  return S_OK;
}

// Puts: store the adjusted value, then run the steps of the property in order.

HRESULT CVumara2::put_BackColor(OLE_COLOR newVal) {
  m_BackColor.store(newVal);
  RebuildSurfaces();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_BorderStyle(BorderTypeConstants newVal) {
  m_BorderStyle.store(newVal);
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_BorderColor(OLE_COLOR newVal) {
  m_BorderColor.store(newVal);
  PaintNow();
  return S_OK;
}

#define VUMARA_PUT_SURFACE_COLOR(Name)             \
  HRESULT CVumara2::put_##Name(OLE_COLOR newVal) { \
    m_##Name.store(newVal);                        \
    RebuildSurfaces();                             \
    PaintNow();                                    \
    return S_OK;                                   \
  }

VUMARA_PUT_SURFACE_COLOR(LineLowColor)
VUMARA_PUT_SURFACE_COLOR(LineMidColor)
VUMARA_PUT_SURFACE_COLOR(LineHighColor)
VUMARA_PUT_SURFACE_COLOR(BackLineLowColor)
VUMARA_PUT_SURFACE_COLOR(BackLineMidColor)
VUMARA_PUT_SURFACE_COLOR(BackLineHighColor)

#undef VUMARA_PUT_SURFACE_COLOR

HRESULT CVumara2::put_TickDelayTime(LONG newVal) {
  m_TickDelayTime.store(static_cast<uint32_t>(NotNegative(newVal)));
  Lines().SetHoldTime(static_cast<int32_t>(m_TickDelayTime.load()));
  return S_OK;
}

HRESULT CVumara2::put_TickReleaseTime(LONG newVal) {
  m_TickReleaseTime.store(static_cast<uint32_t>(NotNegative(newVal)));
  Lines().SetTickPeriod(static_cast<int32_t>(m_TickReleaseTime.load()));
  return S_OK;
}

HRESULT CVumara2::put_SpotHeight(LONG newVal) {
  m_SpotHeight.store(NotNegative(newVal));
  ApplyExtent();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_SpotInterval(LONG newVal) {
  m_SpotInterval.store(NotNegative(newVal));
  ApplyExtent();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_LineCount(LONG newVal) {
  Lines().SetLineCount(std::clamp<LONG>(newVal, 3, CMyLineList::kMaxLineCount));
  ApplyExtent();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_MidPoint(LONG newVal) {
  m_MidPoint.store(Percent(newVal));
  RebuildSurfaces();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_HighPoint(LONG newVal) {
  m_HighPoint.store(Percent(newVal));
  RebuildSurfaces();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_LineInterval(LONG newVal) {
  m_LineInterval.store(NotNegative(newVal));
  ApplyExtent();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_YPos(tagYPOS newVal) {
  m_YPos.store(newVal);
  RebuildSurfaces();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_XPos(tagXPOS newVal) {
  m_XPos.store(newVal);
  RebuildSurfaces();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_BorderWidth(LONG newVal) {
  m_BorderWidth.store(newVal);
  ApplyExtent();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_AutoRepaint(VARIANT_BOOL newVal) {
  m_AutoRepaint.store(newVal);
  if (newVal != 0) {
    RepaintTimer().Start(10);
  } else {
    RepaintTimer().Stop();
  }
  return S_OK;
}

HRESULT CVumara2::put_ShowTicks(VARIANT_BOOL newVal) {
  m_ShowTicks.store(newVal);
  Lines().EnableTicks(m_ShowTicks.load());
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_FFTWindowType(tagFFTWINDOWTYPE newVal) {
  m_FFTWindowType.store(newVal);
  return S_OK;
}

HRESULT CVumara2::put_FFTViewType(tagFFTVIEWTYPE newVal) {
  m_FFTViewType.store(newVal);
  return S_OK;
}

HRESULT CVumara2::put_LineType(tagLINETYPE newVal) {
  m_LineType.store(newVal);
  ApplyExtent();
  RebuildSurfaces();
  PaintNow();
  return S_OK;
}

HRESULT CVumara2::put_AutoSize(VARIANT_BOOL newVal) {
  m_AutoSize.store(newVal);
  ApplyExtent();
  return S_OK;
}

}  // namespace vumara
