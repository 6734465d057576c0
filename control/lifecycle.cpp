// Activation, deactivation, the drawing entry and the window message map.
#include "control/control.h"

namespace vumara {

void CVumara2::Teardown() {
  // Nothing the window dispatches reaches this control from here on: the
  // waits below dispatch, and a paint, a click or a focus change run then
  // would find a control whose members and bases are going one by one (or,
  // through activation, start a worker on it again).
  BeginTeardown();
  RepaintTimer().Stop();
  CTimer<CMyLineList>& ticks = Lines();
  ticks.Stop();
}

HRESULT CVumara2::InPlaceActivate(LONG verb, const RECT* pos) {
  // A control that is going starts nothing.
  if (IsTearingDown()) return E_UNEXPECTED;
  // Whatever the frame reports, the control is ready to draw once it has a
  // window, and it repaints every 20 ms from now on (even after AutoRepaint
  // set 10 ms, or stopped it).
  const HRESULT hr = FrameInPlaceActivate(verb, pos);
  RebuildSurfaces();
  RepaintTimer().Start(20);
  return hr;
}

HRESULT CVumara2::InPlaceDeactivate() {
  // The repaint worker may be drawing into the window or waiting for this
  // thread to move it: it ends (this thread dispatching meanwhile) before the
  // window goes.
  RepaintTimer().Stop();
  return FrameInPlaceDeactivate();
}

HRESULT CVumara2::OnDraw(host::DrawInfo& info) { return DrawControl(info.dc, &info.bounds); }

bool CVumara2::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // No alternate message map comes first. Then the frame's control map
  // (paint, focus, mouse activation, reflected notifications).
  if (host::ControlFrame::ProcessWindowMessage(message, wParam, lParam, result)) return true;
  switch (message) {
    case host::kWmEraseBkgnd:
      result = OnEraseBkgnd(message, wParam, lParam);
      return true;
    case host::kWmMove:
      result = OnMove(message, wParam, lParam);
      return true;
    case host::kWmSize:
      result = OnSize(message, wParam, lParam);
      return true;
    default:
      return false;
  }
}

// Every paint covers the whole client area from the back buffer, so erasing
// first would only make the window flicker.
LRESULT CVumara2::OnEraseBkgnd(UINT, WPARAM, LPARAM) { return 0; }

}  // namespace vumara
