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
int32_t PenWidth(const CurveSource& source) {
  return std::clamp(source.props.spotHeight, 0, std::max(source.maxPenWidth, 0));
}

class CurveStyle {
 public:
  CurveStyle(gfx::Dc dc, const CurveSource& source, OLE_COLOR color, bool filled)
      : pen_(gfx::CreateSolidPen(PenWidth(source), TranslateColor(color))),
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

// One interior point's arc: A and B the midpoints of the segments coming in
// and going out, C the point itself.
struct Arc {
  PointF a, b, c;
};

Arc ArcAt(const gfx::Point* points, int32_t j) {
  return {Lerp(points[j - 1], points[j], 0.5f), Lerp(points[j + 1], points[j], 0.5f),
          PointF{static_cast<float>(points[j].x), static_cast<float>(points[j].y)}};
}

// The arc's point at t: de Casteljau's steps for the control points A, C,
// C, B. The middle step between C and C is C itself (c + 0 * t, c finite: a
// whole number), so it is not worked out.
[[gnu::always_inline]] inline gfx::Point ArcPoint(const Arc& arc, float t) {
  const PointF q1 = LerpInline(arc.a, arc.c, t);
  const PointF q3 = LerpInline(arc.c, arc.b, t);
  const PointF r1 = LerpInline(q1, arc.c, t);
  const PointF r2 = LerpInline(arc.c, q3, t);
  const PointF r = LerpInline(r1, r2, t);
  return gfx::Point{ToCoord(r.x), ToCoord(r.y)};
}

// The parameters every arc takes: k / (samples - 1) for k below samples.
std::unique_ptr<float[]> ArcParameters(int32_t samples) {
  std::unique_ptr<float[]> ts(new (std::nothrow) float[static_cast<size_t>(samples)]);
  if (ts == nullptr) return ts;
  const float last = static_cast<float>(samples - 1);
  for (int32_t k = 0; k < samples; ++k) ts[k] = static_cast<float>(k) / last;
  return ts;
}

// Where a pen `width` wide can light a pixel of a picture. The raster draws
// a wide pen as a dot of its width on every point and the band of its
// width along every segment (a one-pixel pen only the pixels between a
// segment's ends), so no pixel it lights lies more than half the width,
// rounded outward, from a segment: a margin of half the width and a few
// pixels besides holds every pixel either build lights.
class Reach {
 public:
  Reach(gfx::Size picture, int32_t width)
      : right_(picture.cx),
        bottom_(picture.cy),
        margin_(int64_t{std::max(width, 1)} / 2 + 8),
        // The pixels a dot of a wide pen fills hold the circle of half its
        // width less a few pixels around its point.
        coverRadius_(width >= 16 ? static_cast<double>(width) / 2.0 - 4.0 : -1.0) {}

  // Whether a segment inside the box lo .. hi can light a pixel.
  bool Touches(int64_t loX, int64_t loY, int64_t hiX, int64_t hiY) const {
    return hiX >= -margin_ && loX < right_ + margin_ && hiY >= -margin_ && loY < bottom_ + margin_;
  }
  bool Touches(gfx::Point a, gfx::Point b) const {
    return Touches(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
  }

  // Whether the dot on p covers every pixel of the picture: its circle
  // holds the picture's four corners.
  bool Covers(gfx::Point p) const {
    if (coverRadius_ <= 0) return false;
    const double r2 = coverRadius_ * coverRadius_;
    for (const int64_t x : {int64_t{0}, right_}) {
      for (const int64_t y : {int64_t{0}, bottom_}) {
        const auto dx = static_cast<double>(x - p.x);
        const auto dy = static_cast<double>(y - p.y);
        if (dx * dx + dy * dy >= r2) return false;
      }
    }
    return true;
  }

  // The columns lo .. hi over which the dot on p covers the picture's full
  // height (its circle holds both ends of each); false for none.
  bool CoversColumns(gfx::Point p, double* lo, double* hi) const {
    if (coverRadius_ <= 0) return false;
    const auto dy = static_cast<double>(std::max(std::abs(int64_t{p.y}), std::abs(bottom_ - p.y)));
    const double h2 = coverRadius_ * coverRadius_ - dy * dy;
    if (h2 <= 0) return false;
    const double h = std::sqrt(h2);
    *lo = static_cast<double>(p.x) - h;
    *hi = static_cast<double>(p.x) + h;
    return *hi >= 0 && *lo <= static_cast<double>(right_);
  }
  double right() const { return static_cast<double>(right_); }

  // The sides of the picture that p lies beyond, out of the pen's reach.
  static constexpr unsigned kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8;
  unsigned Beyond(gfx::Point p) const {
    return (p.x < -margin_ ? kLeft : 0u) | (p.x >= right_ + margin_ ? kRight : 0u) | (p.y < -margin_ ? kAbove : 0u) |
           (p.y >= bottom_ + margin_ ? kBelow : 0u);
  }

 private:
  int64_t right_, bottom_;  // the picture covers columns 0 .. right-1, rows 0 .. bottom-1
  int64_t margin_;
  double coverRadius_;
};

// A polyline handed to the raster as the runs of it that can light a pixel:
// a segment that lights none is left out, and so is a point that only such
// segments reach. The pixels are those of the whole polyline: a wide pen's
// are the union of its dots and bands, and a one-pixel pen draws each
// segment on its own, from its first end and without its last, so a run
// that ends where the next segment lights nothing loses only a pixel that
// is not seen. Once a point's dot covers the picture, one segment from it
// gives every pixel the curve gives, and the rest is not drawn.
class CurveRuns {
 public:
  static constexpr int32_t kRunPoints = 4096;  // a longer run goes in pieces that share their ends

