// The control's side of drawing: the property snapshot, surface rebuilds for
// its window, and DrawControl.
#include "control/control.h"

namespace vumara {

render::RenderProps CVumara2::SnapshotRenderProps() const {
  render::RenderProps p;
  p.backColor = m_BackColor.load();
  p.borderColor = m_BorderColor.load();
  p.lineLowColor = m_LineLowColor.load();
  p.lineMidColor = m_LineMidColor.load();
  p.lineHighColor = m_LineHighColor.load();
  p.backLineLowColor = m_BackLineLowColor.load();
  p.backLineMidColor = m_BackLineMidColor.load();
  p.backLineHighColor = m_BackLineHighColor.load();
  p.borderStyle = m_BorderStyle.load();
  p.spotHeight = m_SpotHeight.load();
  p.spotInterval = m_SpotInterval.load();
  p.lineCount = Count();
  p.midPoint = m_MidPoint.load();
  p.highPoint = m_HighPoint.load();
  p.lineInterval = m_LineInterval.load();
  p.xPos = m_XPos.load();
  p.borderWidth = m_BorderWidth.load();
  p.lineType = m_LineType.load();
  p.autoSize = m_AutoSize.load() != 0;
  p.showTicks = m_ShowTicks.load() != 0;
  return p;
}

void CVumara2::RebuildSurfaces() { RebuildSurfaces(m_rcPos); }

void CVumara2::RebuildSurfaces(RECT rect) {
  gfx::Window* window = FrameWindow();
  if (window == nullptr) return;
  gfx::Dc dc = gfx::GetDc(window);
  renderer_.RebuildSurfaces(dc, rect, m_rcPos, SnapshotRenderProps());
  gfx::ReleaseDc(window, dc);
}

HRESULT CVumara2::DrawControl(gfx::Dc dc, const RECT* rect) {
  if (rect == nullptr) return S_OK;
  return renderer_.DrawControl(dc, *rect, SnapshotRenderProps(), Lines());
}

}  // namespace vumara
