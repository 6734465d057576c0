// The spot surfaces (one complete column of spot rows, painted once per change
// of geometry or colour), the colour operations the painters share, and the
// one-pixel border.
//
// Surfaces are bitmaps compatible with the given device context; the caller
// owns what these functions return (gfx::DeleteBitmap) and gets null when a
// surface cannot be made or has no pixels.
#pragma once

#include <cstdint>

#include "platform/graphics.h"
#include "render/layout.h"
#include "render/props.h"

namespace vumara::render {

// Surfaces larger than this are not made (256 MiB of 32-bit pixels, several
// times any screen): a host's absurd rectangle must not exhaust memory.
constexpr int64_t kMaxSurfacePixels = int64_t{1} << 26;

// The border's system colours: button shadow and button highlight.
constexpr OLE_COLOR kShadowColor = 0x80000010;
constexpr OLE_COLOR kHighlightColor = 0x80000014;

// An OLE colour as RGB; a value that names no colour is drawn black.
COLORREF TranslateColor(OLE_COLOR color);

// The colour k steps of n from c1 towards c2, per channel
// a + ((b - a) * k) / n truncated toward zero, low 8 bits kept. n = 0 (a
// colour range shorter than one spot pitch) gives c1: those spots are at the
// range's start.
COLORREF BlendColor(OLE_COLOR c1, OLE_COLOR c2, int32_t n, int32_t k);

// Fills the rectangle with corners (x, y) and (x + cx, y + cy), ordered
// first, so cx and cy may be negative; rows top .. bottom-1 and columns
// left .. right-1.
void FillSolid(gfx::Dc dc, OLE_COLOR color, int64_t x, int64_t y, int64_t cx, int64_t cy);

// Spot rows laid from the bottom edge upward in flat zone colours; the gaps,
// and everything above the top spot, in BackColor. The zone of a spot is
// decided by its bottom edge against MidPoint and HighPoint.
gfx::Bitmap* CreateZonedSurface(gfx::Dc dc, int32_t cy, int32_t cx, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                                const RenderProps& props);
// Only the rows `shown` of that cy-row column: a cx x shown.count surface
// whose row 0 is the column's row shown.first, the same pixels as those rows
// of the whole surface, at a cost that follows shown.count and not cy. The
// same for the other painters below.
gfx::Bitmap* CreateZonedSurface(gfx::Dc dc, int32_t cy, int32_t cx, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                                const RenderProps& props, const RowSpan& shown);

// As the zoned surface, with the colour running without a jump from low
// through mid (halfway between MidPoint and HighPoint) to high.
gfx::Bitmap* CreateGradientSurface(gfx::Dc dc, int32_t cy, int32_t cx, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                                   const RenderProps& props);
gfx::Bitmap* CreateGradientSurface(gfx::Dc dc, int32_t cy, int32_t cx, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                                   const RenderProps& props, const RowSpan& shown);

// A cx x cy surface with `half` on its top hh rows and, flipped, on its
// bottom hh rows (the flipped copy wins where they overlap); rows that
// neither copy reaches are BackColor. Takes ownership of `half` and deletes
// it; null when `half` is null or the surface cannot be made.
gfx::Bitmap* MirrorSurface(gfx::Dc dc, gfx::Bitmap* half, int32_t cy, int32_t hh, int32_t cx, OLE_COLOR backColor);

// The spot surface of the line-type key of `props`: zoned or graded, mirrored
// for pxMiddle; null for the curve types and every other key.
gfx::Bitmap* CreateSpotSurface(gfx::Dc dc, int32_t height, int32_t width, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                               const RenderProps& props);
gfx::Bitmap* CreateSpotSurface(gfx::Dc dc, int32_t height, int32_t width, OLE_COLOR low, OLE_COLOR mid, OLE_COLOR high,
                               const RenderProps& props, const RowSpan& shown);

// The BorderStyle border of a rectangle of rect's size, its top-left corner
// at (0, 0) of dc: single in BorderColor, lowered or raised in the system's
// shadow and highlight; none for bNone and every other value.
void DrawBorder(gfx::Dc dc, const RECT& rect, const RenderProps& props);

}  // namespace vumara::render
