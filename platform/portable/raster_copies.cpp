// The portable raster's block copies: single copies, listed copies (a frame's
// bars, many narrow columns into one target, under one lock) and the upright
// or mirrored copies StretchBlt offers.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/portable/raster_objects.h"

namespace vumara::gfx {

using raster::Find;
using raster::Pixel;
using raster::PixelBuffer;
using raster::TableLock;

namespace {

// Clips the block copy of w x h pixels from (sx, sy) in a source of sw x sh to
// (x, y) in a destination of dw x dh, so that both rectangles lie inside their
// buffers. In 64 bits: no sum of 32-bit coordinates can overflow. False when
// nothing is left.
struct CopyRect {
  int64_t x, y, w, h, sx, sy;
};

bool ClipCopy(CopyRect* r, int64_t sw, int64_t sh, int64_t dw, int64_t dh) {
  auto clip_axis = [](int64_t* d, int64_t* s, int64_t* len, int64_t slimit, int64_t dlimit) {
    int64_t shift = std::max<int64_t>({0, -*s, -*d});
    *d += shift;
    *s += shift;
    *len -= shift;
    *len = std::min({*len, slimit - *s, dlimit - *d});
    return *len > 0;
  };
  return r->w > 0 && r->h > 0 && clip_axis(&r->x, &r->sx, &r->w, sw, dw) && clip_axis(&r->y, &r->sy, &r->h, sh, dh);
}

// Copies h rows of a column W pixels wide between two buffers: a frame's
// bars are columns a few pixels wide, for which a copy of known size is a
// move or two per row where a library call per row costs many times more.
template <int64_t W>
void CopyColumn(const Pixel* from, ptrdiff_t fromStride, Pixel* to, ptrdiff_t toStride, int64_t h) {
  for (int64_t row = 0; row < h; ++row, from += fromStride, to += toStride) {
    std::memcpy(to, from, W * sizeof(Pixel));
  }
}

void CopyRows(const Pixel* from, ptrdiff_t fromStride, Pixel* to, ptrdiff_t toStride, int64_t w, int64_t h) {
  switch (w) {
    case 1:
      return CopyColumn<1>(from, fromStride, to, toStride, h);
    case 2:
      return CopyColumn<2>(from, fromStride, to, toStride, h);
    case 3:
      return CopyColumn<3>(from, fromStride, to, toStride, h);
    case 4:
      return CopyColumn<4>(from, fromStride, to, toStride, h);
    case 5:
      return CopyColumn<5>(from, fromStride, to, toStride, h);
    case 6:
      return CopyColumn<6>(from, fromStride, to, toStride, h);
    case 7:
      return CopyColumn<7>(from, fromStride, to, toStride, h);
    case 8:
      return CopyColumn<8>(from, fromStride, to, toStride, h);
    default:
      break;
  }
  const size_t bytes = static_cast<size_t>(w) * sizeof(Pixel);
  // Whole rows of two bitmaps of one width (a frame copied to its window)
  // are one block of memory.
  if (fromStride == w && toStride == w) return static_cast<void>(std::memcpy(to, from, bytes * static_cast<size_t>(h)));
  for (int64_t row = 0; row < h; ++row, from += fromStride, to += toStride) std::memcpy(to, from, bytes);
}

// With the lock held: the pixels a copy from src to dst writes and reads
// (either null when that context takes or gives none); false when either
// handle names no context.
bool FindCopy(Dc dst, Dc src, PixelBuffer** target, const PixelBuffer** source) {
  const DeviceContext* to = Find<DeviceContext>(dst);
  const DeviceContext* from = Find<DeviceContext>(src);
  if (to == nullptr || from == nullptr) return false;
  *target = raster::DrawTarget(*to);
  *source = raster::CopySource(*from);
  return true;
}

// With the lock held: a clipped copy within one bitmap, whose rows may
// overlap: memmove, running away from the destination so each row is read
// before it is overwritten.
[[gnu::noinline]] void MoveWithin(PixelBuffer& d, const CopyRect& r) {
  const bool upward = r.y > r.sy;
  for (int64_t i = 0; i < r.h; ++i) {
    int64_t row = upward ? r.h - 1 - i : i;
    std::memmove(d.Row(static_cast<int32_t>(r.y + row)) + r.x, d.Row(static_cast<int32_t>(r.sy + row)) + r.sx,
                 static_cast<size_t>(r.w) * sizeof(Pixel));
  }
}

// With the lock held: one clipped block copy between two buffers (the same
// one or two). Inline: a bar frame makes hundreds of these a few rows each.
inline void CopyBlock(PixelBuffer& d, const PixelBuffer& s, CopyRect r) {
  if (!ClipCopy(&r, s.width, s.height, d.width, d.height)) return;
  if (&d == &s) return MoveWithin(d, r);
  const Pixel* from = s.pixels.data() + r.sy * s.width + r.sx;
  Pixel* to = d.pixels.data() + r.y * d.width + r.x;
  CopyRows(from, s.width, to, d.width, r.w, r.h);
}

}  // namespace

bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy) {
  TableLock lock;
  PixelBuffer* target = nullptr;
  const PixelBuffer* source = nullptr;
  do {
    if (!FindCopy(dst, src, &target, &source)) return false;
  } while (lock.WaitWhileRead(target));
  if (target == nullptr || source == nullptr) return true;
  CopyBlock(*target, *source, CopyRect{x, y, w, h, sx, sy});
  return true;
}

