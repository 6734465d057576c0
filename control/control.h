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

#include "control/interface.h"
#include "control/persistence.h"
#include "control/property_map.h"
#include "control/property_table.h"
#include "lines/line_list.h"
#include "lines/timer.h"
#include "platform/automation.h"
#include "platform/clock.h"
#include "platform/graphics.h"
#include "platform/hosting.h"
#include "render/render.h"

namespace vumara {

class CVumara2 : public IVumara2, public host::ControlFrame, public CTimer<CVumara2>, public CMyLineList {
 public:
  explicit CVumara2(platform::Clock& clock = platform::SystemClock());
  ~CVumara2() override;

  // IVumara2, in the order of its table of operations.
  HRESULT STDMETHODCALLTYPE Repaint() override;
  HRESULT STDMETHODCALLTYPE SendArray(SAFEARRAY** InpArray) override;
  HRESULT STDMETHODCALLTYPE SetFormatArray(FrequencyConstants Frequency, ChannelsConstants Channels) override;
  // The get and put of every property (control/property_table.h).
#define VUMARA_DECLARE_rw(Name, Type)                        \
  HRESULT STDMETHODCALLTYPE get_##Name(Type* pVal) override; \
  HRESULT STDMETHODCALLTYPE put_##Name(Type newVal) override;
#define VUMARA_DECLARE_ro(Name, Type) HRESULT STDMETHODCALLTYPE get_##Name(Type* pVal) override;
#define VUMARA_DECLARE(Name, Id, Type, Kind, Storage, FieldType, Default, Adjust, Steps, Access, ...) \
  VUMARA_DECLARE_##Access(Name, Type)
  VUMARA_PROPERTIES(VUMARA_DECLARE)
#undef VUMARA_DECLARE
#undef VUMARA_DECLARE_ro
#undef VUMARA_DECLARE_rw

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
  // rectangle already has its fitted size; otherwise it asks the window's
  // thread for the fitting: where the frame queues it (QueueFitting), it
  // draws at once at the present size; elsewhere it sends the fitting,
  // waits until that thread has dispatched it, then draws.
  HRESULT PaintNow();
  // The fitting of PaintNow on the window's thread; false when the control
  // is no longer active with a window.
  bool RunFitting();
  void RunQueuedFitting() override;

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
  // The size a window takes under AutoSize (SetExtent, OnSize and the
  // embedding API alike): SnapSize within the largest window, at least one
  // pixel a side.
  SIZEL SnappedSize(LONG width, LONG height) const;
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
  persist::PropertyPersistence& Persistence() { return m_persistence; }
  persist::PropertyDispatch& Properties() { return m_dispatch; }

 private:
  // LineCount has no field of its own: it is the line list's count, and a
  // store sets the count (a new control starts with the table's default).
  class LineCountField {
   public:
    using value_type = int32_t;
    LineCountField(CMyLineList& lines, int32_t count) : m_lines(lines) { m_lines.SetLineCount(count); }
    int32_t load() const { return m_lines.Count(); }
    void store(int32_t count) { m_lines.SetLineCount(count); }

   private:
    CMyLineList& m_lines;
  };

  // The steps of a put after its store, in the order of Step.
  void RunSteps(Step steps);

  // Own fields: one per property, named m_ and the property, with the
  // defaults of a new control.
#define VUMARA_FIELD_own(Name, FieldType, Default) std::atomic<FieldType> m_##Name{static_cast<FieldType>(Default)};
#define VUMARA_FIELD_lineList(Name, FieldType, Default) LineCountField m_##Name{*this, Default};
#define VUMARA_FIELD(Name, Id, Type, Kind, Storage, FieldType, Default, ...) \
  VUMARA_FIELD_##Storage(Name, FieldType, Default)
  VUMARA_PROPERTIES(VUMARA_FIELD)
#undef VUMARA_FIELD
#undef VUMARA_FIELD_lineList
#undef VUMARA_FIELD_own

  render::Renderer m_renderer;

  // The gets and puts of this control by dispid (control/property_map.cpp).
  class PropertyDispatchImpl final : public persist::PropertyDispatch {
   public:
    explicit PropertyDispatchImpl(CVumara2& control) : m_control(control) {}
    HRESULT GetProperty(persist::DispId dispid, persist::Variant* value) override;
    HRESULT PutProperty(persist::DispId dispid, const persist::Variant& value) override;
    void BeginLoad() override { m_control.HoldPaints(); }
    void EndLoad() override { m_control.ReleasePaints(); }

   private:
    CVumara2& m_control;
  };

  // Sizing helpers (control/sizing.cpp): whether sizes snap (a bar line type
  // under AutoSize), and the extent at the screen's dots per inch.
  bool SnapsToLines() const;
  SIZEL ExtentInPixels() const;
  // The pixel size a paint or a move gives the window for `extent`: the
  // extent's, snapped as a resize of the window would snap it.
  SIZEL FittedPixels(const SIZEL& extent) const;

  // While held, the repaints that property puts ask for wait, and one is
  // made at the last release if any was asked for: a record's load (which
  // holds them) writes some 26 properties, and one frame of the result is
  // what a host sees of it. Other paints (Repaint, blocks, the repaint
  // worker) are not held. On the control's thread only.
  void HoldPaints() { ++paintHolds_; }
  void ReleasePaints();
  int paintHolds_ = 0;
  bool paintHeld_ = false;

  PropertyDispatchImpl m_dispatch{*this};
  persist::PropertyPersistence m_persistence{m_dispatch, m_sizeExtent};
};

}  // namespace vumara
