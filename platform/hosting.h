// The hosting frame: the state and the operations of an in-place-activatable,
// windowed control that the control class builds on, and the hooks through
// which the frame hands work to the control (its replacements of in-place
// activation and deactivation, of IOleObject::SetExtent, of the drawing entry
// and of the window message map).
//
// The Windows build implements the frame as the COM object's OLE interfaces
// (platform/win32); every other build implements it over an off-screen window
// that holds pixels (platform/portable), driven by a host or a test through
// the frame's public operations.
//
// What the control relies on, on both builds (host::ControlFrame):
//
//   Hooks the control replaces (virtual; the frame's defaults are the Frame*
//   operations, or the frame's own handling for the message map):
//     InPlaceActivate(verb, pos)   in-place activation for the verbs below.
//     InPlaceDeactivate()          IOleInPlaceObject::InPlaceDeactivate; also
//                                  the way Close deactivates.
//     SetExtent(aspect, size)      IOleObject::SetExtent.
//     OnDraw(info)                 the drawing entry: WM_PAINT (window context,
//                                  client rectangle) and host drawing
//                                  (IViewObject::Draw: host context, bounds).
//     ProcessWindowMessage(...)    the window's message map; true when
//                                  handled, with the result in `result`. The
//                                  frame's own version is its control map
//                                  (WM_PAINT through OnDraw, WM_SETFOCUS,
//                                  WM_KILLFOCUS, WM_MOUSEACTIVATE); a control
//                                  chains to it by calling
//                                  ControlFrame::ProcessWindowMessage first.
//     SetObjectRects(pos, clip)    IOleInPlaceObject::SetObjectRects: stores
//                                  the position rectangle and moves and sizes
//                                  the window to it; the WM_MOVE and WM_SIZE
//                                  this causes have run on the window's thread
//                                  when it returns.
//
//   Frame operations for the control (protected):
//     FrameInPlaceActivate(verb, pos)  negotiates with the in-place site,
//                                      creates the window at the site's
//                                      position rectangle (WM_SIZE and WM_MOVE
//                                      reach the message map), stores the
//                                      rectangle and sets in-place active;
//                                      UI-activates for the UI verbs.
//     FrameInPlaceDeactivate()         destroys the window, clears in-place
//                                      active, tells the site.
//     FrameSetExtent(aspect, size)     DV_E_DVASPECT for an aspect other than
//                                      DVASPECT_CONTENT, else stores the
//                                      extent; the natural extent stays.
//     DefaultWindowProc(msg, w, l)     the window's previous (default)
//                                      procedure.
//     HasInPlaceSite()                 whether an in-place site is held.
//     NotifyPosRectChange(pos)         IOleInPlaceSite::OnPosRectChange; S_OK
//                                      without a site.
//     WindowThread()                   the thread the window belongs to (the
//                                      thread that activated the control), 0
//                                      without a window. Work that touches
//                                      frame state or the host's site from
//                                      another thread is sent there.
//
//   Frame state (protected; the control's thread writes it):
//     m_sizeExtent     the extent, HIMETRIC; 5080 x 5080 at creation.
//     m_sizeNatural    the natural extent, 5080 x 5080; never changed.
//     m_rcPos          the position rectangle, container pixels.
//     m_bInPlaceActive in-place active (atomic: the repaint worker reads it).
//     m_bWindowOnly    always activate with a window of our own.
//
//   Public: FrameWindow() the window (null when none), GetExtent, and on the
//   portable build the host-side operations of platform/portable/control_frame.h.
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

// The host's in-place site (IOleInPlaceSite, reduced to what the frame calls).
// The host keeps it alive while the control holds it: from activation until
// Close (or until the control is destroyed).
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

// The part of the frame that is the same on every platform: the extent, the
// position rectangle and the activation flags, the extent operations, the
// geometry the repaint worker may read, and the teardown state. Each
// platform's ControlFrame derives from it and adds the window and the site.
class FrameState {
 public:
  HRESULT GetExtent(DWORD aspect, SIZEL* size) const;

  // IQuickActivate::SetContentExtent: the frame's own extent setting, past
  // the control's SetExtent (no snapping, no rebuild). E_POINTER for null.
  HRESULT SetContentExtent(const SIZEL* size) { return FrameSetExtent(DVASPECT_CONTENT, size); }

  // True from the first step of the control's destruction on.
  bool IsTearingDown() const { return tearingDown_.load(std::memory_order_acquire); }

 protected:
  FrameState();
  ~FrameState() = default;
  FrameState(const FrameState&) = delete;
  FrameState& operator=(const FrameState&) = delete;

  // DV_E_DVASPECT for an aspect other than DVASPECT_CONTENT, else stores the
  // extent. E_POINTER for null.
  HRESULT FrameSetExtent(DWORD aspect, const SIZEL* size);

  // The sizes of the position rectangle and of the extent, as the control's
  // thread last stored them, for a worker that must not read the frame state
  // itself. The frame publishes on every write it makes; the control calls
  // PublishGeometry after writing the fields itself.
  void PublishGeometry();
  void PublishedGeometry(SIZEL* position, SIZEL* extent) const;

  // The first step of teardown: from here on the window routes nothing to
  // the control and activation is refused. For the platform frame's
  // BeginTeardown, which also detaches its window.
  void MarkTearingDown() { tearingDown_.store(true, std::memory_order_release); }

  // Frame state.
  SIZEL m_sizeExtent{};
  SIZEL m_sizeNatural{};
  RECT m_rcPos{};
  std::atomic<bool> m_bInPlaceActive{false};
  bool m_bWindowOnly = false;

 private:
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