namespace {

// A source of a list's copies, looked up once for the whole list: a source
// that gives no pixels (a screen context) is an empty one, which every copy
// clips away.
struct ListSource {
  const Pixel* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool isTarget = false;  // copies within the destination may overlap
};

// The copies of a list into `d`. A copy inside both buffers, as nearly
// every copy of a frame is, is checked with a few integer comparisons; any
// other is clipped in full.
void CopyList(PixelBuffer& d, const ListSource* sources, const BlockCopy* copies, size_t count) {
  Pixel* const target = d.pixels.data();
  const int32_t dw = d.width;
  const int32_t dh = d.height;
  for (size_t k = 0; k < count; ++k) {
    const BlockCopy& c = copies[k];
    const ListSource& s = sources[c.source];
    // In 32 bits, each extent checked positive first: no difference below
    // can overflow, and with every origin at least 0 and every end inside,
    // nothing needs clipping.
    const bool inside = (c.x | c.y | c.sx | c.sy) >= 0 && c.w > 0 && c.h > 0 && c.x <= dw - c.w && c.y <= dh - c.h &&
                        c.sx <= s.width - c.w && c.sy <= s.height - c.h;
    CopyRect r{c.x, c.y, c.w, c.h, c.sx, c.sy};
    if (!inside && !ClipCopy(&r, s.width, s.height, dw, dh)) continue;
    if (s.isTarget) {
      MoveWithin(d, r);
      continue;
    }
    const Pixel* from = s.pixels + r.sy * s.width + r.sx;
    Pixel* to = target + r.y * dw + r.x;
    switch (r.w) {
      case 1:
        CopyColumn<1>(from, s.width, to, dw, r.h);
        break;
      case 2:
        CopyColumn<2>(from, s.width, to, dw, r.h);
        break;
      case 3:
        CopyColumn<3>(from, s.width, to, dw, r.h);
        break;
      case 4:
        CopyColumn<4>(from, s.width, to, dw, r.h);
        break;
      default:
        CopyRows(from, s.width, to, dw, r.w, r.h);
        break;
    }
  }
}

}  // namespace

bool BitBltList(Dc dst, const Dc* sources, size_t sourceCount, const BlockCopy* copies, size_t count) {
  if (sourceCount > kMaxCopySources || (sourceCount > 0 && sources == nullptr) || (count > 0 && copies == nullptr)) {
    return false;
  }
  // The largest index, without a branch per copy: a frame lists hundreds.
  uint32_t largestSource = 0;
  for (size_t k = 0; k < count; ++k) largestSource = std::max(largestSource, copies[k].source);
  if (count > 0 && largestSource >= sourceCount) return false;
  TableLock lock;
  std::array<const PixelBuffer*, kMaxCopySources> from{};
  PixelBuffer* target = nullptr;
  do {
    const DeviceContext* to = Find<DeviceContext>(dst);
    if (to == nullptr) return false;
    for (size_t k = 0; k < sourceCount; ++k) {
      const DeviceContext* context = Find<DeviceContext>(sources[k]);
      if (context == nullptr) return false;
      from[k] = raster::CopySource(*context);
    }
    target = raster::DrawTarget(*to);
  } while (lock.WaitWhileRead(target));
  if (target == nullptr) return true;
  std::array<ListSource, kMaxCopySources> listed{};
  for (size_t k = 0; k < sourceCount; ++k) {
    if (from[k] == nullptr) continue;
    listed[k] = ListSource{from[k]->pixels.data(), from[k]->width, from[k]->height, from[k] == target};
  }
  CopyList(*target, listed.data(), copies, count);
  return true;
}

bool StretchBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh) {
  // Only copies without scaling, upright or mirrored top to bottom, are
  // offered; any other form is refused rather than drawn approximately.
  if (sw != w || (sh != h && sh != -h)) return false;
  if (sh == h) return BitBlt(dst, x, y, w, h, src, sx, sy);
  TableLock lock;
  PixelBuffer* target = nullptr;
  const PixelBuffer* source = nullptr;
  do {
    if (!FindCopy(dst, src, &target, &source)) return false;
  } while (lock.WaitWhileRead(target));
  if (target == nullptr || source == nullptr || w <= 0 || h <= 0) return true;
  PixelBuffer& d = *target;
  const PixelBuffer& s = *source;
  // Columns clip as in a block copy; each row r maps source row sy - r to
  // destination row y + r and is skipped when either lies outside.
  CopyRect cols{x, 0, w, 1, sx, 0};
  if (!ClipCopy(&cols, s.width, 1, d.width, 1)) return true;
  // A mirror within one bitmap reads the rows as they were.
  std::vector<Pixel> copy;
  if (&d == &s) copy.assign(s.pixels.begin(), s.pixels.end());
  const Pixel* from = &d == &s ? copy.data() : s.pixels.data();
  const size_t bytes = static_cast<size_t>(cols.w) * sizeof(Pixel);
  for (int64_t r = 0; r < h; ++r) {
    int64_t dy = int64_t{y} + r;
    int64_t syr = int64_t{sy} - r;
    if (dy < 0 || dy >= d.height || syr < 0 || syr >= s.height) continue;
    std::memcpy(d.Row(static_cast<int32_t>(dy)) + cols.x, from + syr * s.width + cols.sx, bytes);
  }
  return true;
}

// Measured with bench/platform (the calls' cost beyond their pixels) and
// bench/render (the narrow copies of a bar frame against a whole-frame copy;
// a listed copy skips the lock and the look-ups: 400 listed copies of two
// rows cost about what the copy of a 402 x 152 frame does).
BlockCopyCost CopyCost() { return {32, 16, 10}; }

}  // namespace vumara::gfx
