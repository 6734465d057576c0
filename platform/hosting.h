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
#pragma once

#include <cstdint>

#include "platform/automation.h"
#include "platform/graphics.h"

namespace vumara::host {

// Windows' MulDiv: a * b / c with a 64-bit intermediate, rounded to the
// nearest integer (halves away from zero); -1 when c is 0 or the result
// does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The screen's dots per inch, as GetDeviceCaps(LOGPIXELSX / LOGPIXELSY) on a
// screen device context reads them.
int32_t ScreenDpiX();
int32_t ScreenDpiY();

// The draw-info record of the frame's drawing entry.
struct DrawInfo {
  gfx::Dc dc;
  RECT bounds;
};

// Window messages the control handles.
constexpr UINT kWmMove = 0x0003;
constexpr UINT kWmSize = 0x0005;
constexpr UINT kWmSetFocus = 0x0007;
constexpr UINT kWmKillFocus = 0x0008;
constexpr UINT kWmPaint = 0x000F;
constexpr UINT kWmEraseBkgnd = 0x0014;
constexpr UINT kWmMouseActivate = 0x0021;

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
