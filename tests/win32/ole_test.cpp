// The control inside a container: a parent window and a site that records
// what the control asks of it. In-place activation creates the control's
// child window at the site's rectangle; deactivation and Close take it
// away; the view, control and quick-activation interfaces answer as a
// container expects.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/win32/container.h"

namespace vumara::test {
namespace {

TEST_F(Container, InPlaceActivationMakesTheChildWindowAndCloseTakesItAway) {
  DWORD misc = 0;
  EXPECT_EQ(object_->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
  EXPECT_EQ(misc, 131473u);
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  Ref<IOleClientSite> back;
  ASSERT_EQ(object_->GetClientSite(back.Out()), S_OK);
  EXPECT_EQ(back.get(), static_cast<IOleClientSite*>(site_.get()));
  back.Reset();
  SIZEL extent{};
  EXPECT_EQ(object_->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 5080);
  EXPECT_EQ(object_->GetExtent(DVASPECT_ICON, &extent), DV_E_DVASPECT);

  EXPECT_EQ(ControlWindow(), nullptr);
  ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
  const std::vector<std::string> order = {"CanInPlaceActivate", "OnInPlaceActivate", "GetWindowContext"};
  ASSERT_GE(site_->calls.size(), order.size());
  EXPECT_EQ(std::vector<std::string>(site_->calls.begin(), site_->calls.begin() + 3), order);
  EXPECT_FALSE(site_->Called("OnUIActivate")) << "in-place activation is not UI activation";

  HWND window = ControlWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetParent(window), parent_);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & 0xFFFF0000u, 0x56000000u);
  const UINT classStyle = static_cast<UINT>(GetClassLongW(window, GCL_STYLE));
  EXPECT_EQ(classStyle & (CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS),
            static_cast<UINT>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, site_->rect.left);
  EXPECT_EQ(r.top, site_->rect.top);
  EXPECT_EQ(r.right - r.left, site_->rect.right - site_->rect.left);

  // The host moves the control.
  Ref<IOleInPlaceObject> inPlace;
  ASSERT_EQ(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()), S_OK);
  RECT moved{50, 60, 50 + 192, 60 + 192};
  EXPECT_EQ(inPlace->SetObjectRects(&moved, &moved), S_OK);
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(inPlace->SetObjectRects(nullptr, &moved), E_POINTER);

  // UI activation, then back.
  EXPECT_EQ(object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site_.get(), 0, parent_, nullptr), S_OK);
  EXPECT_TRUE(site_->Called("OnUIActivate"));
  EXPECT_EQ(inPlace->UIDeactivate(), S_OK);
  EXPECT_TRUE(site_->Called("OnUIDeactivate"));

  EXPECT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_TRUE(site_->Called("OnInPlaceDeactivate"));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(ControlWindow(), nullptr);
  EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

TEST_F(Container, RefusedActivationAndUnknownVerbs) {
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  site_->refuse = true;
  EXPECT_TRUE(FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, nullptr)));
  EXPECT_EQ(ControlWindow(), nullptr);
  EXPECT_FALSE(site_->Called("OnInPlaceActivate"));
  EXPECT_EQ(object_->DoVerb(7, nullptr, site_.get(), 0, parent_, nullptr), OLEOBJ_S_INVALIDVERB);
  EXPECT_EQ(object_->DoVerb(OLEIVERB_OPEN, nullptr, site_.get(), 0, parent_, nullptr), E_NOTIMPL);
  EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);

  // Without a client site nothing can activate.
  EXPECT_TRUE(FAILED(object_->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, 0, parent_, nullptr)));
}

TEST_F(Container, AFailedNegotiationIsReturnedAndUndone) {
  // The same frame state machine as every build: the site's failure comes
  // back to the caller, a site told it is active is told it is not, and the
  // control holds neither the site nor a window.
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  site_->windowContext = E_UNEXPECTED;
  EXPECT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, nullptr), E_UNEXPECTED);
  EXPECT_EQ(ControlWindow(), nullptr);
  EXPECT_EQ(site_->calls, (std::vector<std::string>{"CanInPlaceActivate", "OnInPlaceActivate", "GetWindowContext",
                                                    "OnInPlaceDeactivate"}));
  site_->windowContext = S_OK;
  site_->Clear();
  EXPECT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, nullptr), S_OK);
  EXPECT_NE(ControlWindow(), nullptr);
  EXPECT_TRUE(site_->Called("CanInPlaceActivate")) << "the next verb negotiates afresh";
  EXPECT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

