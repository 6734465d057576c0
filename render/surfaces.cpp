#include "render/surfaces.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "render/layout.h"

namespace vumara::render {
namespace {

int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A new cx x cy bitmap in a memory context, filled with BackColor, ready
// for spot painting.
class SpotCanvas {
 public:
  SpotCanvas(gfx::Dc reference, int32_t cx, int32_t cy, OLE_COLOR backColor)
      : bitmap_(cx > 0 && cy > 0 && int64_t{cx} * cy <= kMaxSurfacePixels
                    ? gfx::CreateCompatibleBitmap(reference, cx, cy)
                    : nullptr),
        dc_(reference, bitmap_.get()) {
    if (dc_.get() == nullptr) return;
    gfx::SetBkModeOpaque(dc_.get());
    FillSolid(dc_.get(), backColor, 0, 0, cx, cy);
  }

  bool ok() const { return dc_.get() != nullptr; }
  gfx::Dc dc() const { return dc_.get(); }
  // Hands the painted bitmap to the caller.
  gfx::Bitmap* Release() {
    dc_.Deselect();
    return bitmap_.release();
  }

 private:
  gfx::OwnedBitmap bitmap_;
  gfx::MemoryDc dc_;
};

// The row above which a zone begins, for a percentage of the height cy
// counted from the bottom.
int64_t ZoneRow(int64_t percent, int64_t cy) { return (100 - percent) * cy / 100; }

// Spots of one colour range: the spot k of the range (k = 0 its lowest) is
// BlendColor(from, to, n, k); the range runs while h > end.
struct SpotRange {
  int64_t end;
  OLE_COLOR from;
  OLE_COLOR to;
  int64_t n;
};

void LaySpots(gfx::Dc canvas, int64_t cy, int64_t cx, const RowSpan& shown, int64_t sh, int64_t p,
              std::span<const SpotRange> ranges);

}  // namespace

COLORREF TranslateColor(OLE_COLOR color) {
  COLORREF rgb = 0;
  if (!gfx::TranslateOleColor(color, &rgb)) return 0;
  return rgb;
}

COLORREF BlendColor(OLE_COLOR c1, OLE_COLOR c2, int32_t n, int32_t k) {
  const COLORREF a = TranslateColor(c1);
  if (n == 0) return a;
  const COLORREF b = TranslateColor(c2);
  COLORREF out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int64_t ca = (a >> shift) & 0xFF;
    const int64_t cb = (b >> shift) & 0xFF;
    const int64_t v = ca + ((cb - ca) * k) / n;
    out |= (static_cast<COLORREF>(v) & 0xFF) << shift;
  }
  return out;
}

void FillSolid(gfx::Dc dc, OLE_COLOR color, int64_t x, int64_t y, int64_t cx, int64_t cy) {
  const int64_t x1 = x + cx;
  const int64_t y1 = y + cy;
  const RECT rect{ToInt32(std::min(x, x1)), ToInt32(std::min(y, y1)), ToInt32(std::max(x, x1)),
                  ToInt32(std::max(y, y1))};
  gfx::SetBkColor(dc, TranslateColor(color));
  gfx::FillOpaque(dc, rect);
}

gfx::Bitmap* CreateZonedSurface(gfx::Dc dc, int32_t cy, int32_t cx, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                                const RenderProps& props) {
  return CreateZonedSurface(dc, cy, cx, low, mid, high, props, RowSpan{0, cy});
}

gfx::Bitmap* CreateZonedSurface(gfx::Dc dc, int32_t cy, int32_t cx, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                                const RenderProps& props, const RowSpan& shown) {
  const int64_t sh = props.spotHeight;
  const int64_t p = sh + props.spotInterval;
  if (p <= 0) return nullptr;  // no spot row can be laid
  SpotCanvas canvas(dc, cx, ToInt32(shown.count), props.backColor);
  if (!canvas.ok()) return nullptr;
  // The three zones share h, so a zone whose start lies below the previous
  // one's end gets no spots.
  const SpotRange zones[] = {
      {ZoneRow(props.midPoint, cy), low, low, 0},
      {ZoneRow(props.highPoint, cy), mid, mid, 0},
      {-1, high, high, 0},
  };
  LaySpots(canvas.dc(), cy, cx, shown, sh, p, zones);
  return canvas.Release();
}

