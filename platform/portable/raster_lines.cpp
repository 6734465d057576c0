// Pens, polylines and polygons of the portable raster, drawn by the rules
// that Windows GDI follows, so that both builds light the same pixels:
//
// - A one-pixel line (pen width 0 or 1) steps along its major axis from its
//   first point and leaves out its last; the minor coordinate is the exact
//   one rounded to the nearest integer, a tie going to the smaller value.
// - A polygon's interior is sampled at integer points, edges half-open: a
//   row y takes the edges with y0 <= y < y1, and a pixel x is inside when it
//   lies in [crossing 2k, crossing 2k+1) of the row's sorted crossings (the
//   alternate rule).
// - A wider pen draws each segment as the quadrilateral around it and a
//   round dot of the pen's width on every vertex (round ends and joins),
//   in the shapes GDI gives them (see WideSegment and Dot).
//
// Every primitive clips at the bitmap's edges before it loops, so points far
// outside cost nothing, and all arithmetic that mixes coordinates is done in
// 64 or 128 bits.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/portable/raster_objects.h"

namespace vumara::gfx {
namespace {

using raster::Pixel;
using raster::PixelBuffer;
using Wide = __int128;

// Floor and ceiling of a / b for b > 0.
int64_t FloorDiv(Wide a, Wide b) {
  Wide q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return static_cast<int64_t>(q);
}
int64_t CeilDiv(Wide a, Wide b) { return -FloorDiv(-a, b); }
// The same in 64 bits, for operands that fit (the same quotients).
int64_t FloorDiv64(int64_t a, int64_t b) {
  // The same quotient in 32 bits when both fit, which divides several times
  // faster: a wide line's crossings are a division per edge and row.
  if (a > INT32_MIN && a <= INT32_MAX && b > INT32_MIN && b <= INT32_MAX) {
    const auto a32 = static_cast<int32_t>(a);
    const auto b32 = static_cast<int32_t>(b);
    int32_t q = a32 / b32;
    if ((a32 % b32 != 0) && (a32 < 0)) --q;
    return q;
  }
  int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}
int64_t CeilDiv64(int64_t a, int64_t b) { return -FloorDiv64(-a, b); }

struct Surface {
  PixelBuffer& buffer;
  Pixel pixel;
  void Span(int64_t y, int64_t x0, int64_t x1) const {  // columns x0 .. x1-1 of row y
    if (y < 0 || y >= buffer.height) return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, buffer.width);
    if (x0 >= x1) return;
    Pixel* row = buffer.Row(static_cast<int32_t>(y));
    std::fill(row + x0, row + x1, pixel);
  }
  void Plot(int64_t x, int64_t y) const {
    if (x >= 0 && x < buffer.width && y >= 0 && y < buffer.height) buffer.Row(static_cast<int32_t>(y))[x] = pixel;
  }
};

// The one-pixel line from a to b without b. Along the major axis step i
// (0 <= i < n) the minor coordinate is ceil(minor0 + i*d/n - 1/2).
void CosmeticLine(const Surface& s, Point a, Point b) {
  int64_t dx = int64_t{b.x} - a.x;
  int64_t dy = int64_t{b.y} - a.y;
  bool xMajor = std::llabs(dx) >= std::llabs(dy);
  int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
  if (n == 0) return;
  int64_t major0 = xMajor ? a.x : a.y;
  int64_t minor0 = xMajor ? a.y : a.x;
  int64_t step = (xMajor ? dx : dy) > 0 ? 1 : -1;
  int64_t d = xMajor ? dy : dx;
  int64_t majorLimit = xMajor ? s.buffer.width : s.buffer.height;
  int64_t minorLimit = xMajor ? s.buffer.height : s.buffer.width;
  auto minor = [&](int64_t i) { return minor0 + CeilDiv(Wide{2} * i * d - n, Wide{2} * n); };

  // Steps whose major coordinate is inside: major0 + i*step in [0, limit).
  int64_t lo, hi;  // half-open range of i
  if (step > 0) {
    lo = std::max<int64_t>(0, -major0);
    hi = std::min<int64_t>(n, majorLimit - major0);
  } else {
    lo = std::max<int64_t>(0, major0 - majorLimit + 1);
    hi = std::min<int64_t>(n, major0 + 1);
  }
  if (lo >= hi) return;
  // The minor coordinate is monotonic in i: cut the range to where it lies
  // inside, by binary search at both ends.
  auto inside_after = [&](int64_t from, int64_t to, auto pred) {  // first i in [from, to) with pred, else to
    while (from < to) {
      int64_t mid = from + (to - from) / 2;
      if (pred(mid)) {
        to = mid;
      } else {
        from = mid + 1;
      }
    }
    return from;
  };
  if (d >= 0) {
    lo = inside_after(lo, hi, [&](int64_t i) { return minor(i) >= 0; });
    hi = inside_after(lo, hi, [&](int64_t i) { return minor(i) >= minorLimit; });
  } else {
    lo = inside_after(lo, hi, [&](int64_t i) { return minor(i) < minorLimit; });
    hi = inside_after(lo, hi, [&](int64_t i) { return minor(i) < 0; });
  }
  for (int64_t i = lo; i < hi; ++i) {
    int64_t major = major0 + i * step;
    int64_t m = minor(i);
    if (xMajor) {
      s.Plot(major, m);
    } else {
      s.Plot(m, major);
    }
  }
}

struct Vertex {
  int64_t x, y;
};

struct PolygonEdge {
  Vertex p, q;  // p.y < q.y; covers rows p.y .. q.y-1
  bool narrow;  // every coordinate within 2^30: its crossings are worked out in 64 bits
};

// What a fill works in, kept from one fill to the next so that the many
// small polygons of a wide curve allocate nothing.
struct PolygonScratch {
  std::vector<PolygonEdge> edges;
  std::vector<const PolygonEdge*> active;
  std::vector<int64_t> crossings;
};

bool Narrow(Vertex v) {
  constexpr int64_t kLimit = int64_t{1} << 30;
  return v.x > -kLimit && v.x < kLimit && v.y > -kLimit && v.y < kLimit;
}

// Alternate-rule fill of a closed polygon, sampled at integer points. Edges
// enter and leave an active list as the rows pass, so each row costs only
// the edges that cross it, however many vertices the polygon has.
// The first pixel at or right of where an edge crosses row y:
// x = p.x + (y-p.y)(q.x-p.x)/(q.y-p.y).
int64_t Crossing(const PolygonEdge& e, int64_t y) {
  int64_t dy = e.q.y - e.p.y;
  return e.narrow ? CeilDiv64(e.p.x * dy + (y - e.p.y) * (e.q.x - e.p.x), dy)
                  : CeilDiv(Wide{e.p.x} * dy + Wide{y - e.p.y} * (e.q.x - e.p.x), dy);
}

// The same fill for a polygon of at most four vertices (the quadrilateral of
// each segment of a wide line, many per curve), with its few edges tested
// row by row in place of the active list: the same crossings, the same
// pixels, with no sorting of edges and no lists.
void FillSmallPolygon(const Surface& s, std::span<const Vertex> v) {
  std::array<PolygonEdge, 4> edges;
  size_t n = 0;
  int64_t top = INT64_MAX;
  int64_t bottom = INT64_MIN;
  for (size_t i = 0; i < v.size(); ++i) {
    Vertex p = v[i];
    Vertex q = v[(i + 1) % v.size()];
    if (p.y == q.y) continue;
    if (p.y > q.y) std::swap(p, q);
    if (q.y <= 0 || p.y >= s.buffer.height) continue;
    edges[n++] = {p, q, Narrow(p) && Narrow(q)};
    top = std::min(top, p.y);
    bottom = std::max(bottom, q.y);
  }
  if (n == 0) return;
  const int64_t end = std::min<int64_t>(bottom, s.buffer.height);
  for (int64_t y = std::max<int64_t>(top, 0); y < end; ++y) {
    std::array<int64_t, 4> crossings;
    size_t count = 0;
    for (size_t k = 0; k < n; ++k) {
      const PolygonEdge& e = edges[k];
      if (e.p.y > y || e.q.y <= y) continue;
      const int64_t c = Crossing(e, y);
      size_t at = count++;
      for (; at > 0 && crossings[at - 1] > c; --at) crossings[at] = crossings[at - 1];
      crossings[at] = c;
    }
    for (size_t k = 0; k + 1 < count; k += 2) s.Span(y, crossings[k], crossings[k + 1]);
  }
}

void FillPolygon(const Surface& s, std::span<const Vertex> v) {
  if (v.size() < 3) return;
  if (v.size() <= 4) return FillSmallPolygon(s, v);
  thread_local PolygonScratch scratch;
  std::vector<PolygonEdge>& edges = scratch.edges;
  std::vector<const PolygonEdge*>& active = scratch.active;
  std::vector<int64_t>& crossings = scratch.crossings;
  edges.clear();
  active.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    Vertex p = v[i];
    Vertex q = v[(i + 1) % v.size()];
    if (p.y == q.y) continue;
    if (p.y > q.y) std::swap(p, q);
    if (q.y <= 0 || p.y >= s.buffer.height) continue;
    edges.push_back({p, q, Narrow(p) && Narrow(q)});
  }
  std::sort(edges.begin(), edges.end(), [](const PolygonEdge& a, const PolygonEdge& b) { return a.p.y < b.p.y; });
  size_t next = 0;
  int64_t y = edges.empty() ? 0 : std::max<int64_t>(edges.front().p.y, 0);
  for (; y < s.buffer.height && (next < edges.size() || !active.empty()); ++y) {
    while (next < edges.size() && edges[next].p.y <= y) active.push_back(&edges[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [y](const PolygonEdge* e) { return e->q.y <= y; }),
                 active.end());
    crossings.clear();
    for (const PolygonEdge* e : active) crossings.push_back(Crossing(*e, y));
    std::sort(crossings.begin(), crossings.end());
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) s.Span(y, crossings[k], crossings[k + 1]);
  }
}