TEST_F(Container, DestroyedWhileActiveLeavesNothingBehind) {
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  ASSERT_EQ(object_->DoVerb(OLEIVERB_SHOW, nullptr, site_.get(), 0, parent_, nullptr), S_OK);
  HWND window = ControlWindow();
  ASSERT_NE(window, nullptr);
  object_.Reset();  // no Close: the last release tears the active control down
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(Container, ReleasedWhileActiveWithAPaintWaitingDispatchesNothingIntoIt) {
  // No repaint worker (AutoRepaint false) but the tick worker (ShowTicks
  // true): the teardown's only dispatching wait is the tick worker's, which
  // would hand the waiting WM_PAINT and WM_SETFOCUS to a control whose
  // members are already gone.
  Ref<IDispatch> dispatch;
  ASSERT_EQ(object_->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  ShowWindow(parent_, SW_SHOW);
  ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
  HWND window = ControlWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(PutProperty(dispatch.get(), 32, Bool(false)), S_OK);  // AutoRepaint
  ASSERT_EQ(PutProperty(dispatch.get(), 33, Bool(true)), S_OK);   // ShowTicks
  dispatch.Reset();
  PumpFor(50);
  InvalidateRect(window, nullptr, FALSE);
  ASSERT_TRUE(GetUpdateRect(window, nullptr, FALSE)) << "a paint waits";
  PostMessageW(window, WM_SETFOCUS, 0, 0);
  site_->Clear();
  object_.Reset();  // the host's last release, without Close
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(site_->Called("OnUIActivate")) << "nothing reached the control's activation";
  PumpFor(50);
}

TEST_F(Container, TheWorkerKeepsPaintingWhileTheHostsThreadIsBusy) {
  // While the host's thread computes for 300 ms without dispatching, the
  // worker still covers a marker the host drew over the window: at the
  // extent's size, and also with the window at another size, whose fitting
  // back to the extent waits for the host's thread.
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  ShowWindow(parent_, SW_SHOW);
  for (const bool offTheExtent : {false, true}) {
    SCOPED_TRACE(offTheExtent ? "a fitting waits" : "at the extent's size");
    site_->rect = RECT{10, 20, 10 + 192, 20 + 192};
    ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
    HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);
    PumpFor(100);
    if (offTheExtent) {
      Ref<IOleInPlaceObject> inPlace;
      ASSERT_EQ(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()), S_OK);
      // In place: a move would fit the window to the extent at once.
      const RECT wide{10, 20, 310, 220};
      ASSERT_EQ(inPlace->SetObjectRects(&wide, &wide), S_OK);
    }
    const COLORREF marker = RGB(255, 0, 255);
    const auto drawMarker = [&] {
      HDC dc = GetDC(window);
      HBRUSH brush = CreateSolidBrush(marker);
      RECT client{};
      GetClientRect(window, &client);
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      ReleaseDC(window, dc);
      GdiFlush();
    };
    // Busy from here on: no message is taken. A frame the worker was drawing
    // as the spell began may land over the first marker; only a worker that
    // keeps drawing covers the second.
    drawMarker();
    Sleep(60);
    drawMarker();
    Sleep(240);
    EXPECT_EQ(CountPixels(window, marker), 0);
    EXPECT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
  }
  EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

TEST_F(Container, TheHostMayDoAnythingInsideAPositionNoticeOfARepaint) {
  // With the window at another size than the extent, the next repaint fits
  // it back and the control tells the site (OnPosRectChange): a repaint of
  // the worker, which asks the host's thread for the fitting, or one the
  // host asks for itself (Repaint). A container may do anything inside that
  // notice; whatever it does, its thread goes on (a hang ends the program
  // through the watchdog).
  enum class Reaction { kDeactivates, kCloses, kReleases, kStopsRepaints, kStartsRepaints, kWritesLineCount };
  const struct {
    Reaction reaction;
    const char* name;
  } cases[] = {
      {Reaction::kDeactivates, "deactivates the control"},
      {Reaction::kCloses, "closes the control"},
      {Reaction::kReleases, "releases the control"},
      {Reaction::kStopsRepaints, "writes AutoRepaint false"},
      {Reaction::kStartsRepaints, "writes AutoRepaint true"},
      {Reaction::kWritesLineCount, "writes LineCount"},
  };
  ShowWindow(parent_, SW_SHOW);
  for (const auto& c : cases) for (const bool fromRepaint : {false, true}) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(fromRepaint ? "the host's Repaint" : "the repaint worker");
    site_->rect = RECT{10, 20, 10 + 192, 20 + 192};
    Ref<IOleObject> object;
    ASSERT_EQ(CreateObject(object.Out()), S_OK);
    ASSERT_EQ(object->SetClientSite(site_.get()), S_OK);
    ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
    HWND window = nullptr;
    {
      Ref<IOleInPlaceObject> inPlace;
      ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()), S_OK);
      ASSERT_EQ(inPlace->GetWindow(&window), S_OK);
      PumpFor(60);
      // In place: a move would fit the window to the extent at once.
      const RECT wide{10, 20, 310, 220};
      ASSERT_EQ(inPlace->SetObjectRects(&wide, &wide), S_OK);
    }
    // The notices from here on come from a repaint's fitting.
    bool reacted = false;
    site_->onPosRectChange = [&](const RECT&) {
      if (reacted) return;
      reacted = true;
      Ref<IOleInPlaceObject> inPlace;
      Ref<IDispatch> dispatch;
      switch (c.reaction) {
        case Reaction::kDeactivates:
          ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()), S_OK);
          EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
          break;
        case Reaction::kCloses:
          EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
          break;
        case Reaction::kReleases:
          object.Reset();
          break;
        case Reaction::kStopsRepaints:
        case Reaction::kStartsRepaints:
          ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
          EXPECT_EQ(PutProperty(dispatch.get(), 32, Bool(c.reaction == Reaction::kStartsRepaints)), S_OK);
          break;
        case Reaction::kWritesLineCount:
          ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
          EXPECT_EQ(PutProperty(dispatch.get(), 24, I4(40)), S_OK);
          break;
      }
    };
    {
      Watchdog watchdog(10000, std::string("a container that ") + c.name + " inside OnPosRectChange");
      if (fromRepaint) {
        // Through a pointer the host does not count: `object` may be the
        // last reference, and the notice may drop it.
        IVumara2* control = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_IVumara2, reinterpret_cast<void**>(&control)), S_OK);
        control->Release();
        EXPECT_EQ(control->Repaint(), S_OK);
        EXPECT_TRUE(reacted) << "the host's repaint fitted the window back to the extent";
      }
      PumpFor(300);
    }
    site_->onPosRectChange = nullptr;
    EXPECT_TRUE(reacted) << "a repaint fitted the window back to the extent";

    if (object) {
      EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
      EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
      object.Reset();
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(site_->refs, 1u) << "the control let go of the site";
  }
}