gfx::Bitmap* CreateGradientSurface(gfx::Dc dc, int32_t cy, int32_t cx, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                                   const RenderProps& props) {
  return CreateGradientSurface(dc, cy, cx, low, mid, high, props, RowSpan{0, cy});
}

gfx::Bitmap* CreateGradientSurface(gfx::Dc dc, int32_t cy, int32_t cx, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                                   const RenderProps& props, const RowSpan& shown) {
  const int64_t sh = props.spotHeight;
  const int64_t p = sh + props.spotInterval;
  if (p <= 0) return nullptr;
  SpotCanvas canvas(dc, cx, ToInt32(shown.count), props.backColor);
  if (!canvas.ok()) return nullptr;
  const int64_t midRow = ZoneRow(props.midPoint, cy);
  const int64_t highRow = ZoneRow(props.highPoint, cy);
  const int64_t centreRow = ZoneRow((int64_t{props.highPoint} + props.midPoint) / 2, cy);
  const COLORREF lowMid = BlendColor(low, mid, 2, 1);
  const COLORREF midHigh = BlendColor(mid, high, 2, 1);
  // k never exceeds n: a range holds at most n + 1 spots.
  const SpotRange ranges[] = {
      {midRow, low, lowMid, (cy - midRow) / p},
      {centreRow, lowMid, mid, (midRow - centreRow) / p},
      {highRow, mid, midHigh, (centreRow - highRow) / p},
      {-1, midHigh, high, highRow / p},
  };
  LaySpots(canvas.dc(), cy, cx, shown, sh, p, ranges);
  return canvas.Release();
}

namespace {

// Lays the spots of a cy-row column from its bottom edge upward, each at
// rows h - SH .. h - 1 for h = cy, cy - P, ..., through the ranges one after
// another, and paints those that reach the shown rows into a canvas whose
// row 0 is the column's row shown.first. The spots outside are skipped, not
// painted and clipped, so the cost follows the shown rows alone.
void LaySpots(gfx::Dc canvas, int64_t cy, int64_t cx, const RowSpan& shown, int64_t sh, int64_t p,
              std::span<const SpotRange> ranges) {
  const int64_t above = std::max<int64_t>(sh, 0);  // rows a spot covers above h, and below it
  const int64_t below = std::max<int64_t>(-sh, 0);
  // The first h of the sequence from `from` at or below `limit`.
  const auto atOrBelow = [p](int64_t from, int64_t limit) {
    return from <= limit ? from : from - (from - limit + p - 1) / p * p;
  };
  int64_t h = cy;
  for (const SpotRange& range : ranges) {
    const int64_t start = h;
    h = std::max(atOrBelow(h, shown.end() + above - 1), atOrBelow(h, range.end));
    for (; h > range.end && h + below > shown.first; h -= p) {
      const COLORREF color = BlendColor(range.from, range.to, ToInt32(range.n), ToInt32((start - h) / p));
      FillSolid(canvas, color, 0, h - shown.first, cx, -sh);
    }
    h = atOrBelow(h, range.end);
  }
}

}  // namespace

gfx::Bitmap* MirrorSurface(gfx::Dc dc, gfx::Bitmap* half, int32_t cy, int32_t hh, int32_t cx, OLE_COLOR backColor) {
  const gfx::OwnedBitmap owned(half);
  if (half == nullptr) return nullptr;
  // Rows that neither copy reaches (the halves do not meet when the rows
  // are even in number or gaps are taller than spots) show BackColor,
  // like every other gap.
  SpotCanvas canvas(dc, cx, cy, backColor);
  const gfx::MemoryDc src(dc, half);
  if (!canvas.ok() || src.get() == nullptr) return nullptr;
  const int32_t rows = std::clamp(hh, 0, std::min(cy, gfx::BitmapSize(half).cy));
  if (rows > 0) {
    gfx::BitBlt(canvas.dc(), 0, 0, cx, rows, src.get(), 0, 0);
    gfx::StretchBlt(canvas.dc(), 0, cy - rows, cx, rows, src.get(), 0, rows - 1, cx, -rows);
  }
  return canvas.Release();
}

gfx::Bitmap* CreateSpotSurface(gfx::Dc dc, int32_t height, int32_t width, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                               const RenderProps& props) {
  return CreateSpotSurface(dc, height, width, low, mid, high, props, RowSpan{0, height});
}

