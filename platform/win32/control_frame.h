// The Windows hosting frame: the frame state of a windowed, in-place
// activatable control (extent, position rectangle, window, in-place site)
// and the hooks through which the frame hands work to the control. The COM
// side (the OLE interfaces that reach these hooks) lives in
// apps/activex/com_object.cpp. See platform/hosting.h.
#pragma once

#include <atomic>

#include "platform/hosting.h"
#include "platform/thread.h"

namespace vumara::host {

class ControlFrame : public FrameState {
 public:
  ControlFrame();
  virtual ~ControlFrame();
  ControlFrame(const ControlFrame&) = delete;
  ControlFrame& operator=(const ControlFrame&) = delete;

  // Hooks the control replaces; the frame's defaults are the Frame* calls.
  // ProcessWindowMessage's default is the frame's control map: WM_PAINT
  // through OnDraw; WM_SETFOCUS and WM_MOUSEACTIVATE UI-activate an in-place
  // active control and then leave the message to the default procedure;
  // reflected notifications go to DefWindowProcA under their own number.
  virtual HRESULT InPlaceActivate(LONG verb, const RECT* pos);
  virtual HRESULT STDMETHODCALLTYPE InPlaceDeactivate();
  virtual HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size);
  virtual HRESULT OnDraw(DrawInfo& info);
  virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // IOleInPlaceObject::SetObjectRects: stores the position rectangle and
  // moves and sizes the window to it.
  virtual HRESULT STDMETHODCALLTYPE SetObjectRects(const RECT* pos, const RECT* clip);

  // The control's window as the graphics layer names it; null when none.
  gfx::Window* FrameWindow() const { return reinterpret_cast<gfx::Window*>(window_.load()); }

  // The host's sites. The COM object stores them as the host hands them
  // over (SetClientSite, activation); the frame holds one reference each.
  void SetClientSite(IOleClientSite* site);
  IOleClientSite* ClientSite() const { return clientSite_; }
  IOleInPlaceSite* InPlaceSite() const { return inPlaceSite_; }

 protected:
  HRESULT FrameInPlaceActivate(LONG verb, const RECT* pos);
  HRESULT FrameInPlaceDeactivate();
  // IOleInPlaceObject::UIDeactivate: gives up UI activation, tells the
  // host's frame and site; the control stays in-place active.
  HRESULT FrameUIDeactivate();
  // The object the host's frame and document windows are told is active on
  // UI activation (IOleInPlaceActiveObject); none by default.
  virtual IOleInPlaceActiveObject* ActiveObjectForHost() { return nullptr; }
  LRESULT DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  bool HasInPlaceSite() const { return inPlaceSite_ != nullptr; }
  // IOleInPlaceSite::OnPosRectChange on the host's site; S_OK without one.
  HRESULT NotifyPosRectChange(const RECT& pos);
  // The thread that owns the window (the one that activated the control);
  // 0 without a window.
  platform::ThreadId WindowThread() const { return windowThread_.load(std::memory_order_acquire); }

  // The first step of the control's destruction: the window forgets its
  // frame, so a message that waits in the queue, or comes later, goes to the
  // system's default procedure; activation is refused from now on. The
  // window itself goes with the frame.
  void BeginTeardown();

 public:
  // The control's window class (registered once per module) and procedure.
  static const wchar_t* WindowClassName();
  // When the module is freed: a class outlives the DLL that registered it.
  static void UnregisterWindowClass();
  HWND Window() const { return window_.load(); }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void DestroyFrameWindow();
  void ReleaseHostWindows();

  std::atomic<HWND> window_{nullptr};
  std::atomic<platform::ThreadId> windowThread_{0};
  IOleClientSite* clientSite_ = nullptr;
  IOleInPlaceSite* inPlaceSite_ = nullptr;
  IOleInPlaceFrame* hostFrame_ = nullptr;        // from GetWindowContext, while in-place active
  IOleInPlaceUIWindow* hostDocument_ = nullptr;  // likewise; may be none
  bool uiActive_ = false;

 public:
  bool IsUIActive() const { return uiActive_; }
};

}  // namespace vumara::host
