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

// Pixels p[0 .. n-1] set to v, for 0 < n < 32, as two runs of stores of
// the same size from either end, overlapping in the middle: a branch on the
// size class where a loop would end on a guess at every short span.
inline void FillShort(Pixel* p, size_t n, Pixel v) {
  using Four = Pixel __attribute__((vector_size(16)));
  using Two = Pixel __attribute__((vector_size(8)));
  const Four four{v, v, v, v};
  const Two two{v, v};
  auto put4 = [&](Pixel* at) { __builtin_memcpy(at, &four, sizeof four); };
  if (n >= 8) {
    if (n >= 16) {
      for (Pixel* at : {p, p + 4, p + 8, p + 12, p + n - 16, p + n - 12, p + n - 8, p + n - 4}) put4(at);
      return;
    }
    for (Pixel* at : {p, p + 4, p + n - 8, p + n - 4}) put4(at);
    return;
  }
  if (n >= 4) {
    put4(p);
    put4(p + n - 4);
    return;
  }
  if (n >= 2) {
    __builtin_memcpy(p, &two, sizeof two);
    __builtin_memcpy(p + n - 2, &two, sizeof two);
    return;
  }
  *p = v;
}

struct Surface {
  PixelBuffer& buffer;
  Pixel pixel;
  void Span(int64_t y, int64_t x0, int64_t x1) const {  // columns x0 .. x1-1 of row y
    if (y < 0 || y >= buffer.height) return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, buffer.width);
    if (x0 >= x1) return;
    Fill(y, x0, x1);
  }
  void Fill(int64_t y, int64_t x0, int64_t x1) const {  // inside the bitmap, x0 < x1
    Pixel* row = buffer.Row(static_cast<int32_t>(y));
    // A long span (a polygon's interior) with the widest stores there are.
    if (x1 - x0 < 32) return FillShort(row + x0, static_cast<size_t>(x1 - x0), pixel);
    raster::FillRun(row + x0, static_cast<size_t>(x1 - x0), pixel);
  }
  void Plot(int64_t x, int64_t y) const {
    if (x >= 0 && x < buffer.width && y >= 0 && y < buffer.height) buffer.Row(static_cast<int32_t>(y))[x] = pixel;
  }
};

// The spans of a wide pen's outline, gathered row by row before they are
// written: the outline is one colour copied over whatever lies beneath, so
// its pixels are the union of its shapes' spans in any order, and the spans
// of neighbouring segments and dots on a row mostly overlap. Each row keeps
// one span open; a span that overlaps or touches it widens it, any other
// writes the open one and takes its place, and the rest are written at the
// end. Fewer, longer fills than one a shape and row, the same pixels.
class SpanMerger {
 public:
  struct Open {
    int32_t x0, x1;  // x0 >= x1: none
  };
  static constexpr Open kNone{INT32_MAX, INT32_MIN};

  SpanMerger(const Surface& s, std::vector<Open>& rows) : buffer(s.buffer), surface_(s), rows_(rows) {
    const auto height = static_cast<size_t>(std::max(buffer.height, 0));
    if (rows_.size() < height) rows_.resize(height, kNone);
  }
  SpanMerger(const SpanMerger&) = delete;
  SpanMerger& operator=(const SpanMerger&) = delete;
  ~SpanMerger() {
    for (int64_t y = top_; y <= bottom_; ++y) {
      Open& open = rows_[static_cast<size_t>(y)];
      if (open.x0 < open.x1) surface_.Fill(y, open.x0, open.x1);
      open = kNone;
    }
  }

