// The curve line types: one point per line across the drawing area, through
// the levels (LineLowColor) and, first and underneath, through the ticks
// (LineHighColor); plain, smoothed, or filled down to the baseline.
//
// The drawers read lines 0 .. count-1 with GetLine; the caller holds the
// line-list lock and `count` is the count it read under that lock.
#pragma once

#include <cstdint>
#include <memory>

#include "lines/line_list.h"
#include "platform/graphics.h"
#include "render/props.h"

namespace vumara::render {

struct PointF {
  float x;
  float y;
};

// a + (b - a) * t per coordinate, in single precision.
PointF Lerp(PointF a, PointF b, float t);
PointF Lerp(gfx::Point a, gfx::Point b, float t);

// A list of points made for one call; empty (null, count 0) when nothing is
// built.
struct PointList {
  std::unique_ptr<gfx::Point[]> points;
  int32_t count = 0;
};

// The smoothed curve through points[0 .. count-1]: a straight start to the
// first midpoint, one cubic Bezier arc (A, C, C, B) of `samples` points per
// interior point, and a straight end: (count - 2) * samples + 2 points.
// Builds nothing for null points, count < 3, samples < 2, or a list longer
// than kMaxSmoothedPoints.
constexpr int64_t kMaxSmoothedPoints = int64_t{1} << 22;
PointList SmoothCurve(const gfx::Point* points, int32_t count, int32_t samples);

// What the curve drawers read: the lines, the count read under the lock, and
// the properties of the frame.
struct CurveSource {
  const CMyLineList& lines;
  int32_t count;
  const RenderProps& props;
  // Pens are no wider than this: a pen wider than twice the picture's width
  // plus height covers the picture from any point in it, and wider ones would
  // only make the raster work on pixels that are never seen.
  int32_t maxPenWidth = 1 << 16;
  // The size of the bitmap drawn into, columns and rows from 0. The drawers
  // hand the raster only the segments that can light a pixel of it, and
  // stop once one pen dot covers all of it (the pixels are those of the
  // whole curve), so that a curve costs what its visible part costs however
  // many of its points lie outside. The default: a bitmap as large as any.
  gfx::Size picture{INT32_MAX, INT32_MAX};
  // When set, the count of points handed to Polyline and Polygon is added
  // to it: the work a curve gave the raster.
  int64_t* pointsDrawn = nullptr;
};

// The point of line i for the value d: x = x0 + i * xStep,
// y = ((d + 91) * scale) / 91 + baseY, both in double precision, truncated
// toward zero.
gfx::Point CurvePoint(int32_t i, float d, int64_t x0, int64_t baseY, float xStep, int64_t scale);

void DrawLineCurve(gfx::Dc dc, const CurveSource& source, int64_t x0, int64_t baseY, float xStep, int64_t scale);
void DrawSplineCurve(gfx::Dc dc, const CurveSource& source, int64_t x0, int64_t baseY, float xStep, int64_t scale,
                     int32_t samples);
void DrawPolygonCurve(gfx::Dc dc, const CurveSource& source, int64_t x0, int64_t baseY, float xStep, int64_t scale);

}  // namespace vumara::render
