// Extent, AutoSize snapping, moves and resizes.
//
// The control keeps its window at its extent's pixel size: every repaint
// (FitRectToExtent from PaintNow) and every move brings the position
// rectangle back to that size. Under AutoSize, and only for the bar line
// types, sizes snap to whole lines and spot rows (SnapSize), and a snapped
// size is kept within the largest window and holds at least one pixel a
// side, whatever the geometry asks for (SnappedSize: the one rule for every
// size that snaps).
#include <algorithm>

#include "control/control.h"
#include "render/layout.h"
#include "render/line_types.h"

namespace vumara {
namespace {

// Rectangle arithmetic on host-given coordinates, kept within 32 bits.
LONG Clamp32(int64_t value) { return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }
int64_t Width(const RECT& r) { return static_cast<int64_t>(r.right) - r.left; }
int64_t Height(const RECT& r) { return static_cast<int64_t>(r.bottom) - r.top; }

// The most pixels a snapped side may have: no window is larger than the
// largest frame drawn (whatever the spot and line sizes ask for), and its
// HIMETRIC size must fit in 32 bits (MulDiv answers -1 beyond, which would
// turn a huge snapped size into a tiny one).
LONG MaxSnappedPixels(int32_t dpi) {
  return static_cast<LONG>(std::min<int64_t>(INT32_MAX / host::kHimetricPerInch * int64_t{dpi}, render::kMaxFrameSide));
}

}  // namespace

bool CVumara2::SnapsToLines() const { return render::TakesBarLayout(m_LineType.load()) && m_AutoSize.load() != 0; }

SIZEL CVumara2::ExtentInPixels() const {
  SIZEL pixels{};
  host::HimetricToPixels(&m_sizeExtent, &pixels);
  return pixels;
}

SIZEL CVumara2::FittedPixels(const SIZEL& extent) const {
  // Under AutoSize the window takes the snapped size even where the extent
  // is not snapped (the host set it past SetExtent, through quick
  // activation): fitted to the extent itself, every paint would resize the
  // window, which OnSize snaps and the host follows, for ever. A snapped
  // extent is its own snapped size, so there nothing changes.
  SIZEL pixels{};
  host::HimetricToPixels(&extent, &pixels);
  return SnapsToLines() ? SnappedSize(pixels.cx, pixels.cy) : pixels;
}

HRESULT CVumara2::SetExtent(DWORD aspect, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (SnapsToLines()) {
    SIZEL pixels{};
    host::HimetricToPixels(size, &pixels);
    SIZEL snapped = SnappedSize(pixels.cx, pixels.cy);
    host::PixelsToHimetric(&snapped, size);
  }
  // Before the aspect test: a call for another aspect still snaps the
  // caller's size and rebuilds, then fails.
  if (HasInPlaceSite() && m_bInPlaceActive.load()) RebuildSurfaces();
  return FrameSetExtent(aspect, size);
}

SIZEL CVumara2::SnapSize(LONG width, LONG height) const {
  // 64-bit intermediates: the inputs come from hosts and records unchecked,
  // and the 32-bit products could overflow.
  const int64_t n = std::max<int64_t>(Count(), 1);
  const int64_t lineGap = m_LineInterval.load();
  const int64_t margin = m_BorderWidth.load();
  const int64_t spot = m_SpotHeight.load();
  const int64_t spotGap = m_SpotInterval.load();

  int64_t step = (int64_t{width} - 2 - 2 * margin + lineGap) / n;
  if (step <= lineGap + 1) step = lineGap + 1;  // every line at least one pixel wide
  const int64_t snappedWidth = step * n + 2 * margin + 2 - lineGap;

  // With neither a spot height nor a gap there are no rows to fit: the
  // height stays as it is rather than collapsing to the border.
  int64_t snappedHeight = int64_t{height};
  const int64_t pitch = spot + spotGap;
  if (pitch > 0) {
    int64_t rows = (int64_t{height} - 2 - 2 * margin + spotGap) / pitch;
    if (m_XPos.load() != pyBottom) rows = (rows / 2) * 2 + 1;  // odd, so a middle row exists
    if (rows <= 5) rows = 5;
    snappedHeight = pitch * rows + 2 * margin + 2 - spotGap;
  }
  return SIZEL{Clamp32(snappedWidth), Clamp32(snappedHeight)};
}

SIZEL CVumara2::SnappedSize(LONG width, LONG height) const {
  // Snap within the bound rather than cut the snapped size down to it: a
  // size cut to the bound is no snapped size, and it would snap again to
  // another one each time the record that holds it is loaded. Only where
  // even the smallest snapped size is beyond the bound is it cut. A margin
  // below zero can leave the arithmetic no pixels, or fewer: such a side
  // is one pixel (SnapSize grows with the size it is given, so one pixel
  // snaps to one pixel again).
  const LONG maxX = MaxSnappedPixels(host::ScreenDpiX());
  const LONG maxY = MaxSnappedPixels(host::ScreenDpiY());
  const SIZEL snapped = SnapSize(std::clamp<LONG>(width, -maxX, maxX), std::clamp<LONG>(height, -maxY, maxY));
  return SIZEL{std::clamp<LONG>(snapped.cx, 1, maxX), std::clamp<LONG>(snapped.cy, 1, maxY)};
}

void CVumara2::ApplyExtent() {
  const SIZEL before = ExtentInPixels();
  if (SetExtent(DVASPECT_CONTENT, &m_sizeExtent) != S_OK) return;
  // The size before the snapping: the next paint's FitRectToExtent brings
  // the rectangle to the snapped size.
  RECT rect{m_rcPos.left, m_rcPos.top, Clamp32(static_cast<int64_t>(m_rcPos.left) + before.cx),
            Clamp32(static_cast<int64_t>(m_rcPos.top) + before.cy)};
  SetObjectRects(&rect, &rect);
  if (HasInPlaceSite() && m_bInPlaceActive.load()) NotifyPosRectChange(rect);
}

HRESULT CVumara2::FitRectToExtent(RECT* rect) {
  if (rect == nullptr) return E_POINTER;
  const SIZEL pixels = FittedPixels(m_sizeExtent);
  if (Height(*rect) == pixels.cy && Width(*rect) == pixels.cx) return S_FALSE;
  rect->right = Clamp32(static_cast<int64_t>(rect->left) + pixels.cx);
  rect->bottom = Clamp32(static_cast<int64_t>(rect->top) + pixels.cy);
  SetObjectRects(rect, rect);
  if (HasInPlaceSite() && m_bInPlaceActive.load()) NotifyPosRectChange(*rect);
  RebuildSurfaces(*rect);
  return S_OK;
}

LRESULT CVumara2::OnMove(UINT message, WPARAM wParam, LPARAM lParam) {
  const LONG x = host::LowWordSigned(lParam);
  const LONG y = host::HighWordSigned(lParam);
  RECT rect{x, y, x, y};
  FitRectToExtent(&rect);
  DefaultWindowProc(message, wParam, lParam);
  return 0;
}

LRESULT CVumara2::OnSize(UINT message, WPARAM wParam, LPARAM lParam) {
  LONG width = host::LowWordSigned(lParam);
  LONG height = host::HighWordSigned(lParam);
  if (SnapsToLines()) {
    const SIZEL snapped = SnappedSize(width, height);
    width = snapped.cx;
    height = snapped.cy;
  }
  const RECT rect{m_rcPos.left, m_rcPos.top, Clamp32(static_cast<int64_t>(m_rcPos.left) + width),
                  Clamp32(static_cast<int64_t>(m_rcPos.top) + height)};
  // Curve types take no part in the snapping and ask the host for nothing;
  // their surfaces still follow the size.
  if (render::TakesBarLayout(m_LineType.load()) && HasInPlaceSite() && m_bInPlaceActive.load()) {
    NotifyPosRectChange(rect);
  }
  RebuildSurfaces(rect);
  DefaultWindowProc(message, wParam, lParam);
  return 0;
}

}  // namespace vumara
