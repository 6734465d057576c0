#include <algorithm>
#include <cmath>
#include <utility>

#include "render/bars.h"
#include "render/render.h"

namespace vumara::render {
namespace {

Renderer::SpotSignature SignatureOf(const Layout& layout, const RenderProps& props) {
  Renderer::SpotSignature s;
  s.kind = LineTypeKey(props) & ~uint32_t{2};
  s.lineWidth = layout.lineWidth;
  s.usedHeight = layout.usedHeight;
  s.spotHeight = props.spotHeight;
  s.spotInterval = props.spotInterval;
  s.midPoint = props.midPoint;
  s.highPoint = props.highPoint;
  const OLE_COLOR colors[7] = {props.backColor,        props.lineLowColor,     props.lineMidColor,
                               props.lineHighColor,    props.backLineLowColor, props.backLineMidColor,
                               props.backLineHighColor};
  std::copy(std::begin(colors), std::end(colors), std::begin(s.colors));
  return s;
}

Renderer::FrameSignature FrameSignatureOf(const Layout& layout, const RenderProps& props) {
  return {SignatureOf(layout, props),
          TranslateColor(props.backColor),
          layout.width,
          layout.height,
          layout.lineCount,
          layout.x0,
          layout.y0,
          layout.lineStep};
}

Renderer::PaintedSignature PaintedSignatureOf(const Layout& layout, const RenderProps& props) {
  return {FrameSignatureOf(layout, props),
          LineTypeKey(props),
          props.showTicks,
          props.borderStyle,
          {TranslateColor(props.borderColor), TranslateColor(kShadowColor), TranslateColor(kHighlightColor)}};
}

bool FitsSurface(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSurfacePixels && h <= kMaxSurfacePixels && w * h <= kMaxSurfacePixels;
}

gfx::Bitmap* MakeBitmap(gfx::Dc dc, int64_t w, int64_t h) {
  if (!FitsSurface(w, h)) return nullptr;
  return gfx::CreateCompatibleBitmap(dc, static_cast<int32_t>(w), static_cast<int32_t>(h));
}

bool HasSize(const gfx::Bitmap* bitmap, int64_t w, int64_t h) {
  if (bitmap == nullptr) return false;
  const gfx::Size size = gfx::BitmapSize(bitmap);
  return size.cx == w && size.cy == h;
}

struct SpotSurfaces {
  gfx::Bitmap* backLine = nullptr;
  gfx::Bitmap* line = nullptr;
};

// Both spot surfaces for the layout, or neither: the curve types, an empty
// geometry and a failed allocation all give none.
SpotSurfaces MakeSpotSurfaces(gfx::Dc dc, const Layout& layout, const RenderProps& props) {
  if (!IsBarKey(LineTypeKey(props)) || !FitsSurface(layout.lineWidth, layout.usedHeight)) return {};
  const auto hu = static_cast<int32_t>(layout.usedHeight);
  const auto lw = static_cast<int32_t>(layout.lineWidth);
  SpotSurfaces s;
  s.backLine =
      CreateSpotSurface(dc, hu, lw, props.backLineLowColor, props.backLineMidColor, props.backLineHighColor, props);
  s.line = CreateSpotSurface(dc, hu, lw, props.lineLowColor, props.lineMidColor, props.lineHighColor, props);
  if (s.backLine == nullptr || s.line == nullptr) {
    gfx::DeleteBitmap(s.backLine);
    gfx::DeleteBitmap(s.line);
    return {};
  }
  return s;
}

gfx::Bitmap* MakeUnlitFrame(gfx::Dc dc, const Layout& layout, gfx::Bitmap* backLine, OLE_COLOR backColor);

// A memory context compatible with `reference` with `bitmap` selected for
// the length of one paint.
class MemoryContext {
 public:
  MemoryContext(gfx::Dc reference, gfx::Bitmap* bitmap) {
    if (bitmap == nullptr) return;
    dc_ = gfx::CreateCompatibleDc(reference);
    if (dc_ != nullptr) previous_ = gfx::SelectBitmap(dc_, bitmap);
  }
  ~MemoryContext() {
    if (dc_ == nullptr) return;
    gfx::SelectBitmap(dc_, previous_);
    gfx::DeleteDc(dc_);
  }
  MemoryContext(const MemoryContext&) = delete;
  MemoryContext& operator=(const MemoryContext&) = delete;

  gfx::Dc dc() const { return dc_; }

