// The portable hosting frame over an off-screen window. See platform/hosting.h
// for what the control relies on; this header adds the host's side: a host
// (a test, or the vumara tool rendering video frames) attaches its in-place
// site, activates the control with a verb, delivers window messages, reads
// the window's pixels and closes the control.
//
//   ControlFrame control;                  // a CVumara2
//   control.SetClientSite(&site);
//   control.DoVerb(kVerbInPlaceActivate);  // window at site's rectangle
//   control.SendWindowMessage(kWmPaint, 0, 0);
//   gfx::ReadWindowPixels(control.FrameWindow(), pixels);
//   control.Close();
//
// Threads: the thread that activates the control owns its window; every
// frame operation is called there (the control's thread). Messages sent from
// another thread run on the window's thread when it dispatches
// (platform::DispatchMessages, or any dispatching wait such as a timer's
// Stop or ManualClock::Advance). No reference is counted: the host keeps its
// site alive while the control holds it.
//
// The state machine is host::FrameCore (platform/hosting.h); this class adds
// the off-screen window and the host's side.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/hosting.h"
#include "platform/thread.h"

namespace vumara::host {

class OffscreenWindow;

class ControlFrame : public FrameCore {
 public:
  ControlFrame();
  // Destroys a window that still exists, without sending it messages and
  // without calling the site (the host may be tearing down as well).
  ~ControlFrame() override;

  // The window's pixel surface for GetDc and ReadWindowPixels; null while
  // the control has no window. Safe from any thread.
  gfx::Window* FrameWindow() const { return surface_.load(std::memory_order_acquire); }

  // --- The host's side. ---

  // IOleObject::SetClientSite: the site a later DoVerb activates with. Null
  // detaches it (an in-place site already held stays until deactivation).
  void SetClientSite(InPlaceSite* site);

  // IOleObject::DoVerb. The show (-1), in-place (-5), UI-activate (-4) and
  // primary (0) verbs reach InPlaceActivate, -4 only while the control is not
  // UI-active yet (then S_OK at once); other verbs give E_NOTIMPL. The site
  // is `activeSite`, or the client site when that is null; the position
  // comes from the site's GetWindowContext, and `pos` is handed on to
  // InPlaceActivate unchanged.
  HRESULT DoVerb(LONG verb, InPlaceSite* activeSite = nullptr, const RECT* pos = nullptr);

  // IOleObject::Close: deactivates through InPlaceDeactivate (the control's
  // replacement), which lets the in-place site go. S_OK.
  HRESULT Close();

  // IViewObject::Draw: the drawing entry with the host's context and bounds.
  // DV_E_DVASPECT for an aspect other than DVASPECT_CONTENT, E_INVALIDARG for
  // a null context or bounds; otherwise OnDraw's result.
  HRESULT Draw(DWORD aspect, gfx::Dc dc, const RECT* bounds);

  // SendMessage to the control's window: the message map's (or the default
  // procedure's) result, after it ran on the window's thread. 0 and nothing
  // delivered while there is no window. WM_PAINT's wParam may carry a device
  // context to paint into, as on Windows.
  LRESULT SendWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // The window's rectangle in the container (all zero without a window).
  RECT WindowRect() const;

  // Test seam: called with every message that reaches the default procedure.
  void SetDefaultProcObserverForTesting(std::function<void(UINT, WPARAM, LPARAM)> observer);

  // Windows that exist in the process (each control has at most one).
  static int LiveWindowCountForTesting();

 protected:
  LRESULT DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  platform::ThreadId WindowThread() const { return windowThread_.load(std::memory_order_acquire); }

  // The native window and the site.
  HRESULT AcquireSite(InPlaceSite** site) override;
  void ReleaseSite() override;
  HRESULT CreateNativeWindow(const RECT& pos, const RECT& clip) override;
  void DestroyNativeWindow() override;
  void MoveNativeWindow(const RECT& pos) override;
  void DetachNativeWindow() override;
  LRESULT PaintNativeWindow(WPARAM wParam) override;

 private:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  std::unique_ptr<OffscreenWindow> window_;  // the control's thread only
  std::atomic<gfx::Window*> surface_{nullptr};
  std::atomic<platform::ThreadId> windowThread_{0};
  InPlaceSite* clientSite_ = nullptr;
  InPlaceSite* verbSite_ = nullptr;  // the site the pending activation negotiates with
  std::function<void(UINT, WPARAM, LPARAM)> defaultProcObserver_;
};

}  // namespace vumara::host
