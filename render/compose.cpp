#include "render/compose.h"

#include <algorithm>
#include <cmath>

#include "render/curves.h"
#include "render/surfaces.h"

namespace vumara::render {
namespace {

void FillBackground(const FrameTarget& target, const Layout& layout, const RenderProps& props) {
  FillSolid(target.frame, props.backColor, 0, 0, layout.shownWidth, layout.shownHeight);
}

// Copies the unlit frame in; false, with nothing copied, when there is none
// or no context can be made for it.
bool CopyUnlitFrame(const FrameTarget& target, const Layout& layout) {
  if (target.unlitFrame == nullptr) return false;
  const gfx::MemoryDc unlit(target.reference, target.unlitFrame);
  return unlit.get() != nullptr && gfx::BitBlt(target.frame, 0, 0, static_cast<int32_t>(layout.shownWidth),
                                               static_cast<int32_t>(layout.shownHeight), unlit.get(), 0, 0);
}

Composed ComposeBars(const FrameTarget& target, const Layout& layout, const RenderProps& props,
                     const CMyLineList& lines, int32_t count, bool middle, FrameStart start,
                     std::vector<BarRows>* rows) {
  const BarTarget bars{target.frame, target.backLine, target.line};
  if (bars.backLine == nullptr || bars.line == nullptr) return {};
  if (start != FrameStart::kBackground && count != layout.lineCount) {
    // The unlit frame and the previous frame hold the columns of the
    // layout's lines; a list whose count changed since the snapshot is
    // drawn column by column.
    FillBackground(target, layout, props);
    start = FrameStart::kBackground;
  }
  if (start == FrameStart::kPreviousFrame) {
    if (DrawBarChanges(bars, layout, props, lines, middle, rows)) return {true, true};
    // Most lines moved far: composing anew costs less.
    if (CopyUnlitFrame(target, layout)) {
      start = FrameStart::kUnlitFrame;
    } else {
      FillBackground(target, layout, props);
      start = FrameStart::kBackground;
    }
  }
  DrawBars(bars, layout, props, lines, count, middle, start == FrameStart::kUnlitFrame, rows);
  return {rows != nullptr && count == layout.lineCount, false};
}

// At most one point per pixel column helps a smoothed arc: its points are
// pointStep apart, so more samples than that plus one draw nothing new. This
// keeps a huge LineInterval from asking for billions of points.
int32_t SplineSamples(const Layout& layout) {
  const double perArc = std::isfinite(layout.pointStep) ? std::ceil(static_cast<double>(layout.pointStep)) + 1.0 : 3.0;
  const int64_t cap = static_cast<int64_t>(std::clamp(perArc, 3.0, 65536.0));
  return static_cast<int32_t>(std::min(layout.lineStep, cap));
}

void DrawCurve(gfx::Dc frame, const CurveSource& curves, const Layout& layout, CurveDrawer curve, int64_t baseY,
               int64_t scale) {
  if (curve == CurveDrawer::kPolygon) {
    DrawPolygonCurve(frame, curves, layout.x0, baseY, layout.pointStep, scale);
  } else if (curve == CurveDrawer::kSpline && layout.lineStep >= 3) {
    DrawSplineCurve(frame, curves, layout.x0, baseY, layout.pointStep, scale, SplineSamples(layout));
  } else {
    DrawLineCurve(frame, curves, layout.x0, baseY, layout.pointStep, scale);
  }
}

void ComposeCurve(const FrameTarget& target, const Layout& layout, const CurveSource& curves, CurveDrawer curve,
                  bool middle) {
  if (!middle) {
    DrawCurve(target.frame, curves, layout, curve, layout.y0 + layout.innerHeight, -layout.innerHeight);
    return;
  }
  // The upper half first, then its mirror image below the centre line.
  const int64_t half = layout.innerHeight / 2;
  for (const int64_t scale : {-half, half}) DrawCurve(target.frame, curves, layout, curve, layout.y0 + half, scale);
}

}  // namespace

Composed ComposeFrame(const FrameTarget& target, const Layout& layout, const RenderProps& props, CMyLineList& lines,
                      FrameStart start, std::vector<BarRows>* rows) {
  if (start == FrameStart::kUnlitFrame && !CopyUnlitFrame(target, layout)) start = FrameStart::kBackground;
  if (start == FrameStart::kBackground) FillBackground(target, layout, props);
  platform::LockGuard lineGuard(lines.LineListLock());
  const int32_t count = lines.Count();
  const int64_t w = layout.shownWidth;
  const int64_t h = layout.shownHeight;
  const CurveSource curves{lines, count, props, static_cast<int32_t>(std::min<int64_t>(2 * (w + h) + 2, 1 << 30)),
                           gfx::Size{static_cast<int32_t>(w), static_cast<int32_t>(h)}};
  const KeyDrawing drawing = DrawingOf(LineTypeKey(props));
  if (drawing.type == nullptr) return {};  // background and border only
  if (drawing.type->kind == LineKind::kBars) {
    return ComposeBars(target, layout, props, lines, count, drawing.middle, start, rows);
  }
  ComposeCurve(target, layout, curves, drawing.type->curve, drawing.middle);
  return {};
}

void ComposeUnlitFrame(gfx::Dc frame, gfx::Dc backLine, const Layout& layout, OLE_COLOR backColor) {
  FillSolid(frame, backColor, 0, 0, layout.shownWidth, layout.shownHeight);
  DrawUnlitColumns(frame, backLine, layout, layout.lineCount);
}

}  // namespace vumara::render
