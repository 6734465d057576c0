// A container's whole time with one control, in a real window: activate,
// feed blocks as real safe arrays (through IDispatch and through the
// interface's table), move and resize with AutoSize off and on, switch line
// types, deactivate, activate again and close. Checked on the way: the calls
// the site receives and the rectangles it is asked for, the window's place
// and size, its pixels, and the states of both workers.
//
// The control here is made inside the test program from the same code as
// the DLL (the program carries the same type library), so the test can look
// at its timers, which no interface shows.
#include <string>
#include <vector>

#include "control/control.h"
#include "apps/activex/com_object.h"
#include "tests/win32/container.h"

namespace vumara::test {
namespace {

class InProgramContainer : public Container {
 protected:
  HRESULT CreateObject(IOleObject** out) override {
    return activex::CreateComObject(nullptr, IID_IOleObject, reinterpret_cast<void**>(out));
  }
  CVumara2& Control() {
    Ref<IVumara2> control;
    object_->QueryInterface(IID_IVumara2, control.OutVoid());
    return *static_cast<CVumara2*>(control.get());
  }
  bool RepaintRunning() { return Control().RepaintTimer().IsRunning(); }
  uint32_t RepaintPeriod() { return Control().RepaintTimer().Period(); }
  bool TickRunning() { return Control().Lines().IsRunning(); }
  RECT WindowRectInParent(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST_F(InProgramContainer, FromActivationThroughMovesAndLineTypesToClose) {
  Ref<IDispatch> dispatch;
  Ref<IVumara2> control;
  Ref<IOleInPlaceObject> inPlace;
  ASSERT_EQ(object_->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  ASSERT_EQ(object_->QueryInterface(IID_IVumara2, control.OutVoid()), S_OK);
  ASSERT_EQ(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()), S_OK);

  // Made, never activated: the tick worker runs, the repaint worker does not.
  EXPECT_TRUE(TickRunning());
  EXPECT_FALSE(RepaintRunning());

  // Activation at the site's rectangle (the default extent, 192 x 192).
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  ShowWindow(parent_, SW_SHOW);
  ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
  const std::vector<std::string> activation = {"CanInPlaceActivate", "OnInPlaceActivate", "GetWindowContext"};
  ASSERT_GE(site_->calls.size(), activation.size());
  EXPECT_EQ(std::vector<std::string>(site_->calls.begin(), site_->calls.begin() + 3), activation);
  EXPECT_FALSE(site_->Called("OnUIActivate"));
  HWND window = ControlWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Text(WindowRectInParent(window)), "(10,20,202,212)");
  EXPECT_TRUE(RepaintRunning());
  EXPECT_EQ(RepaintPeriod(), 20u);
  EXPECT_TRUE(TickRunning());

  // Blocks: AutoRepaint false stops the repaint worker, and each block then
  // paints at once. Ticks off, so only levels light spots.
  ASSERT_EQ(PutProperty(dispatch.get(), 32, Bool(false)), S_OK);  // AutoRepaint
  EXPECT_FALSE(RepaintRunning());
  ASSERT_EQ(PutProperty(dispatch.get(), 33, Bool(false)), S_OK);  // ShowTicks
  EXPECT_FALSE(TickRunning()) << "ShowTicks false stops the tick worker";
  ASSERT_EQ(PutProperty(dispatch.get(), 24, I4(20)), S_OK);  // LineCount
  ASSERT_EQ(SetMono44k(dispatch.get()), S_OK);
  EXPECT_EQ(CountPixels(window, 0x0000FF00), 0) << "no level yet";
  ASSERT_EQ(SendBlock(dispatch.get(), Tone(1024, 64, 30000)), S_OK);
  const int litByDispatch = CountPixels(window, 0x0000FF00);
  EXPECT_GT(litByDispatch, 0) << "a tone through IDispatch lights spots";
  ASSERT_EQ(SendBlock(control.get(), std::vector<int16_t>(1024, 0)), S_OK);
  EXPECT_EQ(CountPixels(window, 0x0000FF00), 0) << "silence through the table puts every line out";
  ASSERT_EQ(SendBlock(control.get(), Tone(1024, 64, 30000)), S_OK);
  EXPECT_EQ(CountPixels(window, 0x0000FF00), litByDispatch) << "both ways give the same frame";

  // AutoSize off. The host moves the control: WM_MOVE reaches OnMove, which
  // keeps the extent's size at the new place and tells the site.
  site_->Clear();
  RECT moved{50, 60, 50 + 192, 60 + 192};
  ASSERT_EQ(inPlace->SetObjectRects(&moved, &moved), S_OK);
  EXPECT_EQ(Text(WindowRectInParent(window)), "(50,60,242,252)");
  EXPECT_EQ(Texts(site_->posRects), std::vector<std::string>{"(50,60,242,252)"});

  // A new extent of 402 x 152 pixels: stored as given; the next paint brings
  // the window to it, and its WM_SIZE reaches OnSize, which tells the site
  // the unsnapped size.
  site_->Clear();
  SIZEL extent{10636, 4022};
  ASSERT_EQ(object_->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 10636);
  EXPECT_EQ(extent.cy, 4022);
  EXPECT_TRUE(site_->posRects.empty()) << "SetExtent alone moves nothing";
  ASSERT_EQ(control->Repaint(), S_OK);
  EXPECT_EQ(Text(WindowRectInParent(window)), "(50,60,452,212)");
  EXPECT_EQ(Texts(site_->posRects), (std::vector<std::string>{"(50,60,452,212)", "(50,60,452,212)"}))
      << "OnSize's notice, then FitRectToExtent's";

  // AutoSize on with the default geometry: a 192 x 192 size snaps to
  // 201 x 190, both through SetExtent (the caller's size is rewritten) and
  // through WM_SIZE.
  ASSERT_EQ(PutProperty(dispatch.get(), 24, I4(100)), S_OK);
  site_->Clear();
  ASSERT_EQ(PutProperty(dispatch.get(), 37, Bool(true)), S_OK);  // AutoSize
  // The put snaps the extent (402 x 152 becomes 401 x 151) but asks the site
  // for the rectangle of the size before the snapping.
  EXPECT_EQ(Texts(site_->posRects), std::vector<std::string>{"(50,60,452,212)"});
  ASSERT_EQ(object_->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 10610) << "401 pixels";
  EXPECT_EQ(extent.cy, 3995) << "151 pixels";
  site_->Clear();
  extent = {5080, 5080};
  ASSERT_EQ(object_->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 5318);
  EXPECT_EQ(extent.cy, 5027);
  SIZEL stored{};
  ASSERT_EQ(object_->GetExtent(DVASPECT_CONTENT, &stored), S_OK);
  EXPECT_EQ(stored.cx, 5318);
  EXPECT_EQ(stored.cy, 5027);
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(192, 192));
  EXPECT_EQ(Texts(site_->posRects), std::vector<std::string>{"(50,60,251,250)"}) << "OnSize snaps 192 x 192";
  site_->Clear();
  ASSERT_EQ(control->Repaint(), S_OK);  // the paint fits the window to the snapped extent
  EXPECT_EQ(Text(WindowRectInParent(window)), "(50,60,251,250)");
  EXPECT_EQ(Texts(site_->posRects), (std::vector<std::string>{"(50,60,251,250)", "(50,60,251,250)"}))
      << "OnSize's notice, then FitRectToExtent's";
  // A host move keeps the snapped size; OnMove tells the site the extent's
  // rectangle at the new place even when the size did not change.
  site_->Clear();
  RECT again{30, 40, 30 + 201, 40 + 190};
  ASSERT_EQ(inPlace->SetObjectRects(&again, &again), S_OK);
  EXPECT_EQ(Text(WindowRectInParent(window)), "(30,40,231,230)");
  EXPECT_EQ(Texts(site_->posRects), std::vector<std::string>{"(30,40,231,230)"});