TEST_F(Container, AutoSizeSettlesWhicheverWayTheExtentCame) {
  // A container that follows every OnPosRectChange with SetObjectRects, as
  // containers do. Under AutoSize the window settles at the snapped size and
  // the container hears nothing more: after SetExtent, which snaps the
  // extent, and after quick activation, whose SetContentExtent keeps the
  // extent as the host gave it.
  ShowWindow(parent_, SW_SHOW);
  for (const bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "IQuickActivate::SetContentExtent" : "IOleObject::SetExtent");
    site_->rect = RECT{10, 20, 10 + 192, 20 + 192};
    Ref<IOleObject> object;
    ASSERT_EQ(CreateObject(object.Out()), S_OK);
    {
      Ref<IDispatch> dispatch;
      ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
      ASSERT_EQ(PutProperty(dispatch.get(), 37, Bool(true)), S_OK);  // AutoSize
    }
    SIZEL extent{5080, 5080};
    if (quick) {
      Ref<IQuickActivate> quickActivate;
      ASSERT_EQ(object->QueryInterface(IID_IQuickActivate, quickActivate.OutVoid()), S_OK);
      QACONTAINER container{};
      container.cbSize = sizeof(container);
      container.pClientSite = site_.get();
      QACONTROL control{};
      control.cbSize = sizeof(control);
      ASSERT_EQ(quickActivate->QuickActivate(&container, &control), S_OK);
      ASSERT_EQ(quickActivate->SetContentExtent(&extent), S_OK);
    } else {
      ASSERT_EQ(object->SetClientSite(site_.get()), S_OK);
      ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    }
    Ref<IOleInPlaceObject> inPlace;
    ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()), S_OK);
    site_->onPosRectChange = [&](const RECT& r) { inPlace->SetObjectRects(&r, &r); };
    {
      Watchdog watchdog(10000, "a container that follows OnPosRectChange");
      ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
      PumpFor(200);
      site_->Clear();
      PumpFor(500);  // some 25 repaints
    }
    EXPECT_EQ(Texts(site_->posRects), std::vector<std::string>{}) << "the size has settled";
    HWND window = nullptr;
    ASSERT_EQ(inPlace->GetWindow(&window), S_OK);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 201);  // 100 one-pixel lines, 99 gaps, the border
    EXPECT_EQ(client.bottom, 190);  // 63 rows of pitch 3, the border
    SIZEL now{};
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &now), S_OK);
    EXPECT_EQ(now.cx, quick ? 5080 : 5318);
    EXPECT_EQ(now.cy, quick ? 5080 : 5027);
    site_->onPosRectChange = nullptr;
    inPlace.Reset();
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
  }
}

