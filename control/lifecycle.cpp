// Activation, deactivation, the drawing entry and the window message map.
#include "control/control.h"

namespace vumara {
namespace {

// The notifications a parent reflects to its child control, by their own
// message numbers.
bool IsReflectedNotification(UINT message) {
  if (message < host::kOcmBase) return false;
  switch (message - host::kOcmBase) {
    case host::kWmCommand:
    case host::kWmNotify:
    case host::kWmParentNotify:
    case host::kWmDrawItem:
    case host::kWmMeasureItem:
    case host::kWmCompareItem:
    case host::kWmDeleteItem:
    case host::kWmVKeyToItem:
    case host::kWmCharToItem:
    case host::kWmHScroll:
    case host::kWmVScroll:
      return true;
    default: {
      const UINT original = message - host::kOcmBase;
      return original >= host::kWmCtlColorMsgBox && original <= host::kWmCtlColorStatic;
    }
  }
}

}  // namespace

HRESULT CVumara2::InPlaceActivate(LONG verb, const RECT* pos) {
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
  // (paint, focus, mouse activation).
  if (host::ControlFrame::ProcessWindowMessage(message, wParam, lParam, result)) return true;
  if (IsReflectedNotification(message)) {
    result = DefaultWindowProc(message - host::kOcmBase, wParam, lParam);
    return true;
  }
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
