// CVumara2, the audio-spectrum control: its automation interface and
// property set, its life in the host (activation, window messages, sizing),
// the sample intake, and the persisted property record. It owns the line
// list (a base, with the tick timer), the repaint timer (a base) and the
// renderer with its surfaces.
//
// Threads: every interface call, window message and persistence call comes
// on the control's thread; the repaint worker runs OnTimer (and so PaintNow);
// the tick worker runs the line list's tick pass. Property fields are single
// 32-bit atomics, written on the control's thread and read by drawing
// without a lock.
//
// Lock order: the renderer's surface lock first, the line-list lock last.
// No thread waits for a worker while it holds either.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/persistence.h"
#include "control/property_map.h"
#include "lines/line_list.h"
#include "lines/timer.h"
#include "platform/automation.h"
#include "platform/clock.h"
#include "platform/graphics.h"
#include "platform/hosting.h"
#include "render/render.h"

namespace vumara {

class CVumara2 : public IVumara2,
                 public host::ControlFrame,
                 public CTimer<CVumara2>,
                 public CMyLineList {
 public:
  explicit CVumara2(platform::Clock& clock = platform::SystemClock());
  ~CVumara2() override;

  // IVumara2, in the order of its table of operations.
  HRESULT STDMETHODCALLTYPE Repaint() override;
  HRESULT STDMETHODCALLTYPE SendArray(SAFEARRAY** InpArray) override;
  HRESULT STDMETHODCALLTYPE SetFormatArray(FrequencyConstants Frequency, ChannelsConstants Channels) override;
  HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR newVal) override;
  HRESULT STDMETHODCALLTYPE get_BorderStyle(BorderTypeConstants* pVal) override;
  HRESULT STDMETHODCALLTYPE put_BorderStyle(BorderTypeConstants newVal) override;
  HRESULT STDMETHODCALLTYPE get_BorderColor(OLE_COLOR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_BorderColor(OLE_COLOR newVal) override;
  HRESULT STDMETHODCALLTYPE get_LineLowColor(OLE_COLOR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_LineLowColor(OLE_COLOR newVal) override;
  HRESULT STDMETHODCALLTYPE get_LineMidColor(OLE_COLOR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_LineMidColor(OLE_COLOR newVal) override;
  HRESULT STDMETHODCALLTYPE get_LineHighColor(OLE_COLOR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_LineHighColor(OLE_COLOR newVal) override;
  HRESULT STDMETHODCALLTYPE get_BackLineLowColor(OLE_COLOR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_BackLineLowColor(OLE_COLOR newVal) override;
  HRESULT STDMETHODCALLTYPE get_BackLineMidColor(OLE_COLOR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_BackLineMidColor(OLE_COLOR newVal) override;
  HRESULT STDMETHODCALLTYPE get_BackLineHighColor(OLE_COLOR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_BackLineHighColor(OLE_COLOR newVal) override;
  HRESULT STDMETHODCALLTYPE get_TickDelayTime(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_TickDelayTime(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_TickReleaseTime(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_TickReleaseTime(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_SpotHeight(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SpotHeight(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_SpotInterval(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SpotInterval(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_LineCount(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_LineCount(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_MidPoint(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_MidPoint(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_HighPoint(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_HighPoint(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_LineInterval(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_LineInterval(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_YPos(tagYPOS* pVal) override;
  HRESULT STDMETHODCALLTYPE put_YPos(tagYPOS newVal) override;
  HRESULT STDMETHODCALLTYPE get_XPos(tagXPOS* pVal) override;
  HRESULT STDMETHODCALLTYPE put_XPos(tagXPOS newVal) override;
  HRESULT STDMETHODCALLTYPE get_BorderWidth(LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE put_BorderWidth(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_AutoRepaint(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_AutoRepaint(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_ShowTicks(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ShowTicks(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_FFTWindowType(tagFFTWINDOWTYPE* pVal) override;
  HRESULT STDMETHODCALLTYPE put_FFTWindowType(tagFFTWINDOWTYPE newVal) override;
  HRESULT STDMETHODCALLTYPE get_FFTViewType(tagFFTVIEWTYPE* pVal) override;
  HRESULT STDMETHODCALLTYPE put_FFTViewType(tagFFTVIEWTYPE newVal) override;
  HRESULT STDMETHODCALLTYPE get_LineType(tagLINETYPE* pVal) override;
  HRESULT STDMETHODCALLTYPE put_LineType(tagLINETYPE newVal) override;
  HRESULT STDMETHODCALLTYPE get_AutoSize(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_AutoSize(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_ArrayChannels(ChannelsConstants* pVal) override;
  HRESULT STDMETHODCALLTYPE get_ArrayFrequency(FrequencyConstants* pVal) override;

  // The first step of destruction, and the only one that may dispatch: cuts
  // the window off from the message map, then stops both workers. The COM
  // object calls it before its own members go; the destructor calls it
  // again (a second call does nothing).
  void Teardown();

  // The repaint timer's call: PaintNow, then S_OK.
  virtual HRESULT OnTimer();

  // The synchronous repaint of the whole control into its own window; S_FALSE
  // without drawing unless in-place active with a window. Called on another
  // thread (the repaint worker), it draws at once when the position
  // rectangle already has the extent's size; otherwise it sends the fitting
  // to the window's thread, waits until that thread has dispatched it, then
  // draws.
  HRESULT PaintNow();

  // Replacements of the frame's operations.
  HRESULT InPlaceActivate(LONG verb, const RECT* pos) override;
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT OnDraw(host::DrawInfo& info) override;
  bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  // Sizing.
  void ApplyExtent();
  HRESULT FitRectToExtent(RECT* rect);
  SIZEL SnapSize(LONG width, LONG height) const;
  LRESULT OnMove(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnEraseBkgnd(UINT message, WPARAM wParam, LPARAM lParam);

  // Surfaces and drawing.
  void RebuildSurfaces();
  void RebuildSurfaces(RECT rect);
  HRESULT DrawControl(gfx::Dc dc, const RECT* rect);
  render::RenderProps SnapshotRenderProps() const;

  CTimer<CVumara2>& RepaintTimer() { return *this; }
  CMyLineList& Lines() { return *this; }

  // IPersistStreamInit / IPersistStorage over the property map, and the
  // control's properties by dispid as the record reaches them.
  persist::PropertyPersistence& Persistence() { return persistence_; }
  persist::PropertyDispatch& Properties() { return dispatch_; }

 private:
  // Own fields, in declaration order, with the defaults of a new control.
  std::atomic<int32_t> m_BorderStyle{bNone};
  std::atomic<uint32_t> m_BackColor{0x00000000};
  std::atomic<uint32_t> m_BorderColor{0x00000000};
  std::atomic<uint32_t> m_LineLowColor{0x0000FF00};
  std::atomic<uint32_t> m_LineMidColor{0x0000FFFF};
  std::atomic<uint32_t> m_LineHighColor{0x000000FF};
  std::atomic<uint32_t> m_BackLineLowColor{0x00005500};
  std::atomic<uint32_t> m_BackLineMidColor{0x00005555};
  std::atomic<uint32_t> m_BackLineHighColor{0x00000055};
  std::atomic<uint32_t> m_TickDelayTime{200};
  std::atomic<uint32_t> m_TickReleaseTime{20};
  std::atomic<int32_t> m_SpotHeight{2};
  std::atomic<int32_t> m_SpotInterval{1};
  std::atomic<int32_t> m_MidPoint{60};
  std::atomic<int32_t> m_HighPoint{80};
  std::atomic<int32_t> m_LineInterval{1};
  std::atomic<int32_t> m_YPos{pxLeft};
  std::atomic<int32_t> m_XPos{pyBottom};
  std::atomic<int32_t> m_ArrayChannels{STEREO};
  std::atomic<int32_t> m_ArrayFrequency{FQ_44_KHZ};
  std::atomic<int32_t> m_BorderWidth{0};
  std::atomic<int32_t> m_LineType{ltStandart};
  std::atomic<int32_t> m_FFTWindowType{fftWindowHanning};
  std::atomic<int32_t> m_AutoRepaint{1};
  std::atomic<int32_t> m_ShowTicks{1};
  std::atomic<int32_t> m_FFTViewType{fftViewLineal};
  std::atomic<int32_t> m_AutoSize{0};

  render::Renderer renderer_;

  // The gets and puts of this control by dispid (control/property_map.cpp).
  class PropertyDispatchImpl final : public persist::PropertyDispatch {
   public:
    explicit PropertyDispatchImpl(CVumara2& control) : control_(control) {}
    HRESULT GetProperty(persist::DispId dispid, persist::Variant* value) override;
    HRESULT PutProperty(persist::DispId dispid, const persist::Variant& value) override;

   private:
    CVumara2& control_;
  };

  // Sizing helpers (control/sizing.cpp): whether sizes snap (a bar line type
  // under AutoSize), and the extent at the screen's dots per inch.
  bool SnapsToLines() const;
  SIZEL ExtentInPixels() const;

  PropertyDispatchImpl dispatch_{*this};
  persist::PropertyPersistence persistence_{dispatch_, m_sizeExtent};
};

}  // namespace vumara