TEST_F(Container, AContainerMayLetGoInsideTheControlsNotices) {
  // The host's last reference goes inside a notification the control sends
  // from a call of the host's: the control finishes the call it is in, then
  // goes, and leaves neither its window nor a reference on the site.
  enum class Call { kActivation, kPut };
  const struct {
    const char* name;
    Call call;        // DoVerb, or a LineCount put through the interface's table
    bool autoSize;    // the window's first size snaps, and the site is told
    bool inActivate;  // inside OnInPlaceActivate, else inside OnPosRectChange
  } cases[] = {
      {"inside OnInPlaceActivate", Call::kActivation, false, true},
      {"inside OnPosRectChange of the activation under AutoSize", Call::kActivation, true, false},
      {"inside OnPosRectChange of a LineCount put", Call::kPut, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_->rect = RECT{10, 20, 10 + 192, 20 + 192};
    Ref<IOleObject> object;
    ASSERT_EQ(CreateObject(object.Out()), S_OK);
    if (c.autoSize) {
      Ref<IDispatch> dispatch;
      ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
      ASSERT_EQ(PutProperty(dispatch.get(), 37, Bool(true)), S_OK);  // AutoSize
    }
    ASSERT_EQ(object->SetClientSite(site_.get()), S_OK);
    if (c.call == Call::kPut) {
      ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
    }
    bool released = false;
    const auto letGo = [&] {
      if (released) return;
      released = true;
      object.Reset();
    };
    if (c.inActivate) {
      site_->onInPlaceActivate = letGo;
    } else {
      site_->onPosRectChange = [&](const RECT&) { letGo(); };
    }
    {
      Watchdog watchdog(10000, std::string("a container that lets go ") + c.name);
      // The host's call, through a pointer it does not count.
      if (c.call == Call::kActivation) {
        IOleObject* raw = object.get();
        raw->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect);
      } else {
        IVumara2* control = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_IVumara2, reinterpret_cast<void**>(&control)), S_OK);
        control->Release();
        EXPECT_EQ(control->put_LineCount(40), S_OK);
      }
      PumpFor(50);
    }
    site_->onInPlaceActivate = nullptr;
    site_->onPosRectChange = nullptr;
    EXPECT_TRUE(released);
    EXPECT_EQ(GetWindow(parent_, GW_CHILD), nullptr) << "the control's window went with it";
    EXPECT_EQ(site_->refs, 1u) << "the control let go of the site";
  }
}

