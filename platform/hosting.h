// The hosting frame: the state and the operations of an in-place-activatable,
// windowed control that the control class builds on, and the hooks through
// which the frame hands work to the control (its replacements of in-place
// activation and deactivation, of IOleObject::SetExtent, of the drawing entry
// and of the window message map).
//
// One state machine, host::FrameCore (platform/control_frame.cpp), holds
// everything that is the same on every platform: the frame state, in-place
// and UI activation with their error handling, deactivation, the extent,
// the control map of the window's messages and teardown. It works over two
// small interfaces: the host's site (host::InPlaceSite) and the native window
// (FrameCore's protected hooks). Each platform's host::ControlFrame derives
// from it and supplies only those: platform/win32 a real child window and an
// adapter over IOleInPlaceSite (the COM interfaces that reach the frame are in
// apps/activex); platform/portable an off-screen window that holds pixels,
// driven by a host or a test through the frame's public operations.
//
// What the control relies on, on both builds:
//
//   Hooks the control replaces (virtual; the defaults are the Frame*
//   operations, or the control map for the message map):
//     InPlaceActivate(verb, pos), InPlaceDeactivate(), SetExtent(aspect,
//     size), OnDraw(info) (WM_PAINT with the window's context and client
//     rectangle, host drawing with the host's context and bounds),
//     ProcessWindowMessage(...) (a control chains to the frame's map first),
//     SetObjectRects(pos, clip).
//
//   Frame operations for the control (protected): FrameInPlaceActivate,
//   FrameInPlaceDeactivate, FrameUIDeactivate, FrameSetExtent,
//   DefaultWindowProc, HasInPlaceSite, NotifyPosRectChange, WindowThread
//   (the thread the window belongs to: work that touches frame state or the
//   host's site from another thread is sent there), QueueFitting (where the
//   platform can, that work is posted instead, and the worker goes on),
//   KeepAlive (held by every entry point that can reach the host, which may
//   let go of the control meanwhile), BeginTeardown, and the published
//   geometry a worker may read.
//
//   Frame state (protected; the control's thread writes it):
//     m_sizeExtent     the extent, HIMETRIC; 5080 x 5080 at creation.
//     m_sizeNatural    the natural extent, 5080 x 5080; never changed.
//     m_rcPos          the position rectangle, container pixels.
//     m_bInPlaceActive in-place active (atomic: the repaint worker reads it).
//     m_bWindowOnly    always activate with a window of our own.
//
//   Public: FrameWindow() the window (null when none), GetExtent,
//   SetContentExtent, the activation states, and on the portable build the
//   host-side operations of platform/portable/control_frame.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/automation.h"
#include "platform/graphics.h"

namespace vumara::host {

// Windows' MulDiv: a * b / c with a 64-bit intermediate, rounded to the
// nearest integer (halves away from zero); -1 when c is 0 or the result
// does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The screen's dots per inch, as GetDeviceCaps(LOGPIXELSX / LOGPIXELSY) on a
// screen device context reads them. 96 unless a test set other values.
int32_t ScreenDpiX();
int32_t ScreenDpiY();

// Makes ScreenDpiX/Y report other values (for tests of other screens). A value
// that is not positive restores 96. The portable build honours it; a real
// screen's values are what they are.
void SetScreenDpiForTesting(int32_t x, int32_t y);

constexpr int32_t kHimetricPerInch = 2540;

// HIMETRIC (0.01 mm) and pixels at the screen's dots per inch: widths at
// ScreenDpiX, heights at ScreenDpiY, each rounded by MulDiv. A null argument
// gives E_POINTER and writes nothing.
inline HRESULT HimetricToPixels(const SIZEL* himetric, SIZEL* pixels) {
  if (himetric == nullptr || pixels == nullptr) return E_POINTER;
  *pixels =
      SIZEL{MulDiv(ScreenDpiX(), himetric->cx, kHimetricPerInch), MulDiv(ScreenDpiY(), himetric->cy, kHimetricPerInch)};
  return S_OK;
}

inline HRESULT PixelsToHimetric(const SIZEL* pixels, SIZEL* himetric) {
  if (himetric == nullptr || pixels == nullptr) return E_POINTER;
  *himetric =
      SIZEL{MulDiv(kHimetricPerInch, pixels->cx, ScreenDpiX()), MulDiv(kHimetricPerInch, pixels->cy, ScreenDpiY())};
  return S_OK;
}

// The draw-info record of the frame's drawing entry.
struct DrawInfo {
  gfx::Dc dc;
  RECT bounds;
};

// The host's in-place site as the frame state machine calls it
// (IOleInPlaceSite, reduced to what the frame needs): the portable build's
// hosts implement it; the Windows frame adapts the host's IOleInPlaceSite to
// it. The host keeps it alive while the control holds it: from activation
// until deactivation (or until the control is destroyed).
class InPlaceSite {
 public:
  // S_OK allows activation; anything else refuses it.
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  // The control's position and clip rectangles, in the container's pixels.
  virtual HRESULT GetWindowContext(RECT* pos, RECT* clip) = 0;
  virtual HRESULT OnUIActivate() { return S_OK; }
  virtual HRESULT OnUIDeactivate() { return S_OK; }
  // The control asks for a new position rectangle; the host usually answers
  // with SetObjectRects.
  virtual HRESULT OnPosRectChange(const RECT& pos) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;

