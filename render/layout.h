// The geometry every line type shares: the drawing area inside the border,
// the columns of the bars, the rows of their spots, the x step of the curve
// points, and the line-type key.
//
// The values are computed in 64-bit integers: the properties that enter them
// are unbounded 32-bit values (a BorderWidth of -2^31, a SpotHeight plus a
// SpotInterval above 2^31), and their sums and products must not overflow.
// Every division truncates toward zero, as 32-bit integer arithmetic would
// for every value that fits.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/line_types.h"
#include "render/props.h"

namespace vumara::render {

// The largest side of a frame that is drawn, the largest window there is: a
// rectangle from a host or a record that is larger is drawn only up to it
// (its top-left part), so that no property value or size makes a frame or a
// surface cost more than a window of this size.
constexpr int64_t kMaxFrameSide = 8192;

// Rows first .. first+count-1 of a spot column.
struct RowSpan {
  int64_t first = 0;
  int64_t count = 0;
  int64_t end() const { return first + count; }
  bool operator==(const RowSpan&) const = default;
};

struct Layout {
  int64_t width = 0;       // of the rectangle laid out
  int64_t height = 0;      // of the rectangle laid out
  int64_t lineCount = 0;   // the line count the layout is made for
  int64_t innerWidth = 0;  // the drawing area inside the border and the margin
  int64_t innerHeight = 0;
  int64_t lineWidth = 0;   // of one bar
  int64_t lineStep = 0;    // from the left edge of one bar to the next
  float pointStep = 0;     // x step between curve points
  int64_t spotPitch = 0;   // one spot row with its gap
  int64_t spotRows = 0;    // spot rows that fit
  int64_t usedHeight = 0;  // the height of the spot surfaces
  int64_t halfHeight = 0;  // the half surface of the pxMiddle mode
  int64_t x0 = 0;          // bar origin, relative to the rectangle's top-left corner
  int64_t y0 = 0;
  // What a frame shows of it: the drawn part (the top-left kMaxFrameSide
  // pixels a side), the rows of a spot column that land inside it, and how
  // much of a bar's width fits in it. A spot surface holds just these rows
  // at this width (its columns are alike), so that its size stays within
  // the frame's, whatever the layout's.
  int64_t shownWidth = 0;
  int64_t shownHeight = 0;
  RowSpan shownSpotRows;
  int64_t shownLineWidth = 0;
};

// The layout of a w x h rectangle for the properties `props` (their
// lineCount included). A spot pitch of 0 or less fits no spot row: spotRows,
// usedHeight and halfHeight are then 0, and no spot surface is made.
Layout ComputeLayout(int64_t w, int64_t h, const RenderProps& props);

// Half height for a used height: the spot rows of the upper half plus
// the centre row, with pitch spotHeight + spotInterval (0 for no pitch).
int64_t HalfHeight(int64_t usedHeight, int64_t spotHeight, int64_t spotInterval);

// XPos << 3 | LineType, as an unsigned number: selects the surfaces and the
// drawing.
uint32_t LineTypeKey(const RenderProps& props);

// What a frame draws for a line-type key: the line type of its low three
// bits, from the bottom (XPos pyBottom) or about the centre line (pxMiddle:
// bars grow both ways; a curve draws its upper half, then its mirror image
// below the centre line). Keys of another XPos, or of a value that is no
// line type, draw nothing but the background and the border.
struct KeyDrawing {
  const LineTypeRow* type = nullptr;
  bool middle = false;
};
KeyDrawing DrawingOf(uint32_t key);

// Whether the key draws bars from spot surfaces.
bool IsBarKey(uint32_t key);

// Level row v(d) = Hi - ((d + 91) * Hi) / 91, in double precision, truncated
// toward zero: Hi at the level floor, 0 at 0 dB, negative above. A NaN is
// drawn as the level floor; values beyond any picture saturate.
// Inline: a bar frame works out two of these for every line.
inline int64_t LevelRow(float d, int64_t hi) {
  const double h = static_cast<double>(hi);
  const double v = h - ((static_cast<double>(d) + 91.0) * h) / 91.0;
  if (std::isnan(v)) return hi;
  // Far beyond any picture, but exact integers in a double and safe to add
  // spot intervals to.
  constexpr double kLimit = 9007199254740992.0;  // 2^53
  if (v >= kLimit) return static_cast<int64_t>(kLimit);
  if (v <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(v);
}

}  // namespace vumara::render