  void Span(int64_t y, int64_t x0, int64_t x1) {
    if (y < 0 || y >= buffer.height) return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, buffer.width);
    if (x0 >= x1) return;
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y);
    Open& open = rows_[static_cast<size_t>(y)];
    const auto a = static_cast<int32_t>(x0);
    const auto b = static_cast<int32_t>(x1);
    if (a <= open.x1 && b >= open.x0) {
      open = {std::min(open.x0, a), std::max(open.x1, b)};
      return;
    }
    if (open.x0 < open.x1) surface_.Fill(y, open.x0, open.x1);
    open = {a, b};
  }

  // A span known to lie inside the bitmap, on a row within those Cover has
  // been told of.
  void SpanInside(int64_t y, int32_t x0, int32_t x1) {
    Open& open = rows_[static_cast<size_t>(y)];
    if (x0 <= open.x1 && x1 >= open.x0) {
      open = {std::min(open.x0, x0), std::max(open.x1, x1)};
      return;
    }
    if (open.x0 < open.x1) surface_.Fill(y, open.x0, open.x1);
    open = {x0, x1};
  }
  void Cover(int64_t top, int64_t bottom) {  // rows top .. bottom, inside the bitmap
    top_ = std::min(top_, top);
    bottom_ = std::max(bottom_, bottom);
  }

  PixelBuffer& buffer;

 private:
  const Surface& surface_;
  std::vector<Open>& rows_;
  int64_t top_ = INT64_MAX;
  int64_t bottom_ = INT64_MIN;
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
  std::vector<size_t> rowStarts;
  std::vector<size_t> rowFill;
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
inline int64_t Crossing(const PolygonEdge& e, int64_t y) {
  int64_t dy = e.q.y - e.p.y;
  if (!e.narrow) return CeilDiv(Wide{e.p.x} * dy + Wide{y - e.p.y} * (e.q.x - e.p.x), dy);
  const int64_t n = e.p.x * dy + (y - e.p.y) * (e.q.x - e.p.x);
  // Below 2^53 the quotient in doubles never rounds across a whole number
  // (a fraction lies at least 1/dy from one, the rounding error is below
  // that), so its ceiling is the exact one; a double division overlaps its
  // neighbours where an integer one would hold them up.
  constexpr int64_t kExact = int64_t{1} << 53;
  if (n > -kExact && n < kExact) {
    // The ceiling by truncation (std::ceil is a library call on the
    // baseline instruction set).
    const double q = static_cast<double>(n) / static_cast<double>(dy);
    const auto t = static_cast<int64_t>(q);
    return t + (static_cast<double>(t) < q ? 1 : 0);
  }
  return CeilDiv64(n, dy);
}

// The same fill for a polygon of at most four vertices (the quadrilateral of
// each segment of a wide line, many per curve), with its few edges tested
// row by row in place of the active list: the same crossings, the same
// pixels, with no sorting of edges and no lists.
template <typename Target>
void FillSmallPolygon(Target& s, std::span<const Vertex> v) {
  std::array<PolygonEdge, 4> edges;
  // Each edge's crossing steps from row to row: by DX / dy, the remainder
  // carried, one division when the edge starts instead of one a row.
  struct Step {
    int64_t crossing;  // at the row being filled
    int64_t rest;      // crossing * dy - numerator, in [0, dy)
    int64_t whole;     // floor(DX / dy)
    int64_t part;      // DX - whole * dy, in [0, dy)
    bool stepping;     // started; only narrow edges step
  };
  std::array<Step, 4> steps{};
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
      Step& step = steps[k];
      int64_t c;
      if (step.stepping) {
        step.crossing += step.whole;
        step.rest -= step.part;
        if (step.rest < 0) {
          step.rest += e.q.y - e.p.y;
          ++step.crossing;
        }
        c = step.crossing;
      } else {
        c = Crossing(e, y);
        const int64_t dy = e.q.y - e.p.y;
        if (e.narrow && e.q.y - y > 2) {
          // Narrow: the numerator and its steps stay far inside 64 bits.
          const int64_t dx = e.q.x - e.p.x;
          step.crossing = c;
          step.rest = c * dy - (e.p.x * dy + (y - e.p.y) * dx);
          step.whole = FloorDiv64(dx, dy);
          step.part = dx - step.whole * dy;
          step.stepping = true;
        }
      }
      size_t at = count++;
      for (; at > 0 && crossings[at - 1] > c; --at) crossings[at] = crossings[at - 1];
      crossings[at] = c;
    }
    for (size_t k = 0; k + 1 < count; k += 2) s.Span(y, crossings[k], crossings[k + 1]);
  }
}

