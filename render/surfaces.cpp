#include "render/surfaces.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "render/layout.h"

namespace vumara::render {
namespace {

int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A memory context with a new cx x cy bitmap selected, filled with
// BackColor, ready for spot painting.
class SpotCanvas {
 public:
  SpotCanvas(gfx::Dc reference, int32_t cx, int32_t cy, OLE_COLOR backColor) {
    if (cx <= 0 || cy <= 0 || int64_t{cx} * cy > kMaxSurfacePixels) return;
    dc_ = gfx::CreateCompatibleDc(reference);
    if (dc_ == nullptr) return;
    bitmap_ = gfx::CreateCompatibleBitmap(reference, cx, cy);
    if (bitmap_ == nullptr) return;
    previous_ = gfx::SelectBitmap(dc_, bitmap_);
    gfx::SetBkModeOpaque(dc_);
    FillSolid(dc_, backColor, 0, 0, cx, cy);
  }
  ~SpotCanvas() {
    if (dc_ != nullptr) {
      if (bitmap_ != nullptr) gfx::SelectBitmap(dc_, previous_);
      gfx::DeleteDc(dc_);
    }
    if (bitmap_ != nullptr) gfx::DeleteBitmap(bitmap_);
  }
  SpotCanvas(const SpotCanvas&) = delete;
  SpotCanvas& operator=(const SpotCanvas&) = delete;

  bool ok() const { return bitmap_ != nullptr; }
  gfx::Dc dc() const { return dc_; }
  // Hands the painted bitmap to the caller.
  gfx::Bitmap* Release() {
    gfx::SelectBitmap(dc_, previous_);
    return std::exchange(bitmap_, nullptr);
  }

 private:
  gfx::Dc dc_ = nullptr;
  gfx::Bitmap* bitmap_ = nullptr;
  gfx::Bitmap* previous_ = nullptr;
};

// The row above which a zone begins, for a percentage of the height cy
// counted from the bottom.
int64_t ZoneRow(int64_t percent, int64_t cy) { return (100 - percent) * cy / 100; }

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
  const int64_t sh = props.spotHeight;
  const int64_t p = sh + props.spotInterval;
  if (p <= 0) return nullptr;  // no spot row can be laid
  SpotCanvas canvas(dc, cx, cy, props.backColor);
  if (!canvas.ok()) return nullptr;
  const int64_t midRow = ZoneRow(props.midPoint, cy);
  const int64_t highRow = ZoneRow(props.highPoint, cy);
  // Each spot covers rows h - SH .. h - 1. The three loops share h, so a
  // zone whose start lies below the previous one's end gets no spots.
  int64_t h = cy;
  for (; h > midRow; h -= p) FillSolid(canvas.dc(), low, 0, h, cx, -sh);
  for (; h > highRow; h -= p) FillSolid(canvas.dc(), mid, 0, h, cx, -sh);
  for (; h >= 0; h -= p) FillSolid(canvas.dc(), high, 0, h, cx, -sh);
  return canvas.Release();
}

gfx::Bitmap* CreateGradientSurface(gfx::Dc dc, int32_t cy, int32_t cx, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                                   const RenderProps& props) {
  const int64_t sh = props.spotHeight;
  const int64_t p = sh + props.spotInterval;
  if (p <= 0) return nullptr;
  SpotCanvas canvas(dc, cx, cy, props.backColor);
  if (!canvas.ok()) return nullptr;
  const int64_t midRow = ZoneRow(props.midPoint, cy);
  const int64_t highRow = ZoneRow(props.highPoint, cy);
  const int64_t centreRow = ZoneRow((int64_t{props.highPoint} + props.midPoint) / 2, cy);
  const COLORREF lowMid = BlendColor(low, mid, 2, 1);
  const COLORREF midHigh = BlendColor(mid, high, 2, 1);
  struct Range {
    int64_t end;  // the range runs while h > end
    OLE_COLOR from;
    OLE_COLOR to;
    int64_t n;
  };
  const Range ranges[] = {
      {midRow, low, lowMid, (cy - midRow) / p},
      {centreRow, lowMid, mid, (midRow - centreRow) / p},
      {highRow, mid, midHigh, (centreRow - highRow) / p},
      {-1, midHigh, high, highRow / p},
  };
  int64_t h = cy;
  for (const Range& range : ranges) {
    // k never exceeds n: a range holds at most n + 1 spots.
    for (int64_t k = 0; h > range.end; h -= p, ++k) {
      const COLORREF color = BlendColor(range.from, range.to, ToInt32(range.n), ToInt32(k));
      FillSolid(canvas.dc(), color, 0, h, cx, -sh);
    }
  }
  return canvas.Release();
}

gfx::Bitmap* MirrorSurface(gfx::Dc dc, gfx::Bitmap* half, int32_t cy, int32_t hh, int32_t cx, OLE_COLOR backColor) {
  if (half == nullptr) return nullptr;
  gfx::Bitmap* out = nullptr;
  {
    // Rows that neither copy reaches (the halves do not meet when the rows
    // are even in number or gaps are taller than spots) show BackColor,
    // like every other gap.
    SpotCanvas canvas(dc, cx, cy, backColor);
    gfx::Dc src = canvas.ok() ? gfx::CreateCompatibleDc(dc) : nullptr;
    if (src != nullptr) {
      gfx::Bitmap* previous = gfx::SelectBitmap(src, half);
      const int32_t rows = std::clamp(hh, 0, std::min(cy, gfx::BitmapSize(half).cy));
      if (rows > 0) {
        gfx::BitBlt(canvas.dc(), 0, 0, cx, rows, src, 0, 0);
        gfx::StretchBlt(canvas.dc(), 0, cy - rows, cx, rows, src, 0, rows - 1, cx, -rows);
      }
      gfx::SelectBitmap(src, previous);
      gfx::DeleteDc(src);
      out = canvas.Release();
    }
  }
  gfx::DeleteBitmap(half);
  return out;
}

gfx::Bitmap* CreateSpotSurface(gfx::Dc dc, int32_t height, int32_t width, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                               const RenderProps& props) {
  const auto half = [&] {
    return ToInt32(std::min<int64_t>(HalfHeight(height, props.spotHeight, props.spotInterval), height));
  };
  switch (LineTypeKey(props)) {
    case 0:
    case 2:
      return CreateZonedSurface(dc, height, width, low, mid, high, props);
    case 1:
    case 3:
      return CreateGradientSurface(dc, height, width, low, mid, high, props);
    case 8:
    case 10: {
      const int32_t hh = half();
      return MirrorSurface(dc, CreateZonedSurface(dc, hh, width, low, mid, high, props), height, hh, width,
                           props.backColor);
    }
    case 9:
    case 11: {
      const int32_t hh = half();
      return MirrorSurface(dc, CreateGradientSurface(dc, hh, width, low, mid, high, props), height, hh, width,
                           props.backColor);
    }
    default:
      return nullptr;
  }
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
