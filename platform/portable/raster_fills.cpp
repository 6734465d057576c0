// The interiors of polygons, by the rule Windows GDI follows in its
// alternate fill mode, so that both builds light the same pixels: the
// interior is sampled at integer points, edges half-open: a row y takes the
// edges with y0 <= y < y1, and a pixel x is inside when it lies in
// [crossing 2k, crossing 2k+1) of the row's sorted crossings.
//
// One general way (an active list of edges) and four faster ones for the
// shapes drawn most, each giving the general way's pixels (see FillPath).
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/portable/raster_shapes.h"

namespace vumara::gfx::raster {
namespace {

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

// ---------------------------------------------------------------------------
// At most four vertices (the quadrilateral of each segment of a wide line,
// many per curve): the few edges tested row by row in place of the active
// list, the same crossings, with no sorting of edges and no lists.

// The edges that cross the picture's rows, upper end first, and the rows
// top .. bottom-1 they cover.
struct SmallEdges {
  std::array<PolygonEdge, 4> edges;
  size_t count = 0;
  int64_t top = INT64_MAX;
  int64_t bottom = INT64_MIN;
};

[[gnu::always_inline]] inline SmallEdges SmallEdgesOf(std::span<const Vertex> v, int64_t height) {
  SmallEdges small;
  for (size_t i = 0; i < v.size(); ++i) {
    Vertex p = v[i];
    Vertex q = v[(i + 1) % v.size()];
    if (p.y == q.y) continue;
    if (p.y > q.y) std::swap(p, q);
    if (q.y <= 0 || p.y >= height) continue;
    small.edges[small.count++] = {p, q, Narrow(p) && Narrow(q)};
    small.top = std::min(small.top, p.y);
    small.bottom = std::max(small.bottom, q.y);
  }
  return small;
}

// Each edge's crossing steps from row to row: by DX / dy, the remainder
// carried, one division when the edge starts instead of one a row.
struct SmallStep {
  int64_t crossing;  // at the row being filled
  int64_t rest;      // crossing * dy - numerator, in [0, dy)
  int64_t whole;     // floor(DX / dy)
  int64_t part;      // DX - whole * dy, in [0, dy)
  bool stepping;     // started; only narrow edges step
};

// The crossing of edge e on row y, which it covers; rows are asked for in
// order.
[[gnu::always_inline]] inline int64_t SmallCrossing(const PolygonEdge& e, SmallStep& step, int64_t y) {
  if (step.stepping) {
    step.crossing += step.whole;
    step.rest -= step.part;
    if (step.rest < 0) {
      step.rest += e.q.y - e.p.y;
      ++step.crossing;
    }
    return step.crossing;
  }
  const int64_t c = Crossing(e, y);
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
  return c;
}

template <typename Target>
void FillSmallPolygon(Target& s, std::span<const Vertex> v) {
  const SmallEdges small = SmallEdgesOf(v, s.buffer.height);
  if (small.count == 0) return;
  std::array<SmallStep, 4> steps{};
  const int64_t end = std::min<int64_t>(small.bottom, s.buffer.height);
  for (int64_t y = std::max<int64_t>(small.top, 0); y < end; ++y) {
    std::array<int64_t, 4> crossings;
    size_t count = 0;
    for (size_t k = 0; k < small.count; ++k) {
      const PolygonEdge& e = small.edges[k];
      if (e.p.y > y || e.q.y <= y) continue;
      const int64_t c = SmallCrossing(e, steps[k], y);
      size_t at = count++;
      for (; at > 0 && crossings[at - 1] > c; --at) crossings[at] = crossings[at - 1];
      crossings[at] = c;
    }
    for (size_t k = 0; k + 1 < count; k += 2) s.Span(y, crossings[k], crossings[k + 1]);
  }
}

// ---------------------------------------------------------------------------
// With the rows' crossings gathered edge by edge: each edge steps down its
// rows (one division where it starts, then sums), its crossings going to the
// rows' lists in the order of the edges. A curve's edges run from left to
// right, so those lists come nearly sorted, and no row searches the edges.
// The same crossings as the active list, the same spans.

struct RowRange {
  int64_t first, end;  // rows first .. end-1, inside the picture
};

RowRange RowsOf(const std::vector<PolygonEdge>& edges, int64_t height) {
  int64_t first = INT64_MAX;
  int64_t end = INT64_MIN;
  for (const PolygonEdge& e : edges) {
    first = std::min(first, e.p.y);
    end = std::max(end, e.q.y);
  }
  return {std::max<int64_t>(first, 0), std::min<int64_t>(end, height)};
}

// Where each row's crossings begin in scratch.crossings (rowStarts, one more
// entry for the end), with room for them all. False beyond kMaxCrossings (a
// huge polygon of tall edges): then the active list is used, which needs no
// such memory.
[[gnu::always_inline]] inline bool PlaceRowCrossings(const std::vector<PolygonEdge>& edges, RowRange rows,
                                                     PolygonScratch& scratch) {
  constexpr size_t kMaxCrossings = size_t{1} << 22;
  const auto count = static_cast<size_t>(rows.end - rows.first);
  std::vector<size_t>& starts = scratch.rowStarts;
  starts.assign(count + 1, 0);
  size_t total = 0;
  for (const PolygonEdge& e : edges) {
    const int64_t from = std::max(e.p.y, rows.first);
    const int64_t to = std::min(e.q.y, rows.end);
    if (from >= to) continue;
    total += static_cast<size_t>(to - from);
    if (total > kMaxCrossings) return false;
    ++starts[static_cast<size_t>(from - rows.first)];
    if (to < rows.end) --starts[static_cast<size_t>(to - rows.first)];  // wraps, and wraps back in the sums
  }
  // The running sum is the count of edges on each row; then each row's
  // first place in the list.
  size_t running = 0;
  size_t place = 0;
  for (size_t r = 0; r < count; ++r) {
    running += starts[r];
    starts[r] = place;
    place += running;
  }
  starts[count] = place;
  scratch.crossings.resize(total);
  return true;
}

// The crossings of a narrow edge on rows from .. to-1, each to the next
// place of its row: the numerator stays far inside 64 bits on every row.
[[gnu::always_inline]] inline void StepNarrowCrossings(const PolygonEdge& e, int64_t from, int64_t to, size_t* slot,
                                                       int64_t* crossings) {
  const int64_t dy = e.q.y - e.p.y;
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

[[gnu::always_inline]] inline void GatherRowCrossings(const std::vector<PolygonEdge>& edges, RowRange rows,
                                                      PolygonScratch& scratch) {
  const std::vector<size_t>& starts = scratch.rowStarts;
  std::vector<size_t>& next = scratch.rowFill;
  next.assign(starts.begin(), starts.end() - 1);
  int64_t* crossings = scratch.crossings.data();
  for (const PolygonEdge& e : edges) {
    const int64_t from = std::max(e.p.y, rows.first);
    const int64_t to = std::min(e.q.y, rows.end);
    if (from >= to) continue;
    size_t* slot = next.data() + (from - rows.first);
    if (e.narrow) {
      StepNarrowCrossings(e, from, to, slot, crossings);
      continue;
    }
    for (int64_t y = from; y < to; ++y) crossings[(*slot++)++] = Crossing(e, y);
  }
}

// A row's crossings in order: by insertion when few (they come nearly
// sorted), else by std::sort.
inline void SortCrossings(int64_t* row, size_t n) {
  if (n > 32) {
    std::sort(row, row + n);
    return;
  }
  for (size_t k = 1; k < n; ++k) {
    const int64_t c = row[k];
    size_t at = k;
    for (; at > 0 && row[at - 1] > c; --at) row[at] = row[at - 1];
    row[at] = c;
  }
}

template <typename Target>
bool FillPolygonByRows(Target& s, const std::vector<PolygonEdge>& edges, PolygonScratch& scratch) {
  const RowRange rows = RowsOf(edges, s.buffer.height);
  if (rows.first >= rows.end) return true;
  if (!PlaceRowCrossings(edges, rows, scratch)) return false;
  GatherRowCrossings(edges, rows, scratch);
  const std::vector<size_t>& starts = scratch.rowStarts;
  for (size_t r = 0; r + 1 < starts.size(); ++r) {
    int64_t* row = scratch.crossings.data() + starts[r];
    const size_t n = starts[r + 1] - starts[r];
    SortCrossings(row, n);
    const int64_t y = rows.first + static_cast<int64_t>(r);
    for (size_t k = 0; k + 1 < n; k += 2) s.Span(y, row[k], row[k + 1]);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The general way: edges enter and leave an active list as the rows pass, so
// each row costs only the edges that cross it, however many vertices the
// polygon has.

// The edges of v that cross the picture's rows, upper end first.
void CollectEdges(std::span<const Vertex> v, int64_t height, std::vector<PolygonEdge>& edges) {
  edges.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    const Vertex from = v[i];
    const Vertex to = v[i + 1 < v.size() ? i + 1 : 0];
    if (from.y == to.y) continue;
    // Upper end first, chosen without a branch: a curve's edges go up and
    // down at random.
    const bool down = from.y < to.y;
    const Vertex p = down ? from : to;
    const Vertex q = down ? to : from;
    if (q.y <= 0 || p.y >= height) continue;
    edges.push_back({p, q, Narrow(p) && Narrow(q)});
  }
}

template <typename Target>
void FillByActiveList(Target& s, std::vector<PolygonEdge>& edges, PolygonScratch& scratch) {
  std::vector<const PolygonEdge*>& active = scratch.active;
  std::vector<int64_t>& crossings = scratch.crossings;
  active.clear();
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

// ---------------------------------------------------------------------------
// A parallelogram whose sides step by `along` (a segment's direction) and
// `across` (from its outer side to its inner one): unless it is flat, every
// row between its top and bottom crosses exactly two of its edges (the rows
// its edges start on, not those they end on), so the row's span runs from
// the smaller crossing to the larger. Each edge starts on its top row at its
// top vertex and steps from row to row with the remainder carried, and the
// rows are worked out without a branch on the crossings: the same crossings
// as FillSmallPolygon, where a curve's many short shapes would make every
// branch a guess. Flat shapes, and coordinates or pictures too large for the
// sums below to stay exact, take FillSmallPolygon.

struct ParallelogramEdge {
  int64_t top, bottom;  // rows top .. bottom-1 cross it; none for a horizontal edge
  int64_t x;            // of its top vertex
  RowStep step;
  int64_t crossing, rest;  // on the row being filled: crossing * dy - numerator, in [0, dy)
};

struct ParallelogramEdges {
  std::array<ParallelogramEdge, 4> edges;
  int64_t top = INT64_MAX;  // rows top .. bottom-1 cross the shape
  int64_t bottom = INT64_MIN;
};

[[gnu::always_inline]] inline bool Steppable(const Vertex (&quad)[4], int64_t height) {
  constexpr int64_t kLimit = int64_t{1} << 24;
  bool plain = height <= kLimit;
  for (const Vertex& v : quad) plain = plain && v.x > -kLimit && v.x < kLimit && v.y > -kLimit && v.y < kLimit;
  if (!plain) return false;
  const int64_t dx = quad[1].x - quad[0].x;
  const int64_t dy = quad[1].y - quad[0].y;
  const int64_t ox = quad[3].x - quad[0].x;
  const int64_t oy = quad[3].y - quad[0].y;
  return dx * oy - dy * ox != 0;
}

[[gnu::always_inline]] inline ParallelogramEdges ParallelogramEdgesOf(const Vertex (&quad)[4], const RowStep& along,
                                                                      const RowStep& across) {
  ParallelogramEdges shape;
  for (size_t i = 0; i < 4; ++i) {
    Vertex p = quad[i];
    Vertex q = quad[(i + 1) % 4];
    if (p.y > q.y) std::swap(p, q);
    shape.edges[i] = ParallelogramEdge{p.y, q.y, p.x, i % 2 == 0 ? along : across, p.x, 0};
    if (p.y == q.y) continue;
    shape.top = std::min(shape.top, p.y);
    shape.bottom = std::max(shape.bottom, q.y);
  }
  return shape;
}

// An edge that started above the picture: its crossing on row `first`,
// ceil((x * dy + (first - top) * DX) / dy), below 2^53 in doubles, whose
// quotient never rounds across a whole number (a fraction lies at least 1/dy
// from one).
[[gnu::always_inline]] inline void StartOnRow(ParallelogramEdge& e, int64_t first) {
  const int64_t n = e.x * e.step.dy + (first - e.top) * (e.step.whole * e.step.dy + e.step.part);
  const double quotient = static_cast<double>(n) / static_cast<double>(e.step.dy);
  auto c = static_cast<int64_t>(quotient);
  if (static_cast<double>(c) < quotient) ++c;
  e.crossing = c;
  e.rest = c * e.step.dy - n;
}

struct ParallelogramRow {
  int64_t left = INT64_MAX;
  int64_t right = INT64_MIN;
  int active = 0;  // edges crossing the row
};

// The crossings of row y, every edge then stepped on to the next row.
[[gnu::always_inline]] inline ParallelogramRow ParallelogramRowAt(std::array<ParallelogramEdge, 4>& edges, int64_t y) {
  ParallelogramRow row;
  for (ParallelogramEdge& e : edges) {
    const bool starts = y == e.top;
    e.crossing = starts ? e.x : e.crossing;
    e.rest = starts ? 0 : e.rest;
    const bool on = e.top <= y && y < e.bottom;
    row.left = std::min(row.left, on ? e.crossing : INT64_MAX);
    row.right = std::max(row.right, on ? e.crossing : INT64_MIN);
    row.active += on ? 1 : 0;
    e.rest -= e.step.part;
    const int64_t carry = e.rest < 0 ? 1 : 0;
    e.rest += carry * e.step.dy;
    e.crossing += e.step.whole + carry;
  }
  return row;
}

// Whether four vertices in order are the corners of a rectangle with edges
// along the axes (of no width or height, too).
bool IsRectangle(std::span<const Vertex> v) {
  if (v.size() != 4) return false;
  const bool upright = v[0].x == v[1].x && v[1].y == v[2].y && v[2].x == v[3].x && v[3].y == v[0].y;
  const bool level = v[0].y == v[1].y && v[1].x == v[2].x && v[2].y == v[3].y && v[3].x == v[0].x;
  return upright || level;
}

// Whether four vertices in order are the corners of a parallelogram.
bool IsParallelogram(std::span<const Vertex> v) {
  return v.size() == 4 && v[0].x + v[2].x == v[1].x + v[3].x && v[0].y + v[2].y == v[1].y + v[3].y;
}

}  // namespace

template <typename Target>
void FillParallelogram(Target& s, const Vertex (&quad)[4], const RowStep& along, const RowStep& across) {
  if (!Steppable(quad, s.buffer.height)) return FillSmallPolygon(s, std::span<const Vertex>(quad));
  ParallelogramEdges shape = ParallelogramEdgesOf(quad, along, across);
  const int64_t first = std::max<int64_t>(shape.top, 0);
  const int64_t end = std::min<int64_t>(shape.bottom, s.buffer.height);
  if (first >= end) return;
  for (ParallelogramEdge& e : shape.edges) {
    if (e.top < first && e.top != e.bottom) StartOnRow(e, first);
  }
  for (int64_t y = first; y < end; ++y) {
    const ParallelogramRow row = ParallelogramRowAt(shape.edges, y);
    if (row.active != 2) return FillSmallPolygon(s, std::span<const Vertex>(quad));  // never for a parallelogram
    s.Span(y, row.left, row.right);
  }
}

// Its vertical edges cross each of its rows on whole columns, its level
// ones on none.
template <typename Target>
void FillRectangle(Target& s, Vertex corner, Vertex opposite) {
  const int64_t left = std::min(corner.x, opposite.x);
  const int64_t right = std::max(corner.x, opposite.x);
  const int64_t first = std::max<int64_t>(std::min(corner.y, opposite.y), 0);
  const int64_t end = std::min<int64_t>(std::max(corner.y, opposite.y), s.buffer.height);
  for (int64_t y = first; y < end; ++y) s.Span(y, left, right);
}

template <typename Target>
void FillPolygon(Target& s, std::span<const Vertex> v) {
  if (v.size() < 3) return;
  if (v.size() <= 4) return FillSmallPolygon(s, v);
  thread_local PolygonScratch scratch;
  CollectEdges(v, s.buffer.height, scratch.edges);
  if (FillPolygonByRows(s, scratch.edges, scratch)) return;
  FillByActiveList(s, scratch.edges, scratch);
}

template <typename Target>
bool FillPolygonBy(FillPath path, Target& s, std::span<const Vertex> v) {
  PolygonScratch scratch;
  switch (path) {
    case FillPath::kActiveList:
      CollectEdges(v, s.buffer.height, scratch.edges);
      FillByActiveList(s, scratch.edges, scratch);
      return true;
    case FillPath::kByRows:
      CollectEdges(v, s.buffer.height, scratch.edges);
      return FillPolygonByRows(s, scratch.edges, scratch);
    case FillPath::kSmall:
      if (v.size() > 4) return false;
      FillSmallPolygon(s, v);
      return true;
    case FillPath::kParallelogram: {
      if (!IsParallelogram(v)) return false;
      const Vertex quad[4] = {v[0], v[1], v[2], v[3]};
      FillParallelogram(s, quad, RowStepOf(v[1].x - v[0].x, v[1].y - v[0].y),
                        RowStepOf(v[3].x - v[0].x, v[3].y - v[0].y));
      return true;
    }
    case FillPath::kRectangle:
      if (!IsRectangle(v)) return false;
      FillRectangle(s, v[0], v[2]);
      return true;
  }
  return false;
}

// The targets the pens and the calls fill on, and the tests.
template void FillPolygon(const Surface&, std::span<const Vertex>);
template void FillPolygon(SpanMerger&, std::span<const Vertex>);
template void FillParallelogram(SpanMerger&, const Vertex (&)[4], const RowStep&, const RowStep&);
template void FillParallelogram(SpanRecorder&, const Vertex (&)[4], const RowStep&, const RowStep&);
template void FillRectangle(SpanMerger&, Vertex, Vertex);
template void FillRectangle(SpanRecorder&, Vertex, Vertex);
template bool FillPolygonBy(FillPath, const Surface&, std::span<const Vertex>);
template bool FillPolygonBy(FillPath, SpanMerger&, std::span<const Vertex>);

}  // namespace vumara::gfx::raster