  CurveRuns(gfx::Dc dc, const Reach& reach, int64_t* pointsDrawn)
      : dc_(dc), reach_(reach), pointsDrawn_(pointsDrawn), run_(new (std::nothrow) gfx::Point[kRunPoints]) {}
  CurveRuns(const CurveRuns&) = delete;
  CurveRuns& operator=(const CurveRuns&) = delete;
  ~CurveRuns() { Flush(); }

  bool ok() const { return run_ != nullptr; }
  // Nothing more can change a pixel.
  bool done() const { return covered_; }

  // The next point of the polyline.
  void Add(gfx::Point p) {
    if (covered_) return;
    if (!started_) {
      started_ = true;
      previous_ = p;
      previousCovers_ = reach_.Covers(p);
      return;
    }
    if (previousCovers_ || reach_.Covers(p)) {
      n_ = 0;
      run_[n_++] = previous_;
      run_[n_++] = p;
      Flush();
      covered_ = true;
      return;
    }
    if (reach_.Touches(previous_, p)) {
      if (n_ == 0) run_[n_++] = previous_;
      run_[n_++] = p;
      if (n_ == kRunPoints) {
        Flush();
        run_[n_++] = p;
      }
    } else {
      Flush();
    }
    previous_ = p;
  }

  // The next point, reached from the last one added by segments that light
  // no pixel.
  void Skip(gfx::Point p) {
    if (covered_ || !started_) return Add(p);
    Flush();
    previous_ = p;
    previousCovers_ = false;
  }

 private:
  void Flush() {
    if (n_ >= 2) {
      gfx::Polyline(dc_, run_.get(), n_);
      if (pointsDrawn_ != nullptr) *pointsDrawn_ += n_;
    }
    n_ = 0;
  }

