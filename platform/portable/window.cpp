/*
 * Keeps a window's rectangle and pixel surface in step and reports changes to its procedure
 * through a shared Route. The rectangle may be far larger than the surface, whose sides are
 * clamped separately. Construction sends nothing; SendCreationMessages reports the first geometry,
 * and SetRect later runs ApplyRect on the window's thread.
 */
#include "platform/portable/window.h"

#include <algorithm>

#include "platform/portable/raster.h"

namespace vumara::host {
namespace {

std::atomic<int> liveWindows{0};

// Subtracts in 64 bits because the full LONG range overflows 32: INT32_MIN to INT32_MAX gives
// 4294967295, cut to 2147483647. Reversed edges, such as 10 to 4, give 0.
int32_t Extent(LONG from, LONG to) {
  const int64_t extent = static_cast<int64_t>(to) - from;
  return static_cast<int32_t>(std::clamp<int64_t>(extent, 0, INT32_MAX));
}

int32_t SurfaceSide(int32_t side) { return std::clamp(side, 0, OffscreenWindow::kMaxSurfaceSide); }

// The far edge of an extent from `from`, kept within 32 bits.
LONG FarEdge(LONG from, int32_t extent) {
  return static_cast<LONG>(std::clamp<int64_t>(static_cast<int64_t>(from) + extent, INT32_MIN, INT32_MAX));
}

}  // namespace

OffscreenWindow::OffscreenWindow(const RECT& rect, Procedure procedure)
    : thread_(platform::CurrentThreadId()),
      route_(std::make_shared<Route>(Route{std::move(procedure), true})),
      rect_(rect) {
  // A reversed rectangle collapses onto its left or top edge: left 10 and right 4 store right as
  // 10.
  rect_.right = FarEdge(rect.left, Extent(rect.left, rect.right));
  rect_.bottom = FarEdge(rect.top, Extent(rect.top, rect.bottom));
  surface_ = gfx::CreateWindowSurface(SurfaceSide(Extent(rect_.left, rect_.right)),
                                      SurfaceSide(Extent(rect_.top, rect_.bottom)));
  liveWindows.fetch_add(1);
}

OffscreenWindow::~OffscreenWindow() {
  // Detaching comes first, so a message still queued with its own reference to the route finds it
  // closed.
  Detach();
  gfx::DestroyWindowSurface(surface_);
  liveWindows.fetch_sub(1);
}

RECT OffscreenWindow::ClientRect() const {
  return RECT{0, 0, Extent(rect_.left, rect_.right), Extent(rect_.top, rect_.bottom)};
}

void OffscreenWindow::Detach() { route_->attached = false; }

LRESULT OffscreenWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  // This 0 is the answer when the route is detached. Capturing it by reference works because
  // SendToThread returns only after the work has run.
  LRESULT result = 0;
  // The route travels with the message; the window may be gone when it runs.
  platform::SendToThread(thread_, [&result, route = route_, message, wParam, lParam] {
    if (route->attached) result = route->procedure(message, wParam, lParam);
  });
  return result;
}

void OffscreenWindow::SendCreationMessages() {
  const RECT client = ClientRect();
  Send(kWmSize, 0, MakeLParam(client.right, client.bottom));
  // Reads rect_ afresh, so a move made while WM_SIZE was handled is reported here.
  Send(kWmMove, 0, MakeLParam(rect_.left, rect_.top));
}

void OffscreenWindow::SetRect(const RECT& rect) {
  platform::SendToThread(thread_, [&] { ApplyRect(rect); });
}

void OffscreenWindow::ApplyRect(const RECT& rect) {
  const int32_t width = Extent(rect.left, rect.right);
  const int32_t height = Extent(rect.top, rect.bottom);
  const RECT old = rect_;
  const bool moved = rect.left != old.left || rect.top != old.top;
  // Compares extents, not edges: shifting a 100 wide window from 0 to 10 counts as moved, not
  // sized.
  const bool sized = width != Extent(old.left, old.right) || height != Extent(old.top, old.bottom);
  // Stored before any message goes out, so a procedure that asks for the rectangle sees the new
  // one.
  rect_ = RECT{rect.left, rect.top, FarEdge(rect.left, width), FarEdge(rect.top, height)};
  if (sized) gfx::ResizeWindowSurface(surface_, SurfaceSide(width), SurfaceSide(height));
  // The procedure may move the window again; each message reports the
  // geometry it was sent for, as on Windows.
  const std::shared_ptr<Route> route = route_;
  if (moved && route->attached) route->procedure(kWmMove, 0, MakeLParam(rect.left, rect.top));
  // Tested again because the WM_MOVE handler may have detached or destroyed the window; the local
  // route keeps the procedure alive, and no member is touched from here on.
  if (sized && route->attached) route->procedure(kWmSize, 0, MakeLParam(width, height));
}

int OffscreenWindow::LiveCount() { return liveWindows.load(); }

}  // namespace vumara::host