namespace {

// MirrorSurface for the shown rows alone: the rows of each copy that land in
// them, each from a half surface of just those rows.
template <class PaintHalf>
gfx::Bitmap* MirroredRows(gfx::Dc dc, int32_t cy, int32_t hh, int32_t cx, const RowSpan& shown, OLE_COLOR backColor,
                          PaintHalf paintHalf) {
  if (hh <= 0) return nullptr;  // no half surface to mirror
  const int64_t rows = std::min(hh, cy);
  SpotCanvas canvas(dc, cx, ToInt32(shown.count), backColor);
  const gfx::OwnedDc source(canvas.ok() ? gfx::CreateCompatibleDc(dc) : nullptr);
  gfx::Dc src = source.get();
  if (src == nullptr) return nullptr;
  bool painted = true;
  // The upright copy on rows 0 .. rows-1, then the flipped one on rows
  // cy - rows .. cy - 1 (row f from half row cy - 1 - f), which wins where
  // they overlap.
  const int64_t top = std::max<int64_t>(shown.first, 0);
  const int64_t topEnd = std::min(shown.end(), rows);
  const int64_t bottom = std::max(shown.first, cy - rows);
  const int64_t bottomEnd = std::min<int64_t>(shown.end(), cy);
  if (topEnd > top) {
    const gfx::OwnedBitmap bitmap(paintHalf(RowSpan{top, topEnd - top}));
    const gfx::BitmapSelection half(src, bitmap.get());
    painted = half.ok();
    if (painted) gfx::BitBlt(canvas.dc(), 0, ToInt32(top - shown.first), cx, ToInt32(topEnd - top), src, 0, 0);
  }
  if (painted && bottomEnd > bottom) {
    const int32_t n = ToInt32(bottomEnd - bottom);
    const gfx::OwnedBitmap bitmap(paintHalf(RowSpan{cy - bottomEnd, n}));
    const gfx::BitmapSelection half(src, bitmap.get());
    painted = half.ok();
    if (painted) gfx::StretchBlt(canvas.dc(), 0, ToInt32(bottom - shown.first), cx, n, src, 0, n - 1, cx, -n);
  }
  return painted ? canvas.Release() : nullptr;
}

}  // namespace

gfx::Bitmap* CreateSpotSurface(gfx::Dc dc, int32_t height, int32_t width, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                               const RenderProps& props, const RowSpan& shown) {
  const auto half = [&] {
    return ToInt32(std::min<int64_t>(HalfHeight(height, props.spotHeight, props.spotInterval), height));
  };
  const KeyDrawing drawing = DrawingOf(LineTypeKey(props));
  if (drawing.type == nullptr || drawing.type->kind != LineKind::kBars) return nullptr;
  const bool graded = drawing.type->graded;
  const auto paint = [&](int32_t rowsHeight, const RowSpan& rows) {
    return graded ? CreateGradientSurface(dc, rowsHeight, width, low, mid, high, props, rows)
                  : CreateZonedSurface(dc, rowsHeight, width, low, mid, high, props, rows);
  };
  if (!drawing.middle) return paint(height, shown);
  const int32_t hh = half();
  return MirroredRows(dc, height, hh, width, shown, props.backColor,
                      [&](const RowSpan& rows) { return paint(hh, rows); });
}

void DrawBorder(gfx::Dc dc, const RECT& rect, const RenderProps& props) {
  const int64_t w = int64_t{rect.right} - rect.left;
  const int64_t h = int64_t{rect.bottom} - rect.top;
  if (w <= 0 || h <= 0) return;
  OLE_COLOR top, right, bottom, left;
  switch (props.borderStyle) {
    case bSingle:
      top = right = bottom = left = props.borderColor;
      break;
    case bLowered:
      top = left = kShadowColor;
      right = bottom = kHighlightColor;
      break;
    case bRaised:
      top = left = kHighlightColor;
      right = bottom = kShadowColor;
      break;
    default:
      return;
  }
  gfx::SetBkModeOpaque(dc);
  // In this order, so that the later line wins at the corners.
  FillSolid(dc, top, 0, 0, w, 1);
  FillSolid(dc, right, w - 1, 0, 1, h);
  FillSolid(dc, bottom, 0, h - 1, w, 1);
  FillSolid(dc, left, 0, 0, 1, h);
}

}  // namespace vumara::render