// With the rows' crossings gathered edge by edge: each edge steps down its
// rows (one division where it starts, then sums), its crossings going to the
// rows' lists in the order of the edges. A curve's edges run from left to
// right, so those lists come nearly sorted, and no row searches the edges.
// The same crossings as the active list, the same spans.
template <typename Target>
bool FillPolygonByRows(Target& s, const std::vector<PolygonEdge>& edges, PolygonScratch& scratch) {
  // Rows first .. end-1 hold crossings; beyond kMaxCrossings (a huge polygon
  // of tall edges) the active list is used, which needs no such memory.
  constexpr size_t kMaxCrossings = size_t{1} << 22;
  int64_t first = INT64_MAX;
  int64_t end = INT64_MIN;
  for (const PolygonEdge& e : edges) {
    first = std::min(first, e.p.y);
    end = std::max(end, e.q.y);
  }
  first = std::max<int64_t>(first, 0);
  end = std::min<int64_t>(end, s.buffer.height);
  if (first >= end) return true;
  const auto rows = static_cast<size_t>(end - first);
  std::vector<int64_t>& crossings = scratch.crossings;
  std::vector<size_t>& starts = scratch.rowStarts;
  starts.assign(rows + 1, 0);
  size_t total = 0;
  for (const PolygonEdge& e : edges) {
    const int64_t from = std::max(e.p.y, first);
    const int64_t to = std::min(e.q.y, end);
    if (from >= to) continue;
    total += static_cast<size_t>(to - from);
    if (total > kMaxCrossings) return false;
    ++starts[static_cast<size_t>(from - first)];
    if (to < end) --starts[static_cast<size_t>(to - first)];  // wraps, and wraps back in the sums
  }
  // The running sum is the count of edges on each row; then each row's
  // first place in the list.
  size_t running = 0;
  size_t place = 0;
  for (size_t r = 0; r < rows; ++r) {
    running += starts[r];
    starts[r] = place;
    place += running;
  }
  starts[rows] = place;
  crossings.resize(total);
  std::vector<size_t>& next = scratch.rowFill;
  next.assign(starts.begin(), starts.end() - 1);
  for (const PolygonEdge& e : edges) {
    const int64_t from = std::max(e.p.y, first);
    const int64_t to = std::min(e.q.y, end);
    if (from >= to) continue;
    const int64_t dy = e.q.y - e.p.y;
    size_t* slot = next.data() + (from - first);
    if (!e.narrow) {
      for (int64_t y = from; y < to; ++y) crossings[(*slot++)++] = Crossing(e, y);
      continue;
    }
    // Narrow: the numerator stays far inside 64 bits on every row.
    const int64_t dx = e.q.x - e.p.x;
    int64_t c = Crossing(e, from);
    int64_t rest = c * dy - (e.p.x * dy + (from - e.p.y) * dx);
    const int64_t whole = FloorDiv64(dx, dy);
    const int64_t part = dx - whole * dy;
    for (int64_t y = from; y < to; ++y) {
      crossings[(*slot++)++] = c;
      rest -= part;
      const int64_t carry = rest < 0 ? 1 : 0;
      rest += carry * dy;
      c += whole + carry;
    }
  }
  for (size_t r = 0; r < rows; ++r) {
    int64_t* row = crossings.data() + starts[r];
    const size_t n = starts[r + 1] - starts[r];
    if (n > 32) {
      std::sort(row, row + n);
    } else {
      for (size_t k = 1; k < n; ++k) {
        const int64_t c = row[k];
        size_t at = k;
        for (; at > 0 && row[at - 1] > c; --at) row[at] = row[at - 1];
        row[at] = c;
      }
    }
    const int64_t y = first + static_cast<int64_t>(r);
    for (size_t k = 0; k + 1 < n; k += 2) s.Span(y, row[k], row[k + 1]);
  }
  return true;
}