  // Line types: a curve type takes no part in the snapping and sends no
  // site notice on WM_SIZE; its frame shows the curve in LineLowColor.
  ASSERT_EQ(PutProperty(dispatch.get(), 37, Bool(false)), S_OK);  // AutoSize off again
  ASSERT_EQ(PutProperty(dispatch.get(), 36, I4(4)), S_OK);        // LineType ltPolyLine
  site_->Clear();
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(201, 190));
  EXPECT_TRUE(site_->posRects.empty());
  ASSERT_EQ(SendBlock(control.get(), Tone(1024, 64, 30000)), S_OK);
  EXPECT_GT(CountPixels(window, 0x0000FF00), 0) << "the level curve";
  EXPECT_EQ(CountPixels(window, 0x00005500), 0) << "no unlit spots with a curve type";
  ASSERT_EQ(PutProperty(dispatch.get(), 36, I4(1)), S_OK);  // ltColorTransform
  ASSERT_EQ(control->Repaint(), S_OK);
  EXPECT_GT(CountPixels(window, 0x0000FF00), 0) << "the bottom spot of a graded bar is LineLowColor";
  EXPECT_GT(CountPixels(window, 0x00005500), 0);

  // AutoRepaint true runs repaints at 10 ms; a further activation verb sets
  // 20 ms again.
  ASSERT_EQ(PutProperty(dispatch.get(), 32, Bool(true)), S_OK);
  EXPECT_TRUE(RepaintRunning());
  EXPECT_EQ(RepaintPeriod(), 10u);
  ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, parent_, nullptr), S_OK);
  EXPECT_EQ(RepaintPeriod(), 20u);
  ASSERT_EQ(PutProperty(dispatch.get(), 33, Bool(true)), S_OK);  // ShowTicks
  EXPECT_TRUE(TickRunning());

  // Deactivation stops the repaint worker before the window goes; the tick
  // worker keeps running.
  site_->Clear();
  ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
  EXPECT_EQ(site_->calls, std::vector<std::string>{"OnInPlaceDeactivate"});
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(RepaintRunning());
  EXPECT_TRUE(TickRunning());
  ASSERT_EQ(SendBlock(dispatch.get(), Tone(1024, 64, 30000)), S_OK) << "blocks still arrive without a window";

  // Activated again, then closed.
  site_->Clear();
  ASSERT_EQ(object_->DoVerb(OLEIVERB_SHOW, nullptr, site_.get(), 0, parent_, &site_->rect), S_OK);
  ASSERT_GE(site_->calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(site_->calls.begin(), site_->calls.begin() + 3), activation);
  window = ControlWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(RepaintRunning());
  EXPECT_EQ(RepaintPeriod(), 20u);
  site_->Clear();
  ASSERT_EQ(object_->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_TRUE(site_->Called("OnInPlaceDeactivate"));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(RepaintRunning());
  EXPECT_TRUE(TickRunning()) << "the tick worker runs until the last release";
  EXPECT_EQ(object_->SetClientSite(nullptr), S_OK);
}

}  // namespace
}  // namespace vumara::test
