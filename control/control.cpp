// Construction, the gets and puts of the property table
// (control/property_table.h), Repaint, SetFormatArray and PaintNow.
#include "control/control.h"

#include <algorithm>
#include <optional>

namespace vumara {

CVumara2::CVumara2(platform::Clock& clock) : host::ControlFrame(), CTimer<CVumara2>(clock), CMyLineList(clock) {
  m_bWindowOnly = true;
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
  // thread. From the repaint worker it is asked of that thread only when the
  // rectangle is not at its fitted size. Where the platform queues the
  // request, the worker draws at once at the rectangle's present size and
  // waits for nothing: the host may stop this very worker inside a
  // notification the fitting raises, and a busy host does not stop the
  // frames. Elsewhere the work is sent and the worker waits (the control's
  // thread dispatches it, also while it stops the worker).
  const platform::ThreadId owner = WindowThread();
  if (owner == 0) return S_FALSE;
  const bool onWindowThread = platform::IsCurrentThread(owner);
  SIZEL size{};
  bool fits = false;
  if (!onWindowThread) {
    SIZEL extent{};
    PublishedGeometry(&size, &extent);
    const SIZEL fitted = FittedPixels(extent);
    fits = size.cx == fitted.cx && size.cy == fitted.cy;
  }
  const bool queued = !fits && !onWindowThread && QueueFitting();
  if (!fits && !queued) {
    // On the window's thread the fitting may reach the host, which may let
    // go of the control meanwhile.
    std::optional<KeepAlive> alive;
    if (onWindowThread) alive.emplace(*this);
    bool windowed = false;
    platform::SendToThread(owner, [&] {
      if (!RunFitting()) return;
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

bool CVumara2::RunFitting() {
  if (IsTearingDown() || !m_bInPlaceActive.load() || FrameWindow() == nullptr) return false;
  FitRectToExtent(&m_rcPos);
  PublishGeometry();  // the extent may have been written past the frame
  return true;
}

void CVumara2::RunQueuedFitting() { RunFitting(); }

// The gets and puts, one of each per row of the property table. A get
// refuses a null out pointer instead of writing through it. A boolean field
// holds the last write sign-extended; its get gives the low 16 bits, so the
// defaults of 1 read back as 1 and VARIANT_TRUE as -1. A put stores the
// adjusted value, then runs the steps of its row.
#define VUMARA_GET(Name, Type)                  \
  HRESULT CVumara2::get_##Name(Type* pVal) {    \
    if (pVal == nullptr) return E_POINTER;      \
    *pVal = static_cast<Type>(m_##Name.load()); \
    return S_OK;                                \
  }
#define VUMARA_PUT(Name, Type, Adjust_, Steps)                                                        \
  HRESULT CVumara2::put_##Name(Type newVal) {                                                         \
    using Field = decltype(m_##Name)::value_type;                                                     \
    m_##Name.store(static_cast<Field>(Adjust(Adjustment::k##Adjust_, static_cast<int64_t>(newVal)))); \
    RunSteps(Steps);                                                                                  \
    return S_OK;                                                                                      \
  }
#define VUMARA_ACCESSORS_rw(Name, Type, Adjust_, Steps) VUMARA_GET(Name, Type) VUMARA_PUT(Name, Type, Adjust_, Steps)
#define VUMARA_ACCESSORS_ro(Name, Type, Adjust_, Steps) VUMARA_GET(Name, Type)
#define VUMARA_ACCESSORS(Name, Id, Type, Kind, Storage, FieldType, Default, Adjust_, Steps, Access, ...) \
  VUMARA_ACCESSORS_##Access(Name, Type, Adjust_, Steps)

VUMARA_PROPERTIES(VUMARA_ACCESSORS)

#undef VUMARA_ACCESSORS
#undef VUMARA_ACCESSORS_ro
#undef VUMARA_ACCESSORS_rw
#undef VUMARA_PUT
#undef VUMARA_GET

void CVumara2::RunSteps(Step steps) {
  // The steps may reach the host (a site notice, a dispatching wait), which
  // may let go of the control meanwhile.
  KeepAlive alive(*this);
  if (steps & kSetHoldTime) Lines().SetHoldTime(static_cast<int32_t>(m_TickDelayTime.load()));
  if (steps & kSetTickPeriod) Lines().SetTickPeriod(static_cast<int32_t>(m_TickReleaseTime.load()));
  if (steps & kRepaintTimer) {
    if (m_AutoRepaint.load() != 0) {
      RepaintTimer().Start(10);
    } else {
      RepaintTimer().Stop();
    }
  }
  if (steps & kEnableTicks) Lines().EnableTicks(m_ShowTicks.load());
  // XPos decides whether spot rows are odd, so a snapped extent must snap
  // again for it; without snapping its put leaves the extent alone.
  if ((steps & kApplyExtent) || ((steps & kSnapExtent) && SnapsToLines())) ApplyExtent();
  if (steps & kRebuildSurfaces) RebuildSurfaces();
  if (steps & kPaintNow) {
    if (paintHolds_ > 0) {
      paintHeld_ = true;
    } else {
      PaintNow();
    }
  }
}

void CVumara2::ReleasePaints() {
  if (--paintHolds_ > 0 || !paintHeld_) return;
  paintHeld_ = false;
  PaintNow();
}

}  // namespace vumara
