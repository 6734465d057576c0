// The portable hosting frame. See platform/hosting.h.
#pragma once

#include <atomic>

#include "platform/hosting.h"

namespace vumara::host {

class ControlFrame {
 public:
  ControlFrame();
  virtual ~ControlFrame();
  ControlFrame(const ControlFrame&) = delete;
  ControlFrame& operator=(const ControlFrame&) = delete;

  // Hooks the control replaces; the frame's defaults are the Frame* calls.
  virtual HRESULT InPlaceActivate(LONG verb, const RECT* pos);
  virtual HRESULT STDMETHODCALLTYPE InPlaceDeactivate();
  virtual HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size);
  virtual HRESULT OnDraw(DrawInfo& info);
  virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // IOleInPlaceObject::SetObjectRects: stores the position rectangle and
  // moves and sizes the window to it.
  virtual HRESULT STDMETHODCALLTYPE SetObjectRects(const RECT* pos, const RECT* clip);

  HRESULT GetExtent(DWORD aspect, SIZEL* size) const;

 protected:
  HRESULT FrameInPlaceActivate(LONG verb, const RECT* pos);
  HRESULT FrameInPlaceDeactivate();
  HRESULT FrameSetExtent(DWORD aspect, const SIZEL* size);
  LRESULT DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  gfx::Window* FrameWindow() const { return window_.load(); }
  bool HasInPlaceSite() const;
  // IOleInPlaceSite::OnPosRectChange on the host's site.
  HRESULT NotifyPosRectChange(const RECT& pos);

  // Frame state.
  SIZEL m_sizeExtent{};
  SIZEL m_sizeNatural{};
  RECT m_rcPos{};
  std::atomic<bool> m_bInPlaceActive{false};
  bool m_bWindowOnly = false;

 private:
  std::atomic<gfx::Window*> window_{nullptr};
};

}  // namespace vumara::host
