// The pens of the portable raster, drawn by the rules that Windows GDI
// follows, so that both builds light the same pixels:
//
// - A one-pixel line (pen width 0 or 1) steps along its major axis from its
//   first point and leaves out its last; the minor coordinate is the exact
//   one rounded to the nearest integer, a tie going to the smaller value.
// - A wider pen draws each segment as the quadrilateral around it, filled
//   by the polygon rule (raster_fills.cpp), and a round dot of the pen's
//   width on every vertex (round ends and joins), in the shapes GDI gives
//   them (see WideSegment and Dot).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/portable/raster_shapes.h"

namespace vumara::gfx::raster {
namespace {

// A one-pixel line along its major axis: step i (0 <= i < n) lies at major
// coordinate major0 + i * step and minor coordinate
// ceil(minor0 + i*d/n - 1/2).
struct CosmeticSteps {
  bool xMajor;
  int64_t n, major0, minor0, step, d, majorLimit, minorLimit;
  int64_t Minor(int64_t i) const { return minor0 + CeilDiv(Wide{2} * i * d - n, Wide{2} * n); }
};

CosmeticSteps StepsOf(const PixelBuffer& buffer, Point a, Point b) {
  const int64_t dx = int64_t{b.x} - a.x;
  const int64_t dy = int64_t{b.y} - a.y;
  if (std::llabs(dx) >= std::llabs(dy)) {
    return {true, std::llabs(dx), a.x, a.y, dx > 0 ? 1 : -1, dy, buffer.width, buffer.height};
  }
  return {false, std::llabs(dy), a.y, a.x, dy > 0 ? 1 : -1, dx, buffer.height, buffer.width};
}

// The first i in [from, to) with pred(i), else to, for a pred that is false
// and then true.
template <typename Pred>
int64_t FirstWhere(int64_t from, int64_t to, Pred pred) {
  while (from < to) {
    const int64_t mid = from + (to - from) / 2;
    if (pred(mid)) {
      to = mid;
    } else {
      from = mid + 1;
    }
  }
  return from;
}

struct StepRange {
  int64_t lo, hi;  // half-open range of i
};

// The steps whose major coordinate is inside, major0 + i*step in
// [0, limit), cut to where the minor coordinate lies inside: it is monotonic
// in i, so by binary search at both ends.
StepRange StepsInside(const CosmeticSteps& l) {
  StepRange r{};
  if (l.step > 0) {
    r = {std::max<int64_t>(0, -l.major0), std::min<int64_t>(l.n, l.majorLimit - l.major0)};
  } else {
    r = {std::max<int64_t>(0, l.major0 - l.majorLimit + 1), std::min<int64_t>(l.n, l.major0 + 1)};
  }
  if (r.lo >= r.hi) return r;
  if (l.d >= 0) {
    r.lo = FirstWhere(r.lo, r.hi, [&](int64_t i) { return l.Minor(i) >= 0; });
    r.hi = FirstWhere(r.lo, r.hi, [&](int64_t i) { return l.Minor(i) >= l.minorLimit; });
  } else {
    r.lo = FirstWhere(r.lo, r.hi, [&](int64_t i) { return l.Minor(i) < l.minorLimit; });
    r.hi = FirstWhere(r.lo, r.hi, [&](int64_t i) { return l.Minor(i) < 0; });
  }
  return r;
}

// The one-pixel line from a to b without b.
void CosmeticLine(const Surface& s, Point a, Point b) {
  const CosmeticSteps l = StepsOf(s.buffer, a, b);
  if (l.n == 0) return;
  const StepRange r = StepsInside(l);
  for (int64_t i = r.lo; i < r.hi; ++i) {
    const int64_t major = l.major0 + i * l.step;
    const int64_t m = l.Minor(i);
    if (l.xMajor) {
      s.Plot(major, m);
    } else {
      s.Plot(m, major);
    }
  }
}

#include "platform/portable/pen_dots.inc"

// The indent of row i of the round dot of a pen w pixels wide, past the
// measured table: the pixels whose centres lie inside the circle of diameter
// w - 1/2 around the square's centre. The same for row w - 1 - i.
int64_t ComputedDotIndent(int64_t w, int64_t i) {
  // In quarter pixels the row's centre lies 4i + 2 - 2w from the square's
  // centre and column j's 4j + 2 - 2w; inside means x^2 + y^2 < (2w - 1)^2.
  Wide y4 = 4 * Wide{i} + 2 - 2 * Wide{w};
  Wide r2 = (2 * Wide{w} - 1) * (2 * Wide{w} - 1) - y4 * y4;
  auto inside = [&](int64_t j) {
    Wide x4 = 4 * Wide{j} + 2 - 2 * Wide{w};
    return x4 * x4 < r2;
  };
  double root = r2 > 0 ? std::sqrt(static_cast<double>(r2)) : 0;
  int64_t indent = std::clamp<int64_t>(static_cast<int64_t>((2.0 * static_cast<double>(w) - 2 - root) / 4), 0, w / 2);
  while (indent > 0 && inside(indent - 1)) --indent;
  while (indent < w / 2 && !inside(indent)) ++indent;
  return indent;
}

// Pens up to this wide keep their dot's indents (WideDotIndents); a wider
// dot reaches past any picture's rows and works out only the rows it draws.
constexpr int64_t kMaxCachedDot = 8192;

// The indents of the upper half's rows (0 .. (w - 1) / 2) of the dot of a pen
// past the measured table and at most kMaxCachedDot wide, worked out once
// for each width and kept by the thread: a curve's thousands of dots share
// its pen, and each of their rows would otherwise take a square root.
const int32_t* WideDotIndents(int64_t w) {
  thread_local std::vector<int32_t> indents;
  thread_local int64_t width = 0;
  if (width != w) {
    indents.resize(static_cast<size_t>((w + 1) / 2));
    for (size_t i = 0; i < indents.size(); ++i)
      indents[i] = static_cast<int32_t>(ComputedDotIndent(w, static_cast<int64_t>(i)));
    width = w;
  }
  return indents.data();
}

// The rows from .. to-1 of the round dot of a pen w pixels wide on p: it
// fills rows and columns p - w/2 .. p - w/2 + w - 1 less an indent at each
// row's ends, the same for rows at the same distance from the middle, and
// no less for a row nearer the middle.
template <typename Target>
void DotRows(Target& s, Vertex p, int64_t w, int64_t from, int64_t to) {
  int64_t left = p.x - w / 2;
  int64_t top = p.y - w / 2;
  int64_t first = std::max<int64_t>(0, std::max<int64_t>(from, 0) - top);
  int64_t last = std::min<int64_t>(w, std::min<int64_t>(to, s.buffer.height) - top);
  const int32_t* kept = w > kMaxTableDot && w <= kMaxCachedDot && first < last ? WideDotIndents(w) : nullptr;
  for (int64_t i = first; i < last; ++i) {
    int64_t mirrored = std::min(i, w - 1 - i);
    int64_t indent;
    if (w <= kMaxTableDot) {
      indent = kDotIndents[kDotRowStart[w - kMinTableDot] + mirrored];
    } else if (kept != nullptr) {
      indent = kept[mirrored];
    } else {
      indent = ComputedDotIndent(w, mirrored);
    }
    s.Span(top + i, left + indent, left + w - indent);
  }
}

// The whole dot.
template <typename Target>
void Dot(Target& s, Vertex p, int64_t w) {
  DotRows(s, p, w, INT64_MIN, INT64_MAX);
}

// The body of a wide segment: the quadrilateral whose sides run parallel to
// it at half the pen's width, offset by whole pixels, then filled by the
// polygon rule. The offset of one side is e = (-dy, dx) * w / (2 |d|), of the
// other -e. GDI rounds them as follows, and so must we:
// - the side towards positive x (positive y for a horizontal line) moves to
//   the next whole pixel away from the line, and
// - the other side to the nearest whole pixel;
// - on a slanted line a value that is exactly whole moves one further on
//   the first side, and an exact half rounds away from the line on the other
//   (GDI's offsets come out a hair longer than exact); on horizontal and
//   vertical lines exact values stay and halves on the second side round up.
// Exact whole and half values occur only when |d| is a whole number; then
// the offsets are worked out in integers, otherwise in doubles, which can
// land on no tie.
struct Rational {  // num / den with den > 0
  Wide num;
  Wide den;
};

int64_t AwayFromLine(Rational v, bool slanted) {
  if (v.num == 0) return 0;
  if (v.num > 0) return slanted ? FloorDiv(v.num, v.den) + 1 : CeilDiv(v.num, v.den);
  return slanted ? CeilDiv(v.num, v.den) - 1 : FloorDiv(v.num, v.den);
}

int64_t NearestPixel(Rational v, bool slanted) {
  // floor(v + 1/2), or for a slanted line with v an exact negative half,
  // away from zero.
  int64_t n = FloorDiv(2 * v.num + v.den, 2 * v.den);
  bool exactHalf = (2 * v.num + v.den) % (2 * v.den) == 0;
  if (slanted && exactHalf && v.num < 0) --n;
  return n;
}

Wide SquareRoot(Wide s) {  // floor(sqrt(s)) for s >= 0
  // In 64 bits when it fits (every segment of a picture): the same root,
  // without the library's 128-bit conversions.
  if (s < (Wide{1} << 62)) {
    const auto n = static_cast<int64_t>(s);
    auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (r > 0 && r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
  }
  Wide r = static_cast<Wide>(std::sqrt(static_cast<double>(s)));
  while (r > 0 && r * r > s) --r;
  while ((r + 1) * (r + 1) <= s) ++r;
  return r;
}

// The whole-pixel offsets of both sides of a wide segment from its ends.
struct SideOffsets {
  Vertex outer, inner;
  RowStep along, across;  // of the body's edges (FillParallelogram)
};

SideOffsets OffsetsOf(int64_t dx, int64_t dy, int64_t w) {
  bool slanted = dx != 0 && dy != 0;
  // Orient e towards positive x, or positive y when it has no x part.
  int64_t ex = -dy;
  int64_t ey = dx;
  if (ex < 0 || (ex == 0 && ey < 0)) {
    ex = -ex;
    ey = -ey;
  }
  Wide squared = Wide{dx} * dx + Wide{dy} * dy;
  Wide length = SquareRoot(squared);
  SideOffsets o;
  if (length * length == squared) {
    Rational px{Wide{ex} * w, 2 * length}, py{Wide{ey} * w, 2 * length};
    Rational nx{-px.num, px.den}, ny{-py.num, py.den};
    o.outer = {AwayFromLine(px, slanted), AwayFromLine(py, slanted)};
    o.inner = {NearestPixel(nx, slanted), NearestPixel(ny, slanted)};
  } else {
    // The same double from 64 bits when the value fits them.
    const double squaredValue =
        squared < (Wide{1} << 62) ? static_cast<double>(static_cast<int64_t>(squared)) : static_cast<double>(squared);
    double scale = static_cast<double>(w) / (2 * std::sqrt(squaredValue));
    double fx = static_cast<double>(ex) * scale;
    double fy = static_cast<double>(ey) * scale;
    auto away = [](double v) { return static_cast<int64_t>(v >= 0 ? std::ceil(v) : std::floor(v)); };
    auto nearest = [](double v) { return static_cast<int64_t>(std::floor(v + 0.5)); };
    o.outer = {away(fx), away(fy)};
    o.inner = {nearest(-fx), nearest(-fy)};
  }
  o.along = RowStepOf(dx, dy);
  o.across = RowStepOf(o.inner.x - o.outer.x, o.inner.y - o.outer.y);
  return o;
}

// The offsets of the short segments of one outline, worked out once for
// each direction: a curve's segments go a few pixels each, in few distinct
// directions, and each would otherwise take two square roots.
class OffsetCache {
 public:
  explicit OffsetCache(int64_t w) : w_(w) {}
  int64_t width() const { return w_; }
  SideOffsets Of(int64_t dx, int64_t dy) {
    if (dx < -kReach || dx >= kReach || dy < -kReach || dy >= kReach) return OffsetsOf(dx, dy, w_);
    const auto at = static_cast<size_t>((dy + kReach) * 2 * kReach + (dx + kReach));
    if (!known_[at]) {
      offsets_[at] = OffsetsOf(dx, dy, w_);
      known_[at] = true;
    }
    return offsets_[at];
  }

 private:
  static constexpr int64_t kReach = 16;
  int64_t w_;
  std::array<bool, 4 * kReach * kReach> known_{};
  std::array<SideOffsets, 4 * kReach * kReach> offsets_;
};

template <typename Target>
void WideSegment(Target& s, Vertex a, Vertex b, OffsetCache& cache) {
  int64_t dx = b.x - a.x;
  int64_t dy = b.y - a.y;
  if (dx == 0 && dy == 0) return;
  const SideOffsets o = cache.Of(dx, dy);
  const Vertex quad[] = {{a.x + o.outer.x, a.y + o.outer.y},
                         {b.x + o.outer.x, b.y + o.outer.y},
                         {b.x + o.inner.x, b.y + o.inner.y},
                         {a.x + o.inner.x, a.y + o.inner.y}};
  // A rectangle where the sides of an upright or level segment are offset
  // straight across it.
  if (dx == 0 || dy == 0) return FillRectangle(s, quad[0], quad[2]);
  FillParallelogram(s, quad, o.along, o.across);
}

// The pixels of a short segment's body and of the dot on its first end, as
// row spans relative to that end, worked out once for each direction. The
// sides are offset by whole pixels and the crossings are exact, so the
// shapes of equal segments anywhere are translates of one another: a curve's
// segments then cost a few span merges each instead of a polygon fill and a
// dot.
class ShapeCache {
 public:
  using RowSpan = SpanRecorder::RowSpan;
  struct Shape {
    uint32_t first = 0, count = 0;  // in spans()
    int32_t top = 0, bottom = 0;    // rows top .. bottom
    int32_t left = 0, right = 0;    // columns left .. right-1
    bool known = false;
  };
  static constexpr int64_t kReach = 16;     // |dx|, |dy| below this
  static constexpr int32_t kMaxWidth = 40;  // pens up to this wide

  explicit ShapeCache(int64_t w) : w_(w) {}
  int64_t width() const { return w_; }
  static bool Covers(int64_t dx, int64_t dy) { return dx > -kReach && dx < kReach && dy > -kReach && dy < kReach; }
  const RowSpan* spans() const { return spans_.data(); }

  const Shape& Of(int64_t dx, int64_t dy, OffsetCache& offsets) {
    Shape& shape = shapes_[static_cast<size_t>((dy + kReach) * 2 * kReach + (dx + kReach))];
    if (!shape.known) shape = Record(dx, dy, offsets);
    return shape;
  }

 private:
  // Draws a shape around a point far enough inside a picture of its own
  // that nothing is clipped, and keeps its spans.
  static constexpr int32_t kOrigin = 2 * (kReach + kMaxWidth);

  Shape Record(int64_t dx, int64_t dy, OffsetCache& offsets) {
    SpanRecorder recorder(kOrigin);
    const Vertex a{kOrigin, kOrigin};
    Dot(recorder, a, w_);
    WideSegment(recorder, a, {a.x + dx, a.y + dy}, offsets);
    std::vector<RowSpan>& raw = recorder.spans;
    std::sort(raw.begin(), raw.end(),
              [](const RowSpan& p, const RowSpan& q) { return p.y != q.y ? p.y < q.y : p.x0 < q.x0; });
    Shape shape;
    shape.known = true;
    shape.first = static_cast<uint32_t>(spans_.size());
    shape.top = INT32_MAX;
    shape.bottom = INT32_MIN;
    shape.left = INT32_MAX;
    shape.right = INT32_MIN;
    for (const RowSpan& r : raw) {
      if (spans_.size() > shape.first && spans_.back().y == r.y && r.x0 <= spans_.back().x1) {
        spans_.back().x1 = std::max(spans_.back().x1, r.x1);
      } else {
        spans_.push_back(r);
      }
      shape.top = std::min(shape.top, r.y);
      shape.bottom = std::max(shape.bottom, r.y);
      shape.left = std::min(shape.left, r.x0);
      shape.right = std::max(shape.right, r.x1);
    }
    shape.count = static_cast<uint32_t>(spans_.size() - shape.first);
    return shape;
  }

  int64_t w_;
  std::array<Shape, 4 * kReach * kReach> shapes_{};
  std::vector<RowSpan> spans_;
};

// A cached shape drawn with its first end on p.
void DrawShape(SpanMerger& merger, const ShapeCache& cache, const ShapeCache::Shape& shape, Vertex p) {
  if (shape.count == 0) return;
  const ShapeCache::RowSpan* span = cache.spans() + shape.first;
  const ShapeCache::RowSpan* end = span + shape.count;
  if (p.y + shape.top >= 0 && p.y + shape.bottom < merger.buffer.height && p.x + shape.left >= 0 &&
      p.x + shape.right <= merger.buffer.width) {
    merger.Cover(p.y + shape.top, p.y + shape.bottom);
    const auto x = static_cast<int32_t>(p.x);
    for (; span != end; ++span) merger.SpanInside(p.y + span->y, x + span->x0, x + span->x1);
    return;
  }
  for (; span != end; ++span) merger.Span(p.y + span->y, p.x + span->x0, p.x + span->x1);
}

// The outline of a pen of at most ShapeCache::kMaxWidth pixels: the
// segments the shape cache covers as their cached shapes, the others as a dot
// and a body.
void CachedOutline(SpanMerger& merger, const Point* points, int32_t count, int32_t segments, int32_t width,
                   OffsetCache& offsets) {
  thread_local ShapeCache shapes(width);
  if (shapes.width() != width) shapes = ShapeCache(width);
  for (int32_t i = 0; i < count; ++i) {
    const Vertex a{points[i].x, points[i].y};
    const Point next = points[i + 1 < count ? i + 1 : 0];
    const Vertex b = i < segments ? Vertex{next.x, next.y} : a;  // the last end's dot alone
    const int64_t dx = b.x - a.x;
    const int64_t dy = b.y - a.y;
    if (ShapeCache::Covers(dx, dy)) {
      DrawShape(merger, shapes, shapes.Of(dx, dy, offsets), a);
    } else {
      Dot(merger, a, width);
      WideSegment(merger, a, b, offsets);
    }
  }
}

// The dots of a run of points on column x, the highest on row top and the
// lowest on bottom, with the bands of the upright segments between them.
// Such a band covers its rows between its ends across the dots' whole
// square, so together they fill rows top .. bottom-1 across it; above, no
// dot of the run reaches further than the highest one's, whose rows there
// are the nearer to its middle, nor below further than the lowest one's.
// A curve's points crowd onto the columns of the picture: each run of them
// costs about one dot instead of one each.
template <typename Target>
void ColumnRun(Target& s, int64_t x, int64_t top, int64_t bottom, int64_t w) {
  DotRows(s, {x, top}, w, INT64_MIN, top);
  const int64_t left = x - w / 2;
  const int64_t end = std::min<int64_t>(bottom, s.buffer.height);
  for (int64_t y = std::max<int64_t>(top, 0); y < end; ++y) s.Span(y, left, left + w);
  DotRows(s, {x, bottom}, w, bottom, INT64_MAX);
}

}  // namespace

std::vector<SpanMerger::Open>& MergerRows() {
  thread_local std::vector<SpanMerger::Open> rows;
  return rows;
}

void WideOutline(SpanMerger& merger, const Point* points, int32_t count, bool closed, int32_t width) {
  const int32_t segments = closed ? count : count - 1;
  // Kept from one outline to the next while the width stays: a frame's
  // curves, and the next frame's, go in the same few directions.
  thread_local OffsetCache offsets(width);
  if (offsets.width() != width) offsets = OffsetCache(width);
  // Each point's dot beside the segments that meet there, so that the spans
  // a row gathers come in the order of the outline. One colour throughout,
  // so a dot drawn again on the point just dotted (a smoothed curve repeats
  // many) changes no pixel.
  if (width <= ShapeCache::kMaxWidth) return CachedOutline(merger, points, count, segments, width, offsets);
  for (int32_t i = 0; i < count;) {
    // Points i .. next-1 lie on one column, with the upright segments
    // between them: drawn as one run, then the segment that leaves it.
    const int32_t x = points[i].x;
    int64_t top = points[i].y;
    int64_t bottom = top;
    int32_t next = i + 1;
    for (; next < count && points[next].x == x; ++next) {
      top = std::min<int64_t>(top, points[next].y);
      bottom = std::max<int64_t>(bottom, points[next].y);
    }
    ColumnRun(merger, x, top, bottom, width);
    if (next - 1 < segments) {
      const Point a = points[next - 1];
      const Point b = points[next < count ? next : 0];
      WideSegment(merger, {a.x, a.y}, {b.x, b.y}, offsets);
    }
    i = next;
  }
}

void Outline(const Surface& surface, const Point* points, int32_t count, bool closed, int32_t width) {
  if (width > 1) {
    SpanMerger merger(surface, MergerRows());
    return WideOutline(merger, points, count, closed, width);
  }
  const int32_t segments = closed ? count : count - 1;
  for (int32_t i = 0; i < segments; ++i) CosmeticLine(surface, points[i], points[(i + 1) % count]);
}

}  // namespace vumara::gfx::raster