  gfx::Dc dc_;
  const Reach& reach_;
  int64_t* pointsDrawn_;
  std::unique_ptr<gfx::Point[]> run_;
  int32_t n_ = 0;
  gfx::Point previous_{};
  bool started_ = false;
  bool previousCovers_ = false;
  bool covered_ = false;
};

// Whether an arc can light a pixel: its points lie in the box of A, B and C
// (a Bezier curve stays in the hull of its control points), give or take the
// rounding of single precision and the truncation of each point.
bool ArcTouches(const Reach& reach, const Arc& arc) {
  const float loX = std::min({arc.a.x, arc.b.x, arc.c.x});
  const float hiX = std::max({arc.a.x, arc.b.x, arc.c.x});
  const float loY = std::min({arc.a.y, arc.b.y, arc.c.y});
  const float hiY = std::max({arc.a.y, arc.b.y, arc.c.y});
  // Coordinates lie within 2^25 (kCoordLimit and midpoints of such), where a
  // float's error is far below this pad.
  constexpr double kPad = 64.0;
  const auto lo = [](float v) { return static_cast<int64_t>(std::floor(static_cast<double>(v) - kPad)); };
  const auto hi = [](float v) { return static_cast<int64_t>(std::ceil(static_cast<double>(v) + kPad)); };
  return reach.Touches(lo(loX), lo(loY), hi(hiX), hi(hiY));
}

// When the dots on some of points[0 .. count-1] together cover the
// picture, draws one segment of the outline from each of them (its pens
// are selected), which gives every pixel the whole curve gives; false,
// drawing nothing, when they do not. A dot covers the full height of a
// range of columns (Reach::CoversColumns); ranges are kept by the first
// whole column they hold, the longest for each, and the fewest that cover
// all columns are taken, one at a time from the left.
// The longest range of covered columns that starts at each whole column,
// and the point whose dot covers it.
struct CoverRange {
  double hi = -1;
  int32_t point = -1;
};

// The ranges of points[0 .. count-1] by the first whole column they hold,
// over columns 0 .. columns-1; null when no dot covers a range or memory is
// short.
std::unique_ptr<CoverRange[]> CoverRangesByStart(const Reach& reach, const gfx::Point* points, int32_t count,
                                                 int32_t columns, double width) {
  std::unique_ptr<CoverRange[]> byStart;
  for (int32_t i = 0; i < count; ++i) {
    double lo = 0;
    double hi = 0;
    if (!reach.CoversColumns(points[i], &lo, &hi)) continue;
    if (byStart == nullptr) byStart.reset(new (std::nothrow) CoverRange[static_cast<size_t>(columns)]);
    if (byStart == nullptr) return nullptr;
    const auto start = static_cast<int32_t>(std::clamp(std::ceil(lo), 0.0, width));
    if (hi > byStart[start].hi) byStart[start] = CoverRange{hi, i};
  }
  return byStart;
}

// Chooses the fewest ranges that cover columns 0 .. width, one at a time
// from the left, and writes their points over the front of byStart (over
// the columns already passed); returns how many, or -1 at a gap.
int32_t ChooseCoveringPoints(CoverRange* byStart, int32_t columns, double width) {
  int32_t chosen = 0;
  double covered = 0;  // columns 0 .. covered are covered
  for (int32_t next = 0; covered < width;) {
    CoverRange best;
    for (; next < columns && next <= covered; ++next) {
      if (byStart[next].hi > best.hi) best = byStart[next];
    }
    if (best.point < 0 || best.hi <= covered) return -1;
    covered = best.hi;
    byStart[chosen++].point = best.point;
  }
  return chosen;
}

// When the dots on some of points[0 .. count-1] together cover the
// picture, draws one segment of the outline from each of them (its pens
// are selected), which gives every pixel the whole curve gives; false,
// drawing nothing, when they do not. A dot covers the full height of a
// range of columns (Reach::CoversColumns); ranges are kept by the first
// whole column they hold, the longest for each, and the fewest that cover
// all columns are taken, one at a time from the left.
bool DrawCoveringSegments(gfx::Dc dc, const CurveSource& source, const Reach& reach, const gfx::Point* points,
                          int32_t count, bool closed) {
  if (count < 2) return false;
  const double width = reach.right();
  if (!(width >= 0 && width <= 1 << 16)) return false;  // only for pictures of a frame's size
  const auto columns = static_cast<int32_t>(width) + 1;
  const std::unique_ptr<CoverRange[]> byStart = CoverRangesByStart(reach, points, count, columns, width);
  if (byStart == nullptr) return false;
  const int32_t chosen = ChooseCoveringPoints(byStart.get(), columns, width);
  if (chosen < 0) return false;
  for (int32_t k = 0; k < chosen; ++k) {
    const int32_t i = byStart[k].point;
    const int32_t from = i + 1 < count ? i : (closed ? i : i - 1);
    const gfx::Point segment[] = {points[from], points[(from + 1) % count]};
    gfx::Polyline(dc, segment, 2);
    if (source.pointsDrawn != nullptr) *source.pointsDrawn += 2;
  }
  return true;
}

// Whether an arc about points[1] can light a pixel, told from the box of
// points[0 .. 2], which holds its control points (the same pad).
bool PointsTouch(const Reach& reach, const gfx::Point* points) {
  constexpr int64_t kPad = 64;
  const int64_t loX = std::min({points[0].x, points[1].x, points[2].x});
  const int64_t hiX = std::max({points[0].x, points[1].x, points[2].x});
  const int64_t loY = std::min({points[0].y, points[1].y, points[2].y});
  const int64_t hiY = std::max({points[0].y, points[1].y, points[2].y});
  return reach.Touches(loX - kPad, loY - kPad, hiX + kPad, hiY + kPad);
}

// A polygon's vertices with every chain of three or more that lies beyond
// one side of the picture, out of the pen's reach, cut to its two ends; the
// count kept. The pixels stay: the outline's edges there and the one edge
// between the ends light nothing, and for the fill a chain beyond the left
// side crosses each row an odd number of times exactly when the edge
// between its ends does (a row is crossed once per change of side of it),
// left of every pixel either way, while edges beyond the other sides cross
// only rows or columns that are not seen.
int32_t DropUnseenChains(gfx::Point* points, int32_t count, const Reach& reach) {
  int32_t kept = 0;
  int32_t i = 0;
  while (i < count) {
    unsigned sides = reach.Beyond(points[i]);
    int32_t end = i + 1;  // the chain is points[i .. end-1]
    while (end < count && (sides & reach.Beyond(points[end])) != 0) sides &= reach.Beyond(points[end++]);
    points[kept++] = points[i];
    if (end - i >= 2) points[kept++] = points[end - 1];
    i = end;
  }
  return kept;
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

// Adds the smoothed outline through points[0 .. n-1] to runs: of each arc
// the samples points at the parameters ts, from the first point to the last.
void AddSmoothedPoints(CurveRuns& runs, const Reach& reach, const gfx::Point* points, int32_t n, const float* ts,
                       int32_t samples) {
  runs.Add(points[0]);
  // Arcs that light nothing, one after another, give only the first point
  // of the first (the segment that comes to it may show) and the last of
  // the last: between them every point and segment lies in their boxes,
  // out of reach (where two arcs meet, each has the shared midpoint among
  // its control points).
  int32_t skipped = 0;  // the last arc of the stretch being skipped, 0: none
  const auto endSkip = [&] {
    if (skipped != 0) runs.Skip(ArcPoint(ArcAt(points, skipped), ts[samples - 1]));
    skipped = 0;
  };
  for (int32_t j = 1; j <= n - 2 && !runs.done(); ++j) {
    // Most arcs of a curve far outside are told by their three points.
    const bool inReach = PointsTouch(reach, points + j - 1);
    const Arc arc = inReach ? ArcAt(points, j) : Arc{};
    if (!inReach || !ArcTouches(reach, arc)) {
      if (skipped == 0) runs.Add(ArcPoint(ArcAt(points, j), ts[0]));
      skipped = j;
      continue;
    }
    endSkip();
    for (int32_t k = 0; k < samples; ++k) runs.Add(ArcPoint(arc, ts[k]));
  }
  endSkip();
  runs.Add(points[n - 1]);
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
  const std::unique_ptr<float[]> ts = ArcParameters(samples);
  if (ts == nullptr) return PointList{};
  for (int32_t j = 1; j <= count - 2; ++j) {
    const Arc arc = ArcAt(points, j);
    for (int32_t k = 0; k < samples; ++k) *q++ = ArcPoint(arc, ts[k]);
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
  const Reach reach(source.picture, PenWidth(source));
  ForEachCurve(dc, source, false, [&](Value value) {
    FillCurvePoints(points.get(), source, value, x0, baseY, xStep, scale);
    if (DrawCoveringSegments(dc, source, reach, points.get(), source.count, false)) return;
    CurveRuns runs(dc, reach, source.pointsDrawn);
    if (!runs.ok()) return;
    for (int32_t i = 0; i < source.count; ++i) runs.Add(points[i]);
  });
}

void DrawSplineCurve(gfx::Dc dc, const CurveSource& source, int64_t x0, int64_t baseY, float xStep, int64_t scale,
                     int32_t samples) {
  const int32_t n = source.count;
  // The smoothed list SmoothCurve would build, made point by point here: an
  // arc that lights no pixel gives only its ends.
  if (n < 3 || samples < 2 || int64_t{n - 2} * samples + 2 > kMaxSmoothedPoints) return;
  const std::unique_ptr<gfx::Point[]> points = MakePoints(n);
  const std::unique_ptr<float[]> ts = ArcParameters(samples);
  if (points == nullptr || ts == nullptr) return;
  const Reach reach(source.picture, PenWidth(source));
  ForEachCurve(dc, source, false, [&](Value value) {
    FillCurvePoints(points.get(), source, value, x0, baseY, xStep, scale);
    CurveRuns runs(dc, reach, source.pointsDrawn);
    if (!runs.ok()) return;
    AddSmoothedPoints(runs, reach, points.get(), n, ts.get(), samples);
  });
}

void DrawPolygonCurve(gfx::Dc dc, const CurveSource& source, int64_t x0, int64_t baseY, float xStep, int64_t scale) {
  const int32_t n = source.count;
  const std::unique_ptr<gfx::Point[]> points = MakePoints(int64_t{n} + 2);
  if (n <= 0 || points == nullptr) return;
  const Reach reach(source.picture, PenWidth(source));
  ForEachCurve(dc, source, true, [&](Value value) {
    // The area between the baseline and the curve: down to the baseline
    // under the first and under the last line's point.
    FillCurvePoints(points.get() + 1, source, value, x0, baseY, xStep, scale);
    const int32_t base = ToCoord(static_cast<double>(baseY));
    points[0] = gfx::Point{ToCoord(static_cast<double>(x0)), base};
    points[n + 1] = gfx::Point{points[n].x, base};
    const int32_t count = n + 2;
    if (DrawCoveringSegments(dc, source, reach, points.get(), count, true)) return;
    const int32_t kept = DropUnseenChains(points.get(), count, reach);
    gfx::Polygon(dc, points.get(), kept);
    if (source.pointsDrawn != nullptr) *source.pointsDrawn += kept;
  });
}

}  // namespace vumara::render