 private:
  gfx::Dc dc_ = nullptr;
  gfx::Bitmap* previous_ = nullptr;
};

// Deletes the bitmaps a paint made for itself.
struct Temporaries {
  gfx::Bitmap* bitmaps[3] = {};
  ~Temporaries() {
    for (gfx::Bitmap* b : bitmaps) gfx::DeleteBitmap(b);
  }
};

// At most one point per pixel column helps a smoothed arc: its points are
// Xs apart, so more samples than Xs + 1 draw nothing new. This keeps a
// huge LineInterval from asking for billions of points.
int32_t SplineSamples(const Layout& layout) {
  const double perArc = std::isfinite(layout.pointStep) ? std::ceil(static_cast<double>(layout.pointStep)) + 1.0 : 3.0;
  const int64_t cap = static_cast<int64_t>(std::clamp(perArc, 3.0, 65536.0));
  return static_cast<int32_t>(std::min(layout.lineStep, cap));
}

gfx::Bitmap* MakeUnlitFrame(gfx::Dc dc, const Layout& layout, gfx::Bitmap* backLine, OLE_COLOR backColor) {
  if (backLine == nullptr) return nullptr;
  gfx::Bitmap* frame = MakeBitmap(dc, layout.width, layout.height);
  const MemoryContext a(dc, frame);
  const MemoryContext b(dc, backLine);
  if (a.dc() == nullptr || b.dc() == nullptr) {
    gfx::DeleteBitmap(frame);
    return nullptr;
  }
  FillSolid(a.dc(), backColor, 0, 0, layout.width, layout.height);
  DrawUnlitColumns(a.dc(), b.dc(), layout, layout.lineCount);
  return frame;
}

}  // namespace

Renderer::Renderer() = default;

Renderer::~Renderer() {
  gfx::DeleteBitmap(backLineSurface_);
  gfx::DeleteBitmap(lineSurface_);
  gfx::DeleteBitmap(backBuffer_);
  gfx::DeleteBitmap(unlitFrame_);
}

void Renderer::RebuildSurfaces(gfx::Dc windowDc, const RECT& rect, const RECT& posRect, const RenderProps& props) {
  const Layout layout = ComputeLayout(int64_t{rect.right} - rect.left, int64_t{rect.bottom} - rect.top, props);
  // Painted outside the surface lock, so that a paint waits only for the swap.
  const SpotSurfaces spots = MakeSpotSurfaces(windowDc, layout, props);
  const int64_t w = int64_t{posRect.right} - posRect.left;
  const int64_t h = int64_t{posRect.bottom} - posRect.top;
  gfx::Bitmap* buffer = MakeBitmap(windowDc, w, h);
  // The unlit frame serves paints of the position rectangle's size, and only
  // when the spot surfaces fit that size too.
  const Layout frameLayout = ComputeLayout(w, h, props);
  const bool frameFits = SignatureOf(frameLayout, props) == SignatureOf(layout, props);
  gfx::Bitmap* unlit = frameFits ? MakeUnlitFrame(windowDc, frameLayout, spots.backLine, props.backColor) : nullptr;
  gfx::Bitmap* old[4];
  {
    platform::LockGuard guard(surfaceLock_);
    old[0] = std::exchange(backLineSurface_, spots.backLine);
    old[1] = std::exchange(lineSurface_, spots.line);
    old[2] = std::exchange(backBuffer_, buffer);
    old[3] = std::exchange(unlitFrame_, unlit);
    spotSignature_ = SignatureOf(layout, props);
    unlitSignature_ = FrameSignatureOf(frameLayout, props);
    paintedValid_ = false;  // a new back buffer shows nothing yet
  }
  for (gfx::Bitmap* b : old) gfx::DeleteBitmap(b);
}

Renderer::SurfaceSizes Renderer::KeptSurfaceSizes() {
  platform::LockGuard guard(surfaceLock_);
  return {gfx::BitmapSize(backLineSurface_), gfx::BitmapSize(lineSurface_), gfx::BitmapSize(backBuffer_)};
}

HRESULT Renderer::DrawControl(gfx::Dc dc, const RECT& rect, const RenderProps& props, CMyLineList& lines) {
  const int64_t w = int64_t{rect.right} - rect.left;
  const int64_t h = int64_t{rect.bottom} - rect.top;
  if (w <= 0 || h <= 0) return S_OK;
  const Layout layout = ComputeLayout(w, h, props);
  const uint32_t key = LineTypeKey(props);

  platform::LockGuard guard(surfaceLock_);
  Temporaries temporaries;
  gfx::Bitmap* buffer = backBuffer_;
  if (!HasSize(buffer, w, h)) buffer = temporaries.bitmaps[0] = MakeBitmap(dc, w, h);
  SpotSurfaces spots{backLineSurface_, lineSurface_};
  if (IsBarKey(key) && (spotSignature_ != SignatureOf(layout, props) || spots.backLine == nullptr)) {
    spots = MakeSpotSurfaces(dc, layout, props);
    temporaries.bitmaps[1] = spots.backLine;
    temporaries.bitmaps[2] = spots.line;
  }

  const MemoryContext frame(dc, buffer);
  if (frame.dc() == nullptr) {
    // Nothing to compose in: show at least the background, never stale or
    // undefined pixels.
    FillSolid(dc, props.backColor, rect.left, rect.top, w, h);
    return S_OK;
  }
  // The unlit frame fits when the kept spot surfaces are used and it was
  // made for this very layout; the frame already in the kept back buffer
  // serves when it was painted from them with the same properties.
  const bool keptBuffer = buffer == backBuffer_;
  const bool unlitFits = unlitFrame_ != nullptr && spots.backLine == backLineSurface_ &&
                         unlitSignature_ == FrameSignatureOf(layout, props);
  const PaintedSignature signature = unlitFits ? PaintedSignatureOf(layout, props) : PaintedSignature{};
  // What the back buffer holds when the lines are drawn into it.
  enum class Start { kPreviousFrame, kUnlitFrame, kBackground };
  Start start = Start::kBackground;
  if (unlitFits && keptBuffer && paintedValid_ && painted_ == signature) {
    start = Start::kPreviousFrame;
  } else if (unlitFits) {
    start = Start::kUnlitFrame;
  }
  if (keptBuffer) paintedValid_ = false;  // until this paint has recorded the frame it makes
  MemoryContext backLine(dc, start == Start::kUnlitFrame ? unlitFrame_ : spots.backLine);
  const MemoryContext line(dc, spots.line);
  if (start == Start::kUnlitFrame) {
    gfx::BitBlt(frame.dc(), 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), backLine.dc(), 0, 0);
    gfx::SelectBitmap(backLine.dc(), spots.backLine);
  } else if (start == Start::kBackground) {
    FillSolid(frame.dc(), props.backColor, 0, 0, w, h);
  }
  {
    platform::LockGuard lineGuard(lines.LineListLock());
    const int32_t count = lines.Count();
    const CurveSource curves{lines, count, props, static_cast<int32_t>(std::min<int64_t>(2 * (w + h) + 2, 1 << 30))};
    const int64_t half = layout.innerHeight / 2;
    const BarTarget bars{frame.dc(), backLine.dc(), line.dc()};
    const bool haveSpots = bars.backLine != nullptr && bars.line != nullptr;
    if (start != Start::kBackground && count != layout.lineCount) {
      // The unlit frame and the previous frame hold the columns of the
      // layout's lines; a list whose count changed since the snapshot is
      // drawn column by column.
      FillSolid(frame.dc(), props.backColor, 0, 0, w, h);
      start = Start::kBackground;
    }
    const auto drawBars = [&](bool middle) {
      if (!haveSpots) return;
      if (start == Start::kPreviousFrame && !DrawBarChanges(bars, layout, props, lines, middle, &paintedRows_)) {
        gfx::SelectBitmap(backLine.dc(), unlitFrame_);
        gfx::BitBlt(frame.dc(), 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), backLine.dc(), 0, 0);
        gfx::SelectBitmap(backLine.dc(), spots.backLine);
        start = Start::kUnlitFrame;
      }
      if (start != Start::kPreviousFrame) {
        const bool unlitDrawn = start == Start::kUnlitFrame;
        DrawBars(bars, layout, props, lines, count, middle, unlitDrawn,
                 unlitDrawn && keptBuffer ? &paintedRows_ : nullptr);
      }
      if (start != Start::kBackground && keptBuffer) {
        painted_ = signature;
        paintedValid_ = true;
      }
    };
    switch (key) {
      case 0:
      case 1:
      case 2:
      case 3:
        drawBars(false);
        break;
      case 4:
        DrawLineCurve(frame.dc(), curves, layout.x0, layout.y0 + layout.innerHeight, layout.pointStep,
                      -layout.innerHeight);
        break;
      case 5:
        if (layout.lineStep >= 3) {
          DrawSplineCurve(frame.dc(), curves, layout.x0, layout.y0 + layout.innerHeight, layout.pointStep,
                          -layout.innerHeight, SplineSamples(layout));
        } else {
          DrawLineCurve(frame.dc(), curves, layout.x0, layout.y0 + layout.innerHeight, layout.pointStep,
                        -layout.innerHeight);
        }
        break;
      case 6:
        DrawPolygonCurve(frame.dc(), curves, layout.x0, layout.y0 + layout.innerHeight, layout.pointStep,
                         -layout.innerHeight);
        break;
      case 8:
      case 9:
      case 10:
      case 11:
        drawBars(true);
        break;
      case 12:
      case 13:
      case 14:
        // The upper half first, then its mirror image below the centre line.
        for (const int64_t scale : {-half, half}) {
          const int64_t baseY = layout.y0 + half;
          if (key == 14) {
            DrawPolygonCurve(frame.dc(), curves, layout.x0, baseY, layout.pointStep, scale);
          } else if (key == 13 && layout.lineStep >= 3) {
            DrawSplineCurve(frame.dc(), curves, layout.x0, baseY, layout.pointStep, scale, SplineSamples(layout));
          } else {
            DrawLineCurve(frame.dc(), curves, layout.x0, baseY, layout.pointStep, scale);
          }
        }
        break;
      default:
        break;  // no lines: background and border only
    }
  }
  DrawBorder(frame.dc(), rect, props);
  gfx::BitBlt(dc, rect.left, rect.top, static_cast<int32_t>(w), static_cast<int32_t>(h), frame.dc(), 0, 0);
  return S_OK;
}

}  // namespace vumara::render