TEST_F(Container, ViewDrawsIntoTheHostsContextAndAnswersHitsAndExtents) {
  Ref<IViewObjectEx> view;
  ASSERT_EQ(object_->QueryInterface(IID_IViewObjectEx, view.OutVoid()), S_OK);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 200);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECTL bounds{0, 0, 192, 192};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory, &bounds, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, memory, &bounds, nullptr, nullptr, 0),
            DV_E_DVASPECT);
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr, 0),
            E_INVALIDARG);
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory, nullptr, nullptr, nullptr, 0),
            E_INVALIDARG);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  DWORD status = 0;
  EXPECT_EQ(view->GetViewStatus(&status), S_OK);
  EXPECT_EQ(status, static_cast<DWORD>(VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE));
  RECT area{0, 0, 100, 100};
  DWORD hit = 99;
  EXPECT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &area, POINT{50, 50}, 0, &hit), S_OK);
  EXPECT_EQ(hit, static_cast<DWORD>(HITRESULT_HIT));
  EXPECT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &area, POINT{100, 50}, 0, &hit), S_OK);
  EXPECT_EQ(hit, static_cast<DWORD>(HITRESULT_OUTSIDE));
  DVEXTENTINFO info{sizeof(DVEXTENTINFO), DVEXTENT_CONTENT, {0, 0}};
  SIZEL natural{};
  EXPECT_EQ(view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural), S_OK);
  EXPECT_EQ(natural.cx, 5080);
  EXPECT_EQ(natural.cy, 5080);
  SIZEL extent{};
  EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &extent), S_OK);
  EXPECT_EQ(extent.cy, 5080);
}

TEST_F(Container, QuickActivationTakesTheSiteAndTheSinks) {
  Ref<IQuickActivate> quick;
  ASSERT_EQ(object_->QueryInterface(IID_IQuickActivate, quick.OutVoid()), S_OK);
  QACONTAINER container{};
  container.cbSize = sizeof(container);
  container.pClientSite = site_.get();
  QACONTROL control{};
  control.cbSize = sizeof(control);
  ASSERT_EQ(quick->QuickActivate(&container, &control), S_OK);
  EXPECT_EQ(control.dwMiscStatus, 131473u);
  EXPECT_EQ(control.dwViewStatus, static_cast<DWORD>(VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE));
  Ref<IOleClientSite> back;
  ASSERT_EQ(object_->GetClientSite(back.Out()), S_OK);
  EXPECT_EQ(back.get(), static_cast<IOleClientSite*>(site_.get()));
  back.Reset();
  SIZEL size{2540, 1270};
  EXPECT_EQ(quick->SetContentExtent(&size), S_OK);
  SIZEL got{};
  EXPECT_EQ(quick->GetContentExtent(&got), S_OK);
  EXPECT_EQ(got.cx, 2540);
  // The frame's own extent setting: under AutoSize nothing snaps, neither
  // the stored extent nor the caller's size.
  Ref<IDispatch> dispatch;
  ASSERT_EQ(object_->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  ASSERT_EQ(PutProperty(dispatch.get(), 37, Bool(true)), S_OK);  // AutoSize
  size = SIZEL{5080, 5080};
  EXPECT_EQ(quick->SetContentExtent(&size), S_OK);
  EXPECT_EQ(size.cx, 5080);
  EXPECT_EQ(size.cy, 5080);
  EXPECT_EQ(quick->GetContentExtent(&got), S_OK);
  EXPECT_EQ(got.cx, 5080);
  EXPECT_EQ(got.cy, 5080);
  EXPECT_EQ(quick->SetContentExtent(nullptr), E_POINTER);
  dispatch.Reset();
  EXPECT_EQ(quick->QuickActivate(nullptr, &control), E_POINTER);
  EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);

  Ref<IOleControl> ole;
  ASSERT_EQ(object_->QueryInterface(IID_IOleControl, ole.OutVoid()), S_OK);
  CONTROLINFO ci{};
  EXPECT_EQ(ole->GetControlInfo(&ci), S_OK);
  EXPECT_EQ(ci.cAccel, 0);
  EXPECT_EQ(ole->FreezeEvents(TRUE), S_OK);
  EXPECT_EQ(ole->FreezeEvents(FALSE), S_OK);
}

