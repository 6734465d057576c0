#include "render/layout.h"

#include <cmath>

namespace vumara::render {

int64_t HalfHeight(int64_t hu, int64_t spotHeight, int64_t spotInterval) {
  const int64_t p = spotHeight + spotInterval;
  if (p <= 0) return 0;
  return ((hu - spotInterval) / (2 * p) + 1) * p - spotInterval;
}

Layout ComputeLayout(int64_t w, int64_t h, const RenderProps& props) {
  Layout l;
  const int64_t bw = props.borderWidth;
  const int64_t li = props.lineInterval;
  const int64_t sh = props.spotHeight;
  const int64_t si = props.spotInterval;
  l.w = w;
  l.h = h;
  l.n = props.lineCount;
  l.wi = w - 2 - 2 * bw;
  l.hi = h - 2 - 2 * bw;
  if (l.n > 0) {
    l.lw = (l.wi - (l.n - 1) * li) / l.n;
    l.ls = l.lw + li;
  }
  // One line has no neighbour to step to; its point stays at x0.
  if (l.n > 1) l.xs = static_cast<float>(l.wi) / static_cast<float>(l.n - 1);
  l.p = sh + si;
  if (l.p > 0) {
    l.ns = (l.hi + si) / l.p;
    l.hu = l.ns * l.p - si;
    l.hh = HalfHeight(l.hu, sh, si);
  }
  l.x0 = bw + 1;
  l.y0 = bw + 1;
  if (!props.autoSize && props.lineType < 4) {
    l.x0 = (w - l.ls * l.n + li) / 2;
    l.y0 = (l.hi - l.hu) / 2 + bw + 1;
  }
  return l;
}

uint32_t LineTypeKey(const RenderProps& props) {
  return (static_cast<uint32_t>(props.xPos) << 3) | static_cast<uint32_t>(props.lineType);
}

bool IsBarKey(uint32_t key) { return key <= 3 || (key >= kKeyMiddleBars && key <= kKeyMiddleBars + 3); }

int64_t LevelRow(float d, int64_t hi) {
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
