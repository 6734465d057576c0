// The portable frame's off-screen window: a child window of the host at a
// rectangle in the container's pixels, with a pixel surface of its size, a
// window procedure, and the thread it belongs to (the thread that created
// it). Messages reach the procedure on that thread only: from another thread
// they are sent there (platform::SendToThread) and run when it dispatches, as
// a message sent across threads waits for its window's thread on Windows.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/automation.h"
#include "platform/graphics.h"
#include "platform/hosting.h"
#include "platform/thread.h"

namespace vumara::host {

class OffscreenWindow {
 public:
  using Procedure = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

  // A surface side is kept within this many pixels, whatever size the window
  // is given: the window itself may be any size (its messages report it), but
  // no rectangle from a host or a record may make us allocate gigabytes.
  static constexpr int32_t kMaxSurfaceSide = 8192;

  // Creates the window at `rect` on the calling thread. No message is sent
  // yet (see SendCreationMessages).
  OffscreenWindow(const RECT& rect, Procedure procedure);
  ~OffscreenWindow();
  OffscreenWindow(const OffscreenWindow&) = delete;
  OffscreenWindow& operator=(const OffscreenWindow&) = delete;

  gfx::Window* Surface() const { return surface_; }
  platform::ThreadId Thread() const { return thread_; }

  // The window's rectangle in the container; its client rectangle is
  // (0, 0, width, height). Window thread only.
  RECT Rect() const { return rect_; }
  RECT ClientRect() const;

  // SendMessage: runs the procedure with the message on the window's thread
  // and returns its result.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);

  // What creating a window sends once it exists: WM_SIZE, then WM_MOVE.
  void SendCreationMessages();

  // SetWindowPos: moves and sizes the window to `rect` (a negative extent
  // counts as 0); a move sends WM_MOVE and a size change WM_SIZE, in that
  // order, and both have run when this returns. From any thread.
  void SetRect(const RECT& rect);

  // From now on the procedure is not called again: messages that wait for
  // the window's thread, and later ones, get 0. Window thread only.
  void Detach();

  // Live windows of the process, so tests can see that none is left behind.
  static int LiveCount();

 private:
  void ApplyRect(const RECT& rect);

  // The procedure as messages in flight reach it: a message sent from
  // another thread may run after the window is gone, and then finds none.
  struct Route {
    Procedure procedure;
    bool attached = true;  // window thread only
  };

  const platform::ThreadId thread_;
  std::shared_ptr<Route> route_;
  gfx::Window* surface_ = nullptr;
  RECT rect_{};
};

}  // namespace vumara::host