TEST_F(Container, DataObjectRendersAMetafileOfTheExtent) {
  Ref<IDataObject> data;
  ASSERT_EQ(object_->QueryInterface(IID_IDataObject, data.OutVoid()), S_OK);
  FORMATETC format{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
  EXPECT_EQ(data->QueryGetData(&format), S_OK);
  STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_MFPICT));
  auto* picture = static_cast<METAFILEPICT*>(GlobalLock(medium.hMetaFilePict));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->mm, MM_ANISOTROPIC);
  EXPECT_EQ(picture->xExt, 5080);
  EXPECT_NE(picture->hMF, nullptr);
  GlobalUnlock(medium.hMetaFilePict);
  ReleaseStgMedium(&medium);
  FORMATETC bitmap{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
  EXPECT_EQ(data->QueryGetData(&bitmap), DV_E_FORMATETC);
  EXPECT_EQ(data->GetData(&bitmap, &medium), DV_E_FORMATETC);
}

}  // namespace
}  // namespace vumara::test

namespace vumara::test {
namespace {

TEST_F(Container, ActiveControlPaintsItsWindowAndItsWorkerEndsOnClose) {
  Ref<IVumara2> control;
  ASSERT_EQ(object_->QueryInterface(IID_IVumara2, control.OutVoid()), S_OK);
  ASSERT_EQ(control->put_BackColor(0x00102030), S_OK);
  ASSERT_EQ(control->put_LineCount(20), S_OK);  // lines wide enough to see at 192 pixels
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  ShowWindow(parent_, SW_SHOW);  // pixels of a window that is not shown are not kept
  ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
  HWND window = ControlWindow();
  ASSERT_NE(window, nullptr);
  // The repaint worker draws from its own thread and sends the position
  // check to this one: pumping lets it run.
  PumpFor(150);
  ASSERT_EQ(control->Repaint(), S_OK);
  EXPECT_GT(CountPixels(window, 0x00102030), 0) << "background";
  EXPECT_GT(CountPixels(window, 0x00005500), 0) << "unlit spots of the low zone";
  EXPECT_EQ(CountPixels(window, GetSysColor(COLOR_WINDOW)), 0) << "nothing left of the class brush";

  // A WM_ERASEBKGND erases nothing.
  HDC windowDc = GetDC(window);
  SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(windowDc), 0);
  ReleaseDC(window, windowDc);
  EXPECT_GT(CountPixels(window, 0x00102030), 0);

  EXPECT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

}  // namespace
}  // namespace vumara::test

