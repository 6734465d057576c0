#include <algorithm>
#include <utility>

#include "render/render.h"

namespace vumara::render {
namespace {

// Frames of more pixels keep no unlit frame: their columns are wide, so
// composing them anew from the background costs little more than a copy of
// it, and a third frame's worth of memory would buy next to nothing.
constexpr int64_t kMaxUnlitFramePixels = int64_t{1} << 23;

Renderer::SpotSignature SignatureOf(const Layout& layout, const RenderProps& props) {
  Renderer::SpotSignature s;
  s.kind = LineTypeKey(props) & ~uint32_t{2};
  s.lineWidth = layout.lineWidth;
  s.usedHeight = layout.usedHeight;
  s.shownRows = layout.shownSpotRows;
  s.shownWidth = layout.shownLineWidth;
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

// Whether every column of the bars lies inside the one-pixel border ring,
// so that no copy onto a column reaches the border.
bool ColumnsInsideBorder(const Layout& layout) {
  if (layout.lineCount <= 0 || layout.lineWidth <= 0 || layout.usedHeight <= 0) return true;  // no copies at all
  if (layout.lineStep < 0 || layout.x0 < 1 || layout.y0 < 1) return false;
  if (layout.y0 + layout.usedHeight > layout.height - 1) return false;
  // Room right of the first column for the steps to the last one (divided,
  // as their product may exceed 64 bits).
  const int64_t room = layout.width - 1 - layout.x0 - layout.lineWidth;
  if (room < 0) return false;
  return layout.lineStep == 0 || layout.lineCount - 1 <= room / layout.lineStep;
}

bool FitsSurface(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSurfacePixels && h <= kMaxSurfacePixels && w * h <= kMaxSurfacePixels;
}

gfx::OwnedBitmap MakeBitmap(gfx::Dc dc, int64_t w, int64_t h) {
  if (!FitsSurface(w, h)) return nullptr;
  return gfx::OwnedBitmap(gfx::CreateCompatibleBitmap(dc, static_cast<int32_t>(w), static_cast<int32_t>(h)));
}

// The back buffer of a frame: the drawn part of the rectangle.
gfx::OwnedBitmap MakeFrame(gfx::Dc dc, const Layout& layout) {
  return MakeBitmap(dc, layout.shownWidth, layout.shownHeight);
}

bool HasSize(const gfx::Bitmap* bitmap, int64_t w, int64_t h) {
  if (bitmap == nullptr) return false;
  const gfx::Size size = gfx::BitmapSize(bitmap);
  return size.cx == w && size.cy == h;
}

struct SpotSurfaces {
  gfx::OwnedBitmap backLine;
  gfx::OwnedBitmap line;
};

// Both spot surfaces for the layout, or neither: the curve types, an empty
// geometry, nothing of it shown and a failed allocation all give none.
SpotSurfaces MakeSpotSurfaces(gfx::Dc dc, const Layout& layout, const RenderProps& props) {
  const RowSpan& rows = layout.shownSpotRows;
  if (!IsBarKey(LineTypeKey(props)) || !FitsSurface(layout.shownLineWidth, rows.count)) return {};
  const auto height = static_cast<int32_t>(layout.usedHeight);
  const auto width = static_cast<int32_t>(layout.shownLineWidth);
  SpotSurfaces s;
  s.backLine.reset(CreateSpotSurface(dc, height, width, props.backLineLowColor, props.backLineMidColor,
                                     props.backLineHighColor, props, rows));
  s.line.reset(
      CreateSpotSurface(dc, height, width, props.lineLowColor, props.lineMidColor, props.lineHighColor, props, rows));
  if (s.backLine == nullptr || s.line == nullptr) return {};
  return s;
}

// The spot surfaces' colours as drawn: a system colour may translate to
// another colour under the same value.
Renderer::SpotColors SpotColorsOf(const RenderProps& props) {
  const OLE_COLOR colors[7] = {props.backColor,        props.lineLowColor,     props.lineMidColor,
                               props.lineHighColor,    props.backLineLowColor, props.backLineMidColor,
                               props.backLineHighColor};
  Renderer::SpotColors translated;
  std::transform(std::begin(colors), std::end(colors), translated.begin(), TranslateColor);
  return translated;
}

// Whether a rebuild for this layout keeps an unlit frame beside the spot
// surfaces.
bool WantsUnlitFrame(const Layout& frameLayout, const RenderProps& props, bool frameFits) {
  return frameFits && IsBarKey(LineTypeKey(props)) && FitsSurface(frameLayout.shownWidth, frameLayout.shownHeight) &&
         frameLayout.shownWidth * frameLayout.shownHeight <= kMaxUnlitFramePixels;
}

// Composes the unlit frame into `frame` (a bitmap of the frame's size no
// paint can reach), or into a new one when it is null.
gfx::OwnedBitmap ComposeUnlit(gfx::Dc dc, gfx::OwnedBitmap frame, const Layout& layout, gfx::Bitmap* backLine,
                              OLE_COLOR backColor) {
  if (backLine == nullptr) return nullptr;
  if (frame == nullptr) frame = MakeFrame(dc, layout);
  const gfx::MemoryDc a(dc, frame.get());
  const gfx::MemoryDc b(dc, backLine);
  if (a.get() == nullptr || b.get() == nullptr) return nullptr;
  ComposeUnlitFrame(a.get(), b.get(), layout, backColor);
  return frame;
}

}  // namespace

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

void Renderer::RebuildSurfaces(gfx::Dc windowDc, const RECT& rect, const RECT& posRect, const RenderProps& props) {
  const Layout layout = ComputeLayout(int64_t{rect.right} - rect.left, int64_t{rect.bottom} - rect.top, props);
  const Layout frameLayout =
      ComputeLayout(int64_t{posRect.right} - posRect.left, int64_t{posRect.bottom} - posRect.top, props);
  const Built wanted{SignatureOf(layout, props), SpotColorsOf(props), FrameSignatureOf(frameLayout, props)};
  // The unlit frame serves paints of the position rectangle's size, and only
  // when the spot surfaces fit that size too.
  const bool wantsUnlit = WantsUnlitFrame(frameLayout, props, wanted.frame.spots == wanted.spots);

  // Only this thread replaces the surfaces, but paints use them meanwhile:
  // look at them under the lock.
  bool keepBuffer = false;
  gfx::OwnedBitmap oldUnlit;
  {
    platform::LockGuard guard(surfaceLock_);
    keepBuffer = FitsSurface(frameLayout.shownWidth, frameLayout.shownHeight)
                     ? HasSize(backBuffer_.get(), frameLayout.shownWidth, frameLayout.shownHeight)
                     : backBuffer_ == nullptr;
    // A control asks again for what it has on many paths (a put of a
    // geometry value under AutoSize fits the rectangle and resizes the
    // window, and each asks for a rebuild); surfaces made for the same
    // values and sizes would be the same pixels.
    if (keepBuffer && builtComplete_ && built_ == wanted) return;
    // The unlit frame's memory serves the new one when the frame keeps its
    // size: taken out here, no paint can reach it (paints meanwhile start
    // without it), so it is composed anew outside the lock, and pages
    // already touched are cheaper to write than fresh ones.
    if (wantsUnlit && HasSize(unlitFrame_.get(), frameLayout.shownWidth, frameLayout.shownHeight)) {
      oldUnlit = std::move(unlitFrame_);
    }
  }

  // Painted outside the surface lock, so that a paint waits only for the swap.
  SpotSurfaces spots = MakeSpotSurfaces(windowDc, layout, props);
  gfx::OwnedBitmap buffer = keepBuffer ? nullptr : MakeFrame(windowDc, frameLayout);
  gfx::OwnedBitmap unlit =
      wantsUnlit ? ComposeUnlit(windowDc, std::move(oldUnlit), frameLayout, spots.backLine.get(), props.backColor)
                 : nullptr;
  // Complete when every surface asked for was made: a failed allocation is
  // tried again by the next rebuild.
  const bool spotsWanted =
      IsBarKey(LineTypeKey(props)) && FitsSurface(layout.shownLineWidth, layout.shownSpotRows.count);
  const bool complete = (spots.backLine != nullptr || !spotsWanted) && (keepBuffer || buffer != nullptr) &&
                        (unlit != nullptr || !wantsUnlit);
  {
    platform::LockGuard guard(surfaceLock_);
    // The old surfaces go with the locals, after the lock.
    std::swap(backLineSurface_, spots.backLine);
    std::swap(lineSurface_, spots.line);
    if (!keepBuffer) std::swap(backBuffer_, buffer);
    std::swap(unlitFrame_, unlit);
    spotSignature_ = wanted.spots;
    unlitSignature_ = wanted.frame;
    built_ = wanted;
    builtComplete_ = complete;
    paintedValid_ = false;  // the back buffer shows nothing made from these surfaces yet
  }
}

Renderer::SurfaceSizes Renderer::KeptSurfaceSizes() {
  platform::LockGuard guard(surfaceLock_);
  return {gfx::BitmapSize(backLineSurface_.get()), gfx::BitmapSize(lineSurface_.get()),
          gfx::BitmapSize(backBuffer_.get())};
}

FrameStart Renderer::StartFor(const PaintedSignature& signature, bool keptBuffer, bool keptSpots) const {
  if (!IsBarKey(signature.key) || !keptSpots) return FrameStart::kBackground;
  // The frame in the kept back buffer serves when it was painted from the
  // kept spot surfaces with the same properties; the unlit frame when it was
  // made for this very layout.
  if (keptBuffer && paintedValid_ && painted_ == signature) return FrameStart::kPreviousFrame;
  if (unlitFrame_ != nullptr && unlitSignature_ == signature.frame) return FrameStart::kUnlitFrame;
  return FrameStart::kBackground;
}

HRESULT Renderer::DrawControl(gfx::Dc dc, const RECT& rect, const RenderProps& props, CMyLineList& lines) {
  const int64_t w = int64_t{rect.right} - rect.left;
  const int64_t h = int64_t{rect.bottom} - rect.top;
  if (w <= 0 || h <= 0) return S_OK;
  const Layout layout = ComputeLayout(w, h, props);

  platform::LockGuard guard(surfaceLock_);
  // Surfaces of another size or other properties than the kept ones are
  // made for this paint alone, so the picture is always the one a control of
  // this size and these properties shows.
  gfx::OwnedBitmap temporaryBuffer;
  gfx::Bitmap* buffer = backBuffer_.get();
  if (!HasSize(buffer, layout.shownWidth, layout.shownHeight)) {
    temporaryBuffer = MakeFrame(dc, layout);
    buffer = temporaryBuffer.get();
  }
  SpotSurfaces temporarySpots;
  gfx::Bitmap* backLine = backLineSurface_.get();
  gfx::Bitmap* line = lineSurface_.get();
  // Worked out once: a paint compares it with every kept surface's.
  const PaintedSignature signature = PaintedSignatureOf(layout, props);
  const bool keptSpots = backLine != nullptr && spotSignature_ == signature.frame.spots;
  if (IsBarKey(LineTypeKey(props)) && !keptSpots) {
    temporarySpots = MakeSpotSurfaces(dc, layout, props);
    backLine = temporarySpots.backLine.get();
    line = temporarySpots.line.get();
  }

  const gfx::MemoryDc frame(dc, buffer);
  if (frame.get() == nullptr) {
    // Nothing to compose in: show at least the background, never stale or
    // undefined pixels.
    FillSolid(dc, props.backColor, rect.left, rect.top, w, h);
    return S_OK;
  }
  const bool keptBuffer = buffer == backBuffer_.get();
  const FrameStart start = StartFor(signature, keptBuffer, keptSpots);
  const bool record = keptBuffer && keptSpots;
  if (keptBuffer) paintedValid_ = false;  // until this paint has recorded the frame it makes
  const gfx::MemoryDc backLineDc(dc, backLine);
  const gfx::MemoryDc lineDc(dc, line);
  const bool unlitFits = keptSpots && unlitFrame_ != nullptr && unlitSignature_ == signature.frame;
  gfx::Bitmap* unlit = start != FrameStart::kBackground && unlitFits ? unlitFrame_.get() : nullptr;
  const FrameTarget target{frame.get(), backLineDc.get(), lineDc.get(), unlit, dc};
  const Composed composed = ComposeFrame(target, layout, props, lines, start, record ? &paintedRows_ : nullptr);
  if (composed.recorded) {
    painted_ = signature;
    paintedValid_ = true;
  }
  // The previous frame has this very border (its signature holds the
  // border's style and colours), and copies within the columns leave it be.
  if (!composed.overPrevious || !ColumnsInsideBorder(layout)) DrawBorder(frame.get(), rect, props);
  gfx::BitBlt(dc, rect.left, rect.top, static_cast<int32_t>(layout.shownWidth),
              static_cast<int32_t>(layout.shownHeight), frame.get(), 0, 0);
  return S_OK;
}

}  // namespace vumara::render
