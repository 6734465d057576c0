// The control's automation interface for builds without the Windows type
// library: the members of IVumara2 in the order of its table of operations,
// with the same names and parameter types as the header built from
// resources/vumara.idl, so the control class derives from either unchanged.
// It lives in the project's namespace (where the Windows header's global one
// is found as well): the static library then defines no type information
// outside it that could meet a program's own IVumara2.
#pragma once

#include "platform/portable/automation_types.h"

namespace vumara {

// Each member takes its place in the table from its position here, counted from 0: Repaint is 0,
// SendArray 1, SetFormatArray 2, get_BackColor 3 and so on to get_ArrayFrequency at 56. Inserting,
// removing or swapping a declaration moves the ones after it, and a caller compiled against the
// former order would then reach a different member. All are pure, so a class that leaves one out
// stays abstract and cannot be created.
class IVumara2 {
 public:
  virtual HRESULT STDMETHODCALLTYPE Repaint() = 0;
  // The array comes through two pointers, the automation form for an array passed by reference, so
  // an implementation has both the outer pointer and the array it leads to to consider before
  // reading samples.
  virtual HRESULT STDMETHODCALLTYPE SendArray(SAFEARRAY** InpArray) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFormatArray(FrequencyConstants Frequency, ChannelsConstants Channels) = 0;
  // From here properties come as pairs, the read before the write. The HRESULT carries only
  // success or failure, so a read hands its value back through pVal.
  virtual HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BorderStyle(BorderTypeConstants* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BorderStyle(BorderTypeConstants newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BorderColor(OLE_COLOR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BorderColor(OLE_COLOR newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LineLowColor(OLE_COLOR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LineLowColor(OLE_COLOR newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LineMidColor(OLE_COLOR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LineMidColor(OLE_COLOR newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LineHighColor(OLE_COLOR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LineHighColor(OLE_COLOR newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackLineLowColor(OLE_COLOR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackLineLowColor(OLE_COLOR newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackLineMidColor(OLE_COLOR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackLineMidColor(OLE_COLOR newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackLineHighColor(OLE_COLOR* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackLineHighColor(OLE_COLOR newVal) = 0;
  // LONG is signed, so a negative or zero number can reach these writes; the type rules out
  // neither.
  virtual HRESULT STDMETHODCALLTYPE get_TickDelayTime(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TickDelayTime(LONG newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TickReleaseTime(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TickReleaseTime(LONG newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SpotHeight(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SpotHeight(LONG newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SpotInterval(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SpotInterval(LONG newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LineCount(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LineCount(LONG newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MidPoint(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MidPoint(LONG newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HighPoint(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HighPoint(LONG newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LineInterval(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LineInterval(LONG newVal) = 0;
  // A C++ enumeration parameter does not limit a caller to the named values, so a write can
  // receive a number that matches none of them.
  virtual HRESULT STDMETHODCALLTYPE get_YPos(tagYPOS* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_YPos(tagYPOS newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_XPos(tagXPOS* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_XPos(tagXPOS newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BorderWidth(LONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BorderWidth(LONG newVal) = 0;
  // VARIANT_BOOL is a 16-bit integer whose true is -1, not 1, so a value should be compared with
  // VARIANT_FALSE rather than with 1.
  virtual HRESULT STDMETHODCALLTYPE get_AutoRepaint(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutoRepaint(VARIANT_BOOL newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShowTicks(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShowTicks(VARIANT_BOOL newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FFTWindowType(tagFFTWINDOWTYPE* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FFTWindowType(tagFFTWINDOWTYPE newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FFTViewType(tagFFTVIEWTYPE* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FFTViewType(tagFFTVIEWTYPE newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LineType(tagLINETYPE* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LineType(tagLINETYPE newVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AutoSize(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutoSize(VARIANT_BOOL newVal) = 0;
  // These last two have no write of their own; SetFormatArray is the member that takes values of
  // both their types, in one call.
  virtual HRESULT STDMETHODCALLTYPE get_ArrayChannels(ChannelsConstants* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ArrayFrequency(FrequencyConstants* pVal) = 0;

 protected:
  // Protected, so nobody can delete an object through this interface, and not virtual, so it adds
  // no entry to the table.
  ~IVumara2() = default;
};

}  // namespace vumara
