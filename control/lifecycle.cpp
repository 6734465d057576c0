// Activation, deactivation, the drawing entry and the window message map.
#include "control/control.h"

namespace vumara {

HRESULT CVumara2::InPlaceActivate(LONG verb, const RECT* pos) {
  const HRESULT hr = FrameInPlaceActivate(verb, pos);
  RebuildSurfaces();
  RepaintTimer().Start(20);
  return hr;
}

HRESULT CVumara2::InPlaceDeactivate() {
  RepaintTimer().Stop();
  return FrameInPlaceDeactivate();
}

HRESULT CVumara2::OnDraw(host::DrawInfo& info) { return DrawControl(info.dc, &info.bounds); }

bool CVumara2::ProcessWindowMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT CVumara2::OnEraseBkgnd(UINT, WPARAM, LPARAM) { return 0; }

}  // namespace vumara
