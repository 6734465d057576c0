// What the portable raster's polylines and polygons are drawn with, shared by
// the calls (raster_lines.cpp), the pens that draw outlines
// (raster_pens.cpp) and the fills of polygon interiors (raster_fills.cpp).
// Private to platform/portable.
//
// Pens and fills draw row spans: columns x0 .. x1-1 of one row, given to a
// target that clips them at the bitmap's edges. Every primitive clips before
// it loops, so points far outside cost nothing, and all arithmetic that
// mixes coordinates is done in 64 or 128 bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics.h"
#include "platform/portable/raster_objects.h"

namespace vumara::gfx::raster {

using Wide = __int128;

// Floor and ceiling of a / b for b > 0.
inline int64_t FloorDiv(Wide a, Wide b) {
  Wide q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return static_cast<int64_t>(q);
}
inline int64_t CeilDiv(Wide a, Wide b) { return -FloorDiv(-a, b); }
// The same in 64 bits, for operands that fit (the same quotients).
inline int64_t FloorDiv64(int64_t a, int64_t b) {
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
inline int64_t CeilDiv64(int64_t a, int64_t b) { return -FloorDiv64(-a, b); }

struct Vertex {
  int64_t x, y;
};

// How an edge's crossing steps from one row to the next: by DX / dy, as a
// whole part and a remainder (in [0, dy)), for an edge of direction (DX, dy)
// with dy > 0.
struct RowStep {
  int64_t dy = 1;
  int64_t whole = 0;
  int64_t part = 0;
};

inline RowStep RowStepOf(int64_t dx, int64_t dy) {
  if (dy < 0) {
    dx = -dx;
    dy = -dy;
  }
  if (dy == 0) return {};
  const int64_t whole = FloorDiv64(dx, dy);
  return {dy, whole, dx - whole * dy};
}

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

// A target that writes its spans into the bitmap at once, in one colour.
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
    FillRun(row + x0, static_cast<size_t>(x1 - x0), pixel);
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

// The rows of the spans a SpanMerger holds open, kept from one outline to
// the next.
std::vector<SpanMerger::Open>& MergerRows();

// A target that keeps the spans of one shape drawn around (origin, origin),
// on a picture of its own tall enough that no row is clipped; it clips no
// column either. The spans are kept relative to the origin.
struct SpanRecorder {
  struct RowSpan {
    int32_t y, x0, x1;
  };
  explicit SpanRecorder(int32_t o) : origin(o), buffer(0, 2 * o, 0) {}
  void Span(int64_t y, int64_t x0, int64_t x1) {
    if (x0 < x1)
      spans.push_back(
          {static_cast<int32_t>(y - origin), static_cast<int32_t>(x0 - origin), static_cast<int32_t>(x1 - origin)});
  }
  const int32_t origin;
  PixelBuffer buffer;
  std::vector<RowSpan> spans;
};

// The interior of a closed polygon (at least three vertices) by the
// alternate rule, on any of the targets above (raster_fills.cpp).
template <typename Target>
void FillPolygon(Target& s, std::span<const Vertex> v);

// The same for a parallelogram quad[0] .. quad[3] whose edges 0-1 and 2-3
// step by `along` and edges 1-2 and 3-0 by `across` (the body of a wide
// pen's segment): the pixels FillPolygon gives it.
template <typename Target>
void FillParallelogram(Target& s, const Vertex (&quad)[4], const RowStep& along, const RowStep& across);

// The same for a rectangle with edges along the axes, given by two opposite
// corners.
template <typename Target>
void FillRectangle(Target& s, Vertex corner, Vertex opposite);

// The ways of filling a polygon's interior, all with the same pixels: the
// general one, whose active list of edges takes any polygon, and the faster
// ones FillPolygon and the pens choose for the shapes they draw most. Named
// so that tests can hold each fast way to the general one.
enum class FillPath {
  kActiveList,     // any polygon
  kByRows,         // crossings gathered edge by edge into rows (most polygons)
  kSmall,          // the edges of at most four vertices tested in place
  kParallelogram,  // two edges a row found without a branch (FillParallelogram)
  kRectangle,      // whole columns (FillRectangle)
};

// The interior of v by the given way. False, with nothing drawn, when that
// way does not take v: kSmall more than four vertices, kParallelogram other
// than a parallelogram, kRectangle other than a rectangle along the axes,
// kByRows a polygon whose crossings would need too much memory.
template <typename Target>
bool FillPolygonBy(FillPath path, Target& s, std::span<const Vertex> v);

// The outline of a polyline or polygon of `count` points with a pen `width`
// pixels wide (raster_pens.cpp).
void Outline(const Surface& surface, const Point* points, int32_t count, bool closed, int32_t width);
// The outline of a pen at least two pixels wide, its spans to `merger`.
void WideOutline(SpanMerger& merger, const Point* points, int32_t count, bool closed, int32_t width);

}  // namespace vumara::gfx::raster