 protected:
  ~InPlaceSite() = default;
};

// Window messages the control handles.
constexpr UINT kWmMove = 0x0003;
constexpr UINT kWmSize = 0x0005;
constexpr UINT kWmSetFocus = 0x0007;
constexpr UINT kWmKillFocus = 0x0008;
constexpr UINT kWmPaint = 0x000F;
constexpr UINT kWmEraseBkgnd = 0x0014;
constexpr UINT kWmMouseActivate = 0x0021;

// Messages a parent reflects back to its child control, at kOcmBase plus the
// message number.
constexpr UINT kOcmBase = 0x2000;
constexpr UINT kWmDrawItem = 0x002B;
constexpr UINT kWmMeasureItem = 0x002C;
constexpr UINT kWmDeleteItem = 0x002D;
constexpr UINT kWmVKeyToItem = 0x002E;
constexpr UINT kWmCharToItem = 0x002F;
constexpr UINT kWmCompareItem = 0x0039;
constexpr UINT kWmNotify = 0x004E;
constexpr UINT kWmCommand = 0x0111;
constexpr UINT kWmHScroll = 0x0114;
constexpr UINT kWmVScroll = 0x0115;
constexpr UINT kWmCtlColorMsgBox = 0x0132;
constexpr UINT kWmCtlColorStatic = 0x0138;
constexpr UINT kWmParentNotify = 0x0210;

// WM_MOUSEACTIVATE's answer: activate, and pass the mouse message on.
constexpr LRESULT kMaActivate = 1;

// The 16-bit halves of a WM_SIZE / WM_MOVE lParam, as signed values.
inline int32_t LowWordSigned(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>(l & 0xFFFF)); }
inline int32_t HighWordSigned(LPARAM l) { return static_cast<int16_t>(static_cast<uint16_t>((l >> 16) & 0xFFFF)); }
inline LPARAM MakeLParam(int32_t low, int32_t high) {
  return static_cast<LPARAM>((static_cast<uint32_t>(high) & 0xFFFFu) << 16 | (static_cast<uint32_t>(low) & 0xFFFFu));
}

// Whether `message` is a notification a parent reflected back to its child
// control (kOcmBase plus WM_COMMAND, WM_NOTIFY, WM_PARENTNOTIFY, the item
// messages, the scroll messages or a WM_CTLCOLOR* message). The frame's
// control map hands it to the default procedure under its own number.
bool IsReflectedNotification(UINT message);

