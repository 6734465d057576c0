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
//   round dot of the pen's width on every vertex (round ends and joins).
//
// Every primitive clips at the bitmap's edges before it loops, so points far
// outside cost nothing, and all arithmetic that mixes coordinates is done in
// 64 or 128 bits.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Alternate-rule fill of a closed polygon, sampled at integer points.
void FillPolygon(const Surface& s, const std::vector<Vertex>& v) {
  if (v.size() < 3) return;
  int64_t top = v[0].y, bottom = v[0].y;
  for (const Vertex& p : v) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, s.buffer.height);
  std::vector<int64_t> crossings;
  for (int64_t y = top; y < bottom; ++y) {
    crossings.clear();
    for (size_t i = 0; i < v.size(); ++i) {
      Vertex p = v[i];
      Vertex q = v[(i + 1) % v.size()];
      if (p.y == q.y) continue;
      if (p.y > q.y) std::swap(p, q);
      if (y < p.y || y >= q.y) continue;
      // The first pixel at or right of the crossing x = p.x + (y-p.y)(q.x-p.x)/(q.y-p.y).
      crossings.push_back(CeilDiv(Wide{p.x} * (q.y - p.y) + Wide{y - p.y} * (q.x - p.x), q.y - p.y));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) s.Span(y, crossings[k], crossings[k + 1]);
  }
}

// The round dot of a pen w pixels wide centred on p: pixels whose offset
// from the dot's centre (p itself for odd widths, p - (1/2, 1/2) for even
// ones) lies within (2w - 1) / 4.
void Dot(const Surface& s, Vertex p, int64_t w) {
  int64_t r = (2 * w - 1);
  int64_t r2 = r * r;
  int64_t half = w / 2 + 1;
  int64_t even = w % 2 == 0 ? 2 : 0;  // the centre's shift, in quarter pixels
  for (int64_t dy = -half; dy <= half; ++dy) {
    int64_t y4 = 4 * dy + even;
    if (y4 * y4 >= r2) continue;
    if (p.y + dy < 0 || p.y + dy >= s.buffer.height) continue;
    int64_t left = 0, right = -1;
    for (int64_t dx = -half; dx <= half; ++dx) {
      int64_t x4 = 4 * dx + even;
      if (x4 * x4 + y4 * y4 < r2) {
        if (right < left) left = dx;
        right = dx;
      }
    }
    if (right >= left) s.Span(p.y + dy, p.x + left, p.x + right + 1);
  }
}

// The body of a wide segment: the quadrilateral whose sides run parallel to
// it at half the pen's width on each side.
void WideSegment(const Surface& s, Vertex a, Vertex b, int64_t w) {
  double dx = static_cast<double>(b.x - a.x);
  double dy = static_cast<double>(b.y - a.y);
  double length = std::hypot(dx, dy);
  if (length == 0) return;
  double half = static_cast<double>(w) / 2;
  auto off = [](double v) { return static_cast<int64_t>(std::llround(v)); };
  int64_t ox = off(-dy / length * half);
  int64_t oy = off(dx / length * half);
  std::vector<Vertex> quad = {{a.x + ox, a.y + oy}, {b.x + ox, b.y + oy}, {b.x - ox, b.y - oy}, {a.x - ox, a.y - oy}};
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
  for (int32_t i = 0; i < count; ++i) Dot(s, {points[i].x, points[i].y}, width);
}

}  // namespace

bool Polyline(Dc dc, const Point* points, int32_t count) {
  raster::DcState state;
  if (!raster::ReadDcState(dc, &state) || points == nullptr || count < 2) return false;
  if (!state.target) return true;
  raster::BufferLock lock(state.target.get());
  Outline({*state.target, state.pen->pixel}, points, count, false, state.pen->width);
  return true;
}

bool Polygon(Dc dc, const Point* points, int32_t count) {
  raster::DcState state;
  if (!raster::ReadDcState(dc, &state) || points == nullptr || count < 2) return false;
  if (!state.target) return true;
  raster::BufferLock lock(state.target.get());
  std::vector<Vertex> vertices(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) vertices[i] = {points[i].x, points[i].y};
  FillPolygon({*state.target, state.brush->pixel}, vertices);
  Outline({*state.target, state.pen->pixel}, points, count, true, state.pen->width);
  return true;
}

}  // namespace vumara::gfx
