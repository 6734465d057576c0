/*
 * Turns a rectangle and a property snapshot into a Layout, and packs XPos and LineType into a
 * drawing key. ComputeLayout goes from inner area to bar and spot sizes, then origin, then shown
 * part, each stage reading earlier ones. DrawingOf unpacks the key for IsBarKey.
 */
#include "render/layout.h"

#include <algorithm>

namespace vumara::render {

int64_t HalfHeight(int64_t usedHeight, int64_t spotHeight, int64_t spotInterval) {
  const int64_t p = spotHeight + spotInterval;
  if (p <= 0) return 0;
  // With height 2, gap 1 and 98 used pixels (33 rows), 97 / 6 + 1 = 17 rows, so 17 * 3 - 1 = 50.
  return ((usedHeight - spotInterval) / (2 * p) + 1) * p - spotInterval;
}

Layout ComputeLayout(int64_t w, int64_t h, const RenderProps& props) {
  Layout l;
  const int64_t bw = props.borderWidth;
  const int64_t li = props.lineInterval;
  const int64_t sh = props.spotHeight;
  const int64_t si = props.spotInterval;
  l.width = w;
  l.height = h;
  l.lineCount = props.lineCount;
  l.innerWidth = w - 2 - 2 * bw;
  l.innerHeight = h - 2 - 2 * bw;
  if (l.lineCount > 0) {
    l.lineWidth = (l.innerWidth - (l.lineCount - 1) * li) / l.lineCount;
    l.lineStep = l.lineWidth + li;
  }
  // One line has no neighbour to step to; its point stays at x0.
  if (l.lineCount > 1) l.pointStep = static_cast<float>(l.innerWidth) / static_cast<float>(l.lineCount - 1);
  l.spotPitch = sh + si;
  if (l.spotPitch > 0) {
    l.spotRows = (l.innerHeight + si) / l.spotPitch;
    l.usedHeight = l.spotRows * l.spotPitch - si;
    l.halfHeight = HalfHeight(l.usedHeight, sh, si);
  }
  l.x0 = bw + 1;
  l.y0 = bw + 1;
  if (!props.autoSize && TakesBarLayout(props.lineType)) {
    // Adds li back because the last bar has no gap after it.
    l.x0 = (w - l.lineStep * l.lineCount + li) / 2;
    l.y0 = (l.innerHeight - l.usedHeight) / 2 + bw + 1;
  }
  l.shownWidth = std::clamp<int64_t>(w, 0, kMaxFrameSide);
  l.shownHeight = std::clamp<int64_t>(h, 0, kMaxFrameSide);
  // A positive usedHeight also keeps the bounds of both clamps below in order.
  if (l.lineWidth > 0 && l.usedHeight > 0) {
    const int64_t first = std::clamp<int64_t>(-l.y0, 0, l.usedHeight);
    // The lower bound first keeps the row count from going negative.
    const int64_t end = std::clamp<int64_t>(l.shownHeight - l.y0, first, l.usedHeight);
    l.shownSpotRows = {first, end - first};
    l.shownLineWidth = std::min(l.lineWidth, l.shownWidth);
  }
  return l;
}

uint32_t LineTypeKey(const RenderProps& props) {
  // Shifting as unsigned keeps a negative XPos well defined.
  return (static_cast<uint32_t>(props.xPos) << 3) | static_cast<uint32_t>(props.lineType);
}

KeyDrawing DrawingOf(uint32_t key) {
  if (key >> 4 != 0) return {};
  return {FindLineType(static_cast<int32_t>(key & 7)), (key & 8) != 0};
}

bool IsBarKey(uint32_t key) {
  const LineTypeRow* type = DrawingOf(key).type;
  return type != nullptr && type->kind == LineKind::kBars;
}

}  // namespace vumara::render