template <typename Target>
void FillPolygon(Target& s, std::span<const Vertex> v) {
  if (v.size() < 3) return;
  if (v.size() <= 4) return FillSmallPolygon(s, v);
  thread_local PolygonScratch scratch;
  std::vector<PolygonEdge>& edges = scratch.edges;
  std::vector<const PolygonEdge*>& active = scratch.active;
  std::vector<int64_t>& crossings = scratch.crossings;
  edges.clear();
  active.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    const Vertex from = v[i];
    const Vertex to = v[i + 1 < v.size() ? i + 1 : 0];
    if (from.y == to.y) continue;
    // Upper end first, chosen without a branch: a curve's edges go up and
    // down at random.
    const bool down = from.y < to.y;
    const Vertex p = down ? from : to;
    const Vertex q = down ? to : from;
    if (q.y <= 0 || p.y >= s.buffer.height) continue;
    edges.push_back({p, q, Narrow(p) && Narrow(q)});
  }
  if (FillPolygonByRows(s, edges, scratch)) return;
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
template <typename Target>
void Dot(Target& s, Vertex p, int64_t w) {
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

// How an edge's crossing steps from one row to the next: by DX / dy, as a
// whole part and a remainder (in [0, dy)), for an edge of direction (DX, dy)
// with dy > 0.
struct RowStep {
  int64_t dy = 1;
  int64_t whole = 0;
  int64_t part = 0;
};

RowStep RowStepOf(int64_t dx, int64_t dy) {
  if (dy < 0) {
    dx = -dx;
    dy = -dy;
  }
  if (dy == 0) return {};
  const int64_t whole = FloorDiv64(dx, dy);
  return {dy, whole, dx - whole * dy};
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

// The polygon rule's fill of a segment's body, a parallelogram whose sides
// step by `along` (the segment's direction) and `across` (from its outer side
// to its inner one): unless it is flat, every row between its top and bottom
// crosses exactly two of its edges (the rows its edges start on, not those
// they end on), so the row's span runs from the smaller crossing to the
// larger. Each edge starts on its top row at its top vertex and steps from
// row to row with the remainder carried, and the rows are worked out
// without a branch on the crossings: the same crossings as FillSmallPolygon,
// where a curve's many short shapes would make every branch a guess. Flat
// shapes, and coordinates or pictures too large for the sums below to stay
// exact, take FillSmallPolygon.
template <typename Target>
void FillParallelogram(Target& s, const Vertex (&quad)[4], const RowStep& along, const RowStep& across) {
  constexpr int64_t kLimit = int64_t{1} << 24;
  const int64_t dx = quad[1].x - quad[0].x;
  const int64_t dy = quad[1].y - quad[0].y;
  const int64_t ox = quad[3].x - quad[0].x;
  const int64_t oy = quad[3].y - quad[0].y;
  bool plain = s.buffer.height <= kLimit;
  for (const Vertex& v : quad) plain = plain && v.x > -kLimit && v.x < kLimit && v.y > -kLimit && v.y < kLimit;
  if (!plain || dx * oy - dy * ox == 0) return FillSmallPolygon(s, std::span<const Vertex>(quad));
  struct Edge {
    int64_t top, bottom;  // rows top .. bottom-1 cross it; none for a horizontal edge
    int64_t x;            // of its top vertex
    RowStep step;
    int64_t crossing, rest;  // on the row being filled: crossing * dy - numerator, in [0, dy)
  };
  std::array<Edge, 4> edges;
  int64_t top = INT64_MAX;
  int64_t bottom = INT64_MIN;
  for (size_t i = 0; i < 4; ++i) {
    Vertex p = quad[i];
    Vertex q = quad[(i + 1) % 4];
    if (p.y > q.y) std::swap(p, q);
    Edge& e = edges[i];
    e = Edge{p.y, q.y, p.x, i % 2 == 0 ? along : across, p.x, 0};
    if (p.y == q.y) continue;
    top = std::min(top, p.y);
    bottom = std::max(bottom, q.y);
  }
  const int64_t first = std::max<int64_t>(top, 0);
  const int64_t end = std::min<int64_t>(bottom, s.buffer.height);
  if (first >= end) return;
  for (Edge& e : edges) {
    if (e.top >= first || e.top == e.bottom) continue;
    // Started above the picture: its crossing on row `first`,
    // ceil((x * dy + (first - top) * DX) / dy), below 2^53 in doubles, whose
    // quotient never rounds across a whole number (a fraction lies at least
    // 1/dy from one).
    const int64_t n = e.x * e.step.dy + (first - e.top) * (e.step.whole * e.step.dy + e.step.part);
    const double quotient = static_cast<double>(n) / static_cast<double>(e.step.dy);
    auto c = static_cast<int64_t>(quotient);
    if (static_cast<double>(c) < quotient) ++c;
    e.crossing = c;
    e.rest = c * e.step.dy - n;
  }
  for (int64_t y = first; y < end; ++y) {
    int64_t left = INT64_MAX;
    int64_t right = INT64_MIN;
    int active = 0;
    for (Edge& e : edges) {
      const bool starts = y == e.top;
      e.crossing = starts ? e.x : e.crossing;
      e.rest = starts ? 0 : e.rest;
      const bool on = e.top <= y && y < e.bottom;
      left = std::min(left, on ? e.crossing : INT64_MAX);
      right = std::max(right, on ? e.crossing : INT64_MIN);
      active += on ? 1 : 0;
      e.rest -= e.step.part;
      const int64_t carry = e.rest < 0 ? 1 : 0;
      e.rest += carry * e.step.dy;
      e.crossing += e.step.whole + carry;
    }
    if (active != 2) return FillSmallPolygon(s, std::span<const Vertex>(quad));  // never for a parallelogram
    s.Span(y, left, right);
  }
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
  if (dx == 0 || dy == 0) {
    // A rectangle (the sides of an upright or level segment are offset
    // straight across it): its vertical edges cross each of its rows on
    // whole columns, its level ones on none.
    const int64_t left = std::min(quad[0].x, quad[2].x);
    const int64_t right = std::max(quad[0].x, quad[2].x);
    const int64_t first = std::max<int64_t>(std::min(quad[0].y, quad[2].y), 0);
    const int64_t end = std::min<int64_t>(std::max(quad[0].y, quad[2].y), s.buffer.height);
    for (int64_t y = first; y < end; ++y) s.Span(y, left, right);
    return;
  }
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
  struct RowSpan {
    int32_t y, x0, x1;
  };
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
  // Draws a shape around a point far enough inside a buffer of its own that
  // nothing is clipped, and keeps its spans.
  struct Recorder {
    static constexpr int32_t kOrigin = 2 * (kReach + kMaxWidth);
    PixelBuffer buffer{0, 2 * kOrigin, 0};
    std::vector<RowSpan> spans;
    void Span(int64_t y, int64_t x0, int64_t x1) {
      if (x0 < x1)
        spans.push_back({static_cast<int32_t>(y - kOrigin), static_cast<int32_t>(x0 - kOrigin),
                         static_cast<int32_t>(x1 - kOrigin)});
    }
  };

  Shape Record(int64_t dx, int64_t dy, OffsetCache& offsets) {
    Recorder recorder;
    const Vertex a{Recorder::kOrigin, Recorder::kOrigin};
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

// The rows of the spans a SpanMerger holds open, kept from one outline to
// the next.
std::vector<SpanMerger::Open>& MergerRows() {
  thread_local std::vector<SpanMerger::Open> rows;
  return rows;
}

// The outline of a pen at least two pixels wide, its spans to merger.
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
  if (width <= ShapeCache::kMaxWidth) {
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
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const Point a = points[i];
    if (i == 0 || a.x != points[i - 1].x || a.y != points[i - 1].y) Dot(merger, {a.x, a.y}, width);
    if (i >= segments) continue;
    const Point b = points[i + 1 < count ? i + 1 : 0];
    WideSegment(merger, {a.x, a.y}, {b.x, b.y}, offsets);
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

// With the lock held: the context and the pixels a polyline or polygon of
// `count` points draws into (null: nothing to draw into), once no one reads
// them. False for an unknown context or too few points.
bool FindDrawing(raster::TableLock& lock, Dc dc, const Point* points, int32_t count, const DeviceContext** context,
                 PixelBuffer** target) {
  do {
    *context = raster::Find<DeviceContext>(dc);
    if (*context == nullptr || points == nullptr || count < 2) return false;
    *target = raster::DrawTarget(**context);
  } while (lock.WaitWhileRead(*target));
  return true;
}

}  // namespace

bool Polyline(Dc dc, const Point* points, int32_t count) {
  raster::TableLock lock;
  const DeviceContext* context = nullptr;
  PixelBuffer* target = nullptr;
  if (!FindDrawing(lock, dc, points, count, &context, &target)) return false;
  if (target == nullptr) return true;
  Outline({*target, context->pen->pixel}, points, count, false, context->pen->width);
  return true;
}

bool Polygon(Dc dc, const Point* points, int32_t count) {
  raster::TableLock lock;
  const DeviceContext* context = nullptr;
  PixelBuffer* target = nullptr;
  if (!FindDrawing(lock, dc, points, count, &context, &target)) return false;
  if (target == nullptr) return true;
  std::vector<Vertex> vertices(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) vertices[i] = {points[i].x, points[i].y};
  const Surface pen{*target, context->pen->pixel};
  if (context->pen->width > 1 && context->brush->pixel == context->pen->pixel) {
    // Outline and interior in one colour (a filled curve): their pixels are
    // the union of both, and the outline's spans mostly join the interior's.
    SpanMerger merger(pen, MergerRows());
    FillPolygon(merger, vertices);
    WideOutline(merger, points, count, true, context->pen->width);
    return true;
  }
  const Surface brush{*target, context->brush->pixel};
  FillPolygon(brush, vertices);
  Outline(pen, points, count, true, context->pen->width);
  return true;
}

}  // namespace vumara::gfx
