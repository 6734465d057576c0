#include "render/curves.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "render/surfaces.h"

namespace vumara::render {
namespace {

// Coordinates are kept within +-2^24: far outside any picture, so the
// visible part of a line is unchanged, yet small enough that the raster's
// own arithmetic on them cannot overflow. Only values far beyond any level
// the analysis produces are affected.
constexpr double kCoordLimit = 16777216.0;

int32_t ToCoord(double v) { return static_cast<int32_t>(std::clamp(v, -kCoordLimit, kCoordLimit)); }

std::unique_ptr<gfx::Point[]> MakePoints(int64_t n) {
  if (n <= 0) return nullptr;
  return std::unique_ptr<gfx::Point[]>(new (std::nothrow) gfx::Point[static_cast<size_t>(n)]);
}

// A solid pen (and brush) selected into dc for one curve, the previous ones
// selected back and the new ones deleted when it goes.
class CurveStyle {
 public:
  CurveStyle(gfx::Dc dc, const CurveSource& source, OLE_COLOR color, bool filled)
      : pen_(gfx::CreateSolidPen(std::clamp(source.props.spotHeight, 0, std::max(source.maxPenWidth, 0)),
                                 TranslateColor(color))),
        brush_(filled ? gfx::CreateSolidBrush(TranslateColor(color)) : nullptr),
        penSelection_(dc, pen_.get()),
        brushSelection_(dc, brush_.get()) {}

  bool ok(bool filled) const { return pen_ != nullptr && (!filled || brush_ != nullptr); }

 private:
  // Declared in this order so that the selections end before the objects go.
  gfx::OwnedPen pen_;
  gfx::OwnedBrush brush_;
  gfx::PenSelection penSelection_;
  gfx::BrushSelection brushSelection_;
};

enum class Value { kTick, kLevel };

// Lerp, inline in the smoothing loop (six a sample).
[[gnu::always_inline]] inline PointF LerpInline(PointF a, PointF b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

void FillCurvePoints(gfx::Point* out, const CurveSource& source, Value value, int64_t x0, int64_t baseY, float xStep,
                     int64_t scale) {
  for (int32_t i = 0; i < source.count; ++i) {
    const LineState* s = source.lines.GetLine(i);
    out[i] = CurvePoint(i, value == Value::kTick ? s->tick : s->level, x0, baseY, xStep, scale);
  }
}

// The ticks first, underneath, when they are shown; then the levels.
template <typename DrawOne>
void ForEachCurve(gfx::Dc dc, const CurveSource& source, bool filled, DrawOne draw) {
  if (source.props.showTicks) {
    CurveStyle style(dc, source, source.props.lineHighColor, filled);
    if (style.ok(filled)) draw(Value::kTick);
  }
  CurveStyle style(dc, source, source.props.lineLowColor, filled);
  if (style.ok(filled)) draw(Value::kLevel);
}

}  // namespace

PointF Lerp(PointF a, PointF b, float t) { return LerpInline(a, b, t); }

PointF Lerp(gfx::Point a, gfx::Point b, float t) {
  return Lerp(PointF{static_cast<float>(a.x), static_cast<float>(a.y)},
              PointF{static_cast<float>(b.x), static_cast<float>(b.y)}, t);
}

PointList SmoothCurve(const gfx::Point* points, int32_t count, int32_t samples) {
  PointList out;
  if (points == nullptr || count < 3 || samples < 2) return out;
  const int64_t m = int64_t{count - 2} * samples + 2;
  if (m > kMaxSmoothedPoints) return out;
  out.points = MakePoints(m);
  if (out.points == nullptr) return out;
  out.count = static_cast<int32_t>(m);
  gfx::Point* q = out.points.get();
  *q++ = points[0];
  // Every arc takes the same parameters: worked out once, not once an arc.
  const std::unique_ptr<float[]> ts(new (std::nothrow) float[static_cast<size_t>(samples)]);
  if (ts == nullptr) return PointList{};
  const float last = static_cast<float>(samples - 1);
  for (int32_t k = 0; k < samples; ++k) ts[k] = static_cast<float>(k) / last;
  for (int32_t j = 1; j <= count - 2; ++j) {
    const PointF a = Lerp(points[j - 1], points[j], 0.5f);
    const PointF b = Lerp(points[j + 1], points[j], 0.5f);
    const PointF c{static_cast<float>(points[j].x), static_cast<float>(points[j].y)};
    for (int32_t k = 0; k < samples; ++k) {
      // de Casteljau's steps for the control points A, C, C, B. The middle
      // step between C and C is C itself (c + 0 * t, c finite: a whole
      // number), so it is not worked out.
      const float t = ts[k];
      const PointF q1 = LerpInline(a, c, t);
      const PointF q3 = LerpInline(c, b, t);
      const PointF r1 = LerpInline(q1, c, t);
      const PointF r2 = LerpInline(c, q3, t);
      const PointF r = LerpInline(r1, r2, t);
      *q++ = gfx::Point{ToCoord(r.x), ToCoord(r.y)};
    }
  }
  *q = points[count - 1];
  return out;
}

gfx::Point CurvePoint(int32_t i, float d, int64_t x0, int64_t baseY, float xStep, int64_t scale) {
  if (std::isnan(d)) d = kLevelFloor;
  const double x = static_cast<double>(x0) + static_cast<double>(i) * static_cast<double>(xStep);
  const double y = ((static_cast<double>(d) + 91.0) * static_cast<double>(scale)) / 91.0 + static_cast<double>(baseY);
  return {ToCoord(x), ToCoord(y)};
}

void DrawLineCurve(gfx::Dc dc, const CurveSource& source, int64_t x0, int64_t baseY, float xStep, int64_t scale) {
  const std::unique_ptr<gfx::Point[]> points = MakePoints(source.count);
  if (points == nullptr) return;
  ForEachCurve(dc, source, false, [&](Value value) {
    FillCurvePoints(points.get(), source, value, x0, baseY, xStep, scale);
    gfx::Polyline(dc, points.get(), source.count);
  });
}

void DrawSplineCurve(gfx::Dc dc, const CurveSource& source, int64_t x0, int64_t baseY, float xStep, int64_t scale,
                     int32_t samples) {
  const std::unique_ptr<gfx::Point[]> points = MakePoints(source.count);
  if (points == nullptr) return;
  ForEachCurve(dc, source, false, [&](Value value) {
    FillCurvePoints(points.get(), source, value, x0, baseY, xStep, scale);
    const PointList smooth = SmoothCurve(points.get(), source.count, samples);
    if (smooth.points != nullptr) gfx::Polyline(dc, smooth.points.get(), smooth.count);
  });
}

void DrawPolygonCurve(gfx::Dc dc, const CurveSource& source, int64_t x0, int64_t baseY, float xStep, int64_t scale) {
  const int32_t n = source.count;
  const std::unique_ptr<gfx::Point[]> points = MakePoints(int64_t{n} + 2);
  if (n <= 0 || points == nullptr) return;
  ForEachCurve(dc, source, true, [&](Value value) {
    // The area between the baseline and the curve: down to the baseline
    // under the first and under the last line's point.
    FillCurvePoints(points.get() + 1, source, value, x0, baseY, xStep, scale);
    const int32_t base = ToCoord(static_cast<double>(baseY));
    points[0] = gfx::Point{ToCoord(static_cast<double>(x0)), base};
    points[n + 1] = gfx::Point{points[n].x, base};
    gfx::Polygon(dc, points.get(), n + 2);
  });
}

}  // namespace vumara::render