namespace vumara::test {
namespace {

// A container that none of this project's code is part of: the system's
// "AtlAxWin" host window, which creates a control from the program
// identifier in its title, loads it (InitNew), gives it its site and extent
// and activates it in place.
TEST(SystemHost, HostWindowCreatesActivatesAndReleasesTheControl) {
  const AtlAxGetControlFn getControl = SystemHostClass();
  ASSERT_NE(getControl, nullptr) << "atl.dll and its host window class";

  HWND host = CreateWindowExW(0, L"AtlAxWin", L"OrqVumara2.Vumara2", WS_OVERLAPPEDWINDOW, 0, 0, 300, 240, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(host, nullptr);
  {
    Ref<IUnknown> unknown;
    ASSERT_EQ(getControl(host, unknown.Out()), S_OK);
    Ref<IVumara2> control;
    ASSERT_EQ(unknown->QueryInterface(IID_IVumara2, control.OutVoid()), S_OK);
    LONG lines = 0;
    EXPECT_EQ(control->get_LineCount(&lines), S_OK);
    EXPECT_EQ(lines, 100);
    Ref<IOleWindow> window;
    ASSERT_EQ(unknown->QueryInterface(IID_IOleWindow, window.OutVoid()), S_OK);
    HWND child = nullptr;
    EXPECT_EQ(window->GetWindow(&child), S_OK) << "the host activated the control in place";
    EXPECT_EQ(GetParent(child), host);
    Ref<IPersistStreamInit> persist;
    ASSERT_EQ(unknown->QueryInterface(IID_IPersistStreamInit, persist.OutVoid()), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK) << "the host started the control with InitNew";
  }
  DestroyWindow(host);  // the host closes the control and lets it go
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  using CanUnloadFn = HRESULT(WINAPI*)();
  auto canUnload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(Dll(), "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_OK) << "no control is left alive";
}

}  // namespace
}  // namespace vumara::test

namespace vumara::test {
namespace {

// A second copy of the module, loaded and freed twice: a copy that left its
// window classes behind would hand the second load a class whose procedure
// is gone.
TEST_F(Container, ModuleFreedAfterActivationLoadsAndActivatesAgain) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring copy = std::wstring(temp) + L"vumara2-reload.dll";
  ASSERT_TRUE(CopyFileW(DllPath().c_str(), copy.c_str(), FALSE));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HMODULE module = LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr);
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    using CanUnloadFn = HRESULT(WINAPI*)();
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    auto canUnload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    ASSERT_NE(getClassObject, nullptr);
    {
      Ref<IClassFactory> factory;
      ASSERT_EQ(getClassObject(CLSID_Vumara2, IID_IClassFactory, factory.OutVoid()), S_OK);
      Ref<IOleObject> object;
      ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOleObject, object.OutVoid()), S_OK);
      ASSERT_EQ(object->SetClientSite(site_.get()), S_OK);
      ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, nullptr), S_OK);
      Ref<IOleWindow> window;
      ASSERT_EQ(object->QueryInterface(IID_IOleWindow, window.OutVoid()), S_OK);
      HWND hwnd = nullptr;
      EXPECT_EQ(window->GetWindow(&hwnd), S_OK);
      EXPECT_TRUE(IsWindow(hwnd));
      Ref<IVumara2> control;
      ASSERT_EQ(object->QueryInterface(IID_IVumara2, control.OutVoid()), S_OK);
      EXPECT_EQ(control->Repaint(), S_OK);
      window.Reset();
      control.Reset();
      EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
      EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
    }
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_TRUE(FreeLibrary(module));
  }
  DeleteFileW(copy.c_str());
}

}  // namespace
}  // namespace vumara::test

namespace vumara::test {
namespace {

// A tone delivered through IDispatch in a real safe array lights spots in
// the active control's window.
TEST_F(Container, ToneThroughDispatchLightsTheBars) {
  Ref<IDispatch> dispatch;
  ASSERT_EQ(object_->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  ASSERT_EQ(PutProperty(dispatch.get(), 24, I4(20)), S_OK);  // LineCount
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  ShowWindow(parent_, SW_SHOW);
  ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
  HWND window = ControlWindow();
  ASSERT_NE(window, nullptr);
  VARIANT off;
  VariantInit(&off);
  off.vt = VT_BOOL;
  off.boolVal = VARIANT_FALSE;
  ASSERT_EQ(PutProperty(dispatch.get(), 32, off), S_OK);  // AutoRepaint: each block repaints at once

  VARIANT args[2];
  args[1] = I4(44100);
  args[0] = I4(1);  // MONO
  DISPPARAMS format{args, nullptr, 2, 0};
  ASSERT_EQ(dispatch->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &format, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(CountPixels(window, 0x0000FF00), 0) << "no level, no lit spot";

  constexpr LONG kSamples = 1024;
  SAFEARRAY* samples = SafeArrayCreateVector(VT_I2, 0, kSamples);
  ASSERT_NE(samples, nullptr);
  auto* data = static_cast<SHORT*>(samples->pvData);
  for (LONG i = 0; i < kSamples; ++i) {
    // Bin 64 of 1024: a whole number of periods, so the tone stays in one band.
    data[i] = static_cast<SHORT>(30000.0 * std::sin(2.0 * 3.14159265358979323846 * 64.0 * i / kSamples));
  }
  VARIANT block;
  VariantInit(&block);
  block.vt = VT_ARRAY | VT_I2 | VT_BYREF;
  block.pparray = &samples;
  DISPPARAMS one{&block, nullptr, 1, 0};
  ASSERT_EQ(dispatch->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), S_OK);
  SafeArrayDestroy(samples);
  EXPECT_GT(CountPixels(window, 0x0000FF00), 0) << "the tone's line shows lit spots of the low zone";

  EXPECT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

}  // namespace
}  // namespace vumara::test