#include "platform/portable/pen_dots.inc"

// The round dot of a pen w pixels wide on p: it fills rows and columns
// p - w/2 .. p - w/2 + w - 1 less an indent at each row's ends. Pens wider
// than the measured table get the pixels whose centres lie inside the
// circle of diameter w - 1/2 around the square's centre.
void Dot(const Surface& s, Vertex p, int64_t w) {
  int64_t left = p.x - w / 2;
  int64_t top = p.y - w / 2;
  int64_t first = std::max<int64_t>(0, -top);
  int64_t last = std::min<int64_t>(w, s.buffer.height - top);
  for (int64_t i = first; i < last; ++i) {
    int64_t mirrored = std::min(i, w - 1 - i);
    int64_t indent;
    if (w <= kMaxTableDot) {
      indent = kDotIndents[kDotRowStart[w - kMinTableDot] + mirrored];
    } else {
      // In quarter pixels the row's centre lies 4i + 2 - 2w from the square's
      // centre and column j's 4j + 2 - 2w; inside means x^2 + y^2 < (2w - 1)^2.
      Wide y4 = 4 * Wide{i} + 2 - 2 * Wide{w};
      Wide r2 = (2 * Wide{w} - 1) * (2 * Wide{w} - 1) - y4 * y4;
      auto inside = [&](int64_t j) {
        Wide x4 = 4 * Wide{j} + 2 - 2 * Wide{w};
        return x4 * x4 < r2;
      };
      double root = r2 > 0 ? std::sqrt(static_cast<double>(r2)) : 0;
      indent = std::clamp<int64_t>(static_cast<int64_t>((2.0 * static_cast<double>(w) - 2 - root) / 4), 0, w / 2);
      while (indent > 0 && inside(indent - 1)) --indent;
      while (indent < w / 2 && !inside(indent)) ++indent;
    }
    s.Span(top + i, left + indent, left + w - indent);
  }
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

void WideSegment(const Surface& s, Vertex a, Vertex b, int64_t w) {
  int64_t dx = b.x - a.x;
  int64_t dy = b.y - a.y;
  if (dx == 0 && dy == 0) return;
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
  Vertex outer, inner;
  if (length * length == squared) {
    Rational px{Wide{ex} * w, 2 * length}, py{Wide{ey} * w, 2 * length};
    Rational nx{-px.num, px.den}, ny{-py.num, py.den};
    outer = {AwayFromLine(px, slanted), AwayFromLine(py, slanted)};
    inner = {NearestPixel(nx, slanted), NearestPixel(ny, slanted)};
  } else {
    // The same double from 64 bits when the value fits them.
    const double squaredValue =
        squared < (Wide{1} << 62) ? static_cast<double>(static_cast<int64_t>(squared)) : static_cast<double>(squared);
    double scale = static_cast<double>(w) / (2 * std::sqrt(squaredValue));
    double fx = static_cast<double>(ex) * scale;
    double fy = static_cast<double>(ey) * scale;
    auto away = [](double v) { return static_cast<int64_t>(v >= 0 ? std::ceil(v) : std::floor(v)); };
    auto nearest = [](double v) { return static_cast<int64_t>(std::floor(v + 0.5)); };
    outer = {away(fx), away(fy)};
    inner = {nearest(-fx), nearest(-fy)};
  }
  const Vertex quad[] = {{a.x + outer.x, a.y + outer.y},
                         {b.x + outer.x, b.y + outer.y},
                         {b.x + inner.x, b.y + inner.y},
                         {a.x + inner.x, a.y + inner.y}};
  FillPolygon(s, quad);
}

void Outline(const Surface& s, const Point* points, int32_t count, bool closed, int32_t width) {
  int32_t segments = closed ? count : count - 1;
  if (width <= 1) {
    for (int32_t i = 0; i < segments; ++i) CosmeticLine(s, points[i], points[(i + 1) % count]);
    return;
  }
  for (int32_t i = 0; i < segments; ++i) {
    Point a = points[i];
    Point b = points[(i + 1) % count];
    WideSegment(s, {a.x, a.y}, {b.x, b.y}, width);
  }
  // One colour throughout, so a dot drawn again on the point just dotted
  // (a smoothed curve repeats many) changes no pixel.
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && points[i].x == points[i - 1].x && points[i].y == points[i - 1].y) continue;
    Dot(s, {points[i].x, points[i].y}, width);
  }
}

}  // namespace

bool Polyline(Dc dc, const Point* points, int32_t count) {
  raster::TableLock lock;
  const DeviceContext* context = nullptr;
  PixelBuffer* target = nullptr;
  do {
    context = raster::Find<DeviceContext>(dc);
    if (context == nullptr || points == nullptr || count < 2) return false;
    target = raster::DrawTarget(*context);
  } while (lock.WaitWhileRead(target));
  if (target == nullptr) return true;
  Outline({*target, context->pen->pixel}, points, count, false, context->pen->width);
  return true;
}

bool Polygon(Dc dc, const Point* points, int32_t count) {
  raster::TableLock lock;
  const DeviceContext* context = nullptr;
  PixelBuffer* target = nullptr;
  do {
    context = raster::Find<DeviceContext>(dc);
    if (context == nullptr || points == nullptr || count < 2) return false;
    target = raster::DrawTarget(*context);
  } while (lock.WaitWhileRead(target));
  if (target == nullptr) return true;
  std::vector<Vertex> vertices(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) vertices[i] = {points[i].x, points[i].y};
  FillPolygon({*target, context->brush->pixel}, vertices);
  Outline({*target, context->pen->pixel}, points, count, true, context->pen->width);
  return true;
}

}  // namespace vumara::gfx
