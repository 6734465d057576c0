// The Windows hosting frame: the frame state machine (host::FrameCore, see
// platform/hosting.h) over a real child window and the host's OLE sites. The
// COM side (the OLE interfaces that reach these hooks) lives in
// apps/activex/com_object.cpp.
#pragma once

#include <atomic>

#include "platform/hosting.h"
#include "platform/thread.h"

namespace vumara::host {

class ControlFrame : public FrameCore {
 public:
  ControlFrame();
  ~ControlFrame() override;

  // The control's window as the graphics layer names it; null when none.
  gfx::Window* FrameWindow() const { return reinterpret_cast<gfx::Window*>(window_.load()); }
  HWND Window() const { return window_.load(); }

  // The host's client site. The COM object stores it as the host hands it
  // over; the frame holds one reference.
  void SetClientSite(IOleClientSite* site);
  IOleClientSite* ClientSite() const { return clientSite_; }

  // The control's window class (registered once per module).
  static const wchar_t* WindowClassName();
  // When the module is freed: a class outlives the DLL that registered it.
  static void UnregisterWindowClass();

 protected:
  // The object the host's frame and document windows are told is active on
  // UI activation (IOleInPlaceActiveObject); none by default.
  virtual IOleInPlaceActiveObject* ActiveObjectForHost() { return nullptr; }
  LRESULT DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The thread that owns the window (the one that activated the control);
  // 0 without a window.
  platform::ThreadId WindowThread() const { return windowThread_.load(std::memory_order_acquire); }

  // The native window and the site.
  HRESULT AcquireSite(InPlaceSite** site) override;
  void ReleaseSite() override;
  HRESULT CreateNativeWindow(const RECT& pos, const RECT& clip) override;
  void DestroyNativeWindow() override;
  void MoveNativeWindow(const RECT& pos) override;
  void DetachNativeWindow() override;
  LRESULT PaintNativeWindow(WPARAM wParam) override;
  // Posts the request to the control's own window: it runs when the
  // window's thread dispatches (in the host's loop, or in a dispatching
  // wait), and it goes with the window.
  bool QueueFitting() override;

 private:
  // The host's IOleInPlaceSite as the frame state machine calls it, with
  // the host's frame and document windows that GetWindowContext hands over:
  // they are told which object is active on UI activation and deactivation.
  class OleSite final : public InPlaceSite {
   public:
    explicit OleSite(ControlFrame& frame) : frame_(frame) {}
    ~OleSite() { Release(); }
    void Attach(IOleInPlaceSite* site);  // takes the reference
    void Release();
    IOleInPlaceSite* Site() const { return site_; }

    HRESULT CanInPlaceActivate() override { return site_->CanInPlaceActivate(); }
    HRESULT OnInPlaceActivate() override { return site_->OnInPlaceActivate(); }
    HRESULT GetWindowContext(RECT* pos, RECT* clip) override;
    HRESULT OnUIActivate() override;
    HRESULT OnUIDeactivate() override;
    HRESULT OnPosRectChange(const RECT& pos) override;
    HRESULT OnInPlaceDeactivate() override;

   private:
    void ReleaseHostWindows();

    ControlFrame& frame_;
    IOleInPlaceSite* site_ = nullptr;
    IOleInPlaceFrame* hostFrame_ = nullptr;        // from GetWindowContext; may be none
    IOleInPlaceUIWindow* hostDocument_ = nullptr;  // likewise
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  std::atomic<HWND> window_{nullptr};
  std::atomic<platform::ThreadId> windowThread_{0};
  std::atomic<bool> fittingQueued_{false};  // a request waits in the window's queue
  IOleClientSite* clientSite_ = nullptr;
  OleSite oleSite_{*this};
};

}  // namespace vumara::host