// The frame state machine, the same on every platform: the extent, the
// position rectangle and the activation states, in-place and UI activation
// and deactivation with the host's site, the control map of the window's
// messages, the geometry the repaint worker may read, and teardown. It works
// over the small site interface above and over the native window that each
// platform's ControlFrame supplies through the protected hooks at the end.
class FrameCore {
 public:
  // Hooks the control replaces; the defaults are the Frame* operations.
  virtual HRESULT InPlaceActivate(LONG verb, const RECT* pos);
  virtual HRESULT STDMETHODCALLTYPE InPlaceDeactivate();
  virtual HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size);
  virtual HRESULT OnDraw(DrawInfo& info);
  // The window's message map, true when handled with the result in
  // `result`. The default is the control map: WM_PAINT through OnDraw;
  // WM_SETFOCUS and WM_MOUSEACTIVATE UI-activate an in-place active control
  // (through InPlaceActivate) and leave the message to the default
  // procedure; reflected notifications go to the default procedure under
  // their own number.
  virtual bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // IOleInPlaceObject::SetObjectRects: stores the position rectangle and
  // moves and sizes the window to it (the WM_MOVE and WM_SIZE this causes
  // have run when it returns). E_POINTER for a null position; the clip
  // rectangle is not used.
  virtual HRESULT STDMETHODCALLTYPE SetObjectRects(const RECT* pos, const RECT* clip);

  HRESULT GetExtent(DWORD aspect, SIZEL* size) const;

  // IQuickActivate::SetContentExtent: the frame's own extent setting, past
  // the control's SetExtent (no snapping, no rebuild). E_POINTER for null.
  HRESULT SetContentExtent(const SIZEL* size) { return FrameSetExtent(DVASPECT_CONTENT, size); }

  bool IsInPlaceActive() const { return m_bInPlaceActive.load(); }
  bool IsUIActive() const { return uiActive_; }
  RECT PositionRect() const { return m_rcPos; }

  // True from the first step of the control's destruction on.
  bool IsTearingDown() const { return tearingDown_.load(std::memory_order_acquire); }

 protected:
  FrameCore();
  virtual ~FrameCore() = default;
  FrameCore(const FrameCore&) = delete;
  FrameCore& operator=(const FrameCore&) = delete;

  // Negotiates with the in-place site (CanInPlaceActivate, then
  // OnInPlaceActivate, then GetWindowContext), stores the site's position
  // rectangle, sets in-place active and creates the window there; then
  // UI-activates for the UI verbs. Every refusal or failure on the way is
  // returned (a refusal that is no failure as E_FAIL), and whatever the
  // negotiation had done is undone: the site is told it is deactivated once
  // it was told it is active, and it is not held. E_UNEXPECTED without a
  // site, and from the first step of teardown on.
  HRESULT FrameInPlaceActivate(LONG verb, const RECT* pos);
  // UI-deactivates, clears in-place active, destroys the window, tells the
  // site and lets it go. S_OK (also when not active).
  HRESULT FrameInPlaceDeactivate();
  // IOleInPlaceObject::UIDeactivate: gives up UI activation and tells the
  // site; the control stays in-place active.
  HRESULT FrameUIDeactivate();
  // DV_E_DVASPECT for an aspect other than DVASPECT_CONTENT, else stores the
  // extent. E_POINTER for null.
  HRESULT FrameSetExtent(DWORD aspect, const SIZEL* size);

  // Held for the length of a call that can reach the host: a host may let
  // go of the control inside any notification, and the object must outlive
  // the call that raised it. Entry points of the control's thread (the
  // window's messages, the interface's calls) take one first thing, so the
  // last release runs when the outermost of them returns, with nothing of
  // the object left to run. The COM object counts it as a reference; where
  // nothing counts references it does nothing.
  class KeepAlive {
   public:
    explicit KeepAlive(FrameCore& frame) : frame_(frame) { frame_.HoldObject(); }
    ~KeepAlive() { frame_.ReleaseObject(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

   private:
    FrameCore& frame_;
  };
  virtual void HoldObject() {}
  virtual void ReleaseObject() {}

  // Asks the window's thread to call RunQueuedFitting when it next
  // dispatches, and returns at once; a request made while one waits joins
  // it, and none runs once the window is gone. False where the platform
  // queues nothing: the caller then sends the work and waits for it.
  virtual bool QueueFitting() { return false; }
  // What a queued request runs on the window's thread.
  virtual void RunQueuedFitting() {}

  bool HasInPlaceSite() const { return site_ != nullptr; }
  // IOleInPlaceSite::OnPosRectChange on the host's site; S_OK without one.
  HRESULT NotifyPosRectChange(const RECT& pos);

  // The first step of the control's destruction: the window routes nothing
  // more to the message map (a message that waits for it, or comes later,
  // reaches the system's default or nothing), and activation is refused.
  // The window itself stays until the frame goes, so a worker still drawing
  // into it draws into a live window.
  void BeginTeardown();

  // The sizes of the position rectangle and of the extent, as the control's
  // thread last stored them, for a worker that must not read the frame state
  // itself. The frame publishes on every write it makes; the control calls
  // PublishGeometry after writing the fields itself.
  void PublishGeometry();
  void PublishedGeometry(SIZEL* position, SIZEL* extent) const;

  // The window's default procedure.
  virtual LRESULT DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  // --- The native window and the site, as each platform supplies them.

  // The site an activation negotiates with, held until ReleaseSite; S_OK
  // with the site, or the failure that ends the activation.
  virtual HRESULT AcquireSite(InPlaceSite** site) = 0;
  // Lets the site go (after it was told it is deactivated, or at once when
  // the negotiation failed).
  virtual void ReleaseSite() = 0;
  // Creates the window at `pos` on the calling thread; WM_SIZE and WM_MOVE
  // have reached the message map when it returns.
  virtual HRESULT CreateNativeWindow(const RECT& pos, const RECT& clip) = 0;
  // Destroys the window, if any, without routing its last messages to the
  // message map.
  virtual void DestroyNativeWindow() = 0;
  // Moves and sizes the window, if any; its WM_MOVE and WM_SIZE have run
  // when this returns.
  virtual void MoveNativeWindow(const RECT& pos) = 0;
  // From now on the window routes nothing to the message map.
  virtual void DetachNativeWindow() = 0;
  // WM_PAINT: calls OnDraw with the window's context (or the one wParam
  // brings) and its client rectangle.
  virtual LRESULT PaintNativeWindow(WPARAM wParam) = 0;

  // Frame state.
  SIZEL m_sizeExtent{};
  SIZEL m_sizeNatural{};
  RECT m_rcPos{};
  std::atomic<bool> m_bInPlaceActive{false};
  bool m_bWindowOnly = false;

 private:
  void UiActivateFromWindow();

  InPlaceSite* site_ = nullptr;  // held from activation to deactivation
  bool uiActive_ = false;
  std::atomic<uint64_t> publishedPosition_{0};
  std::atomic<uint64_t> publishedExtent_{0};
  std::atomic<bool> tearingDown_{false};
};

// Verbs of IOleObject::DoVerb.
constexpr LONG kVerbPrimary = 0;
constexpr LONG kVerbShow = -1;
constexpr LONG kVerbUiActivate = -4;
constexpr LONG kVerbInPlaceActivate = -5;

}  // namespace vumara::host

#if defined(_WIN32)
#include "platform/win32/control_frame.h"
#else
#include "platform/portable/control_frame.h"
#endif
