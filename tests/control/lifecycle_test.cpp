// The control's life in a host: activation by verb, deactivation and Close,
// teardown while active, the drawing entry and the window message map.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/control.h"
#include "platform/portable/raster.h"
#include "tests/control/test_host.h"
#include "tests/skips.h"
#include "tests/lines/one_processor.h"

namespace vumara {
namespace {

using testing::TestSite;
using testing::ToString;

constexpr uint32_t kMarker = 0x00FF00FF;  // a window pixel no default drawing produces

std::vector<uint32_t> Pixels(gfx::Window* window) {
  const gfx::Size size = gfx::WindowSurfaceSize(window);
  std::vector<uint32_t> pixels(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
  gfx::ReadWindowPixels(window, pixels.data());
  return pixels;
}

void FillWindow(gfx::Window* window, uint32_t pixel) {
  gfx::Dc dc = gfx::GetDc(window);
  // Window pixels are 0x00RRGGBB, colours 0x00BBGGRR.
  const COLORREF color = (pixel & 0xFF) << 16 | (pixel & 0xFF00) | (pixel >> 16 & 0xFF);
  gfx::SetBkColor(dc, color);
  const gfx::Size size = gfx::WindowSurfaceSize(window);
  gfx::FillOpaque(dc, RECT{0, 0, size.cx, size.cy});
  gfx::ReleaseDc(window, dc);
}

class LifecycleTest : public ::testing::Test {
 protected:
  platform::ManualClock clock_;
  TestSite site_;
  std::unique_ptr<CVumara2> control_ = std::make_unique<CVumara2>(clock_);
};

TEST_F(LifecycleTest, ActivationAsksTheSiteThenCreatesTheWindowAndStartsRepaintsAt20) {
  VUMARA_NEEDS_THREADS();
  const int windowsBefore = host::ControlFrame::LiveWindowCountForTesting();
  control_->SetClientSite(&site_);
  ASSERT_EQ(control_->DoVerb(host::kVerbInPlaceActivate), S_OK);

  // The window's first WM_SIZE (OnSize tells the site) and WM_MOVE (OnMove
  // fits the rectangle to the extent and tells the site) follow the
  // negotiation; the rectangle already has the extent's size.
  const std::vector<std::string> expected = {"CanInPlaceActivate", "OnInPlaceActivate", "GetWindowContext",
                                             "OnPosRectChange(10,20,202,212)", "OnPosRectChange(10,20,202,212)"};
  EXPECT_EQ(site_.calls, expected);
  EXPECT_TRUE(control_->IsInPlaceActive());
  EXPECT_FALSE(control_->IsUIActive());
  ASSERT_NE(control_->FrameWindow(), nullptr);
  EXPECT_EQ(host::ControlFrame::LiveWindowCountForTesting(), windowsBefore + 1);
  EXPECT_EQ(ToString(control_->PositionRect()), "(10,20,202,212)");
  EXPECT_EQ(ToString(control_->WindowRect()), "(10,20,202,212)");
  const gfx::Size surface = gfx::WindowSurfaceSize(control_->FrameWindow());
  EXPECT_EQ(surface.cx, 192);
  EXPECT_EQ(surface.cy, 192);
  EXPECT_TRUE(control_->RepaintTimer().IsRunning());
  EXPECT_EQ(control_->RepaintTimer().Period(), 20u);
}

TEST_F(LifecycleTest, EveryVerbThatReachesActivationResetsTheRepaintPeriod) {
  VUMARA_NEEDS_THREADS();
  control_->SetClientSite(&site_);
  ASSERT_EQ(control_->DoVerb(host::kVerbShow), S_OK);
  gfx::Window* window = control_->FrameWindow();

  struct Case {
    LONG verb;
    bool reachesActivation;
    bool uiActiveAfter;
  };
  // UI-activate reaches the activation only while the control is not UI-active.
  const Case cases[] = {{host::kVerbInPlaceActivate, true, false},
                        {host::kVerbUiActivate, true, true},
                        {host::kVerbUiActivate, false, true},
                        {host::kVerbPrimary, true, true},
                        {host::kVerbShow, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    control_->put_AutoRepaint(VARIANT_TRUE);
    ASSERT_EQ(control_->RepaintTimer().Period(), 10u);
    site_.Clear();
    EXPECT_EQ(control_->DoVerb(c.verb), S_OK);
    EXPECT_EQ(control_->RepaintTimer().Period(), c.reachesActivation ? 20u : 10u);
    EXPECT_TRUE(control_->RepaintTimer().IsRunning());
    EXPECT_EQ(control_->IsUIActive(), c.uiActiveAfter);
    EXPECT_EQ(control_->FrameWindow(), window) << "an active control keeps its window";
    for (const std::string& call : site_.calls) EXPECT_NE(call, "CanInPlaceActivate");
  }

  // After AutoRepaint false stopped the repaints, a verb starts them again.
  control_->put_AutoRepaint(VARIANT_FALSE);
  EXPECT_FALSE(control_->RepaintTimer().IsRunning());
  control_->DoVerb(host::kVerbInPlaceActivate);
  EXPECT_TRUE(control_->RepaintTimer().IsRunning());
  EXPECT_EQ(control_->RepaintTimer().Period(), 20u);
}

TEST_F(LifecycleTest, FailedActivationIsReturnedAndStillStartsRepaintsAt20) {
  VUMARA_NEEDS_THREADS();
  struct Case {
    const char* name;
    bool attachSite;
    HRESULT canActivate;
    HRESULT windowContext;
    HRESULT expected;
  };
  const Case cases[] = {
      {"site refuses", true, S_FALSE, S_OK, E_FAIL},
      {"site fails", true, E_OUTOFMEMORY, S_OK, E_OUTOFMEMORY},
      {"no window context", true, S_OK, E_UNEXPECTED, E_UNEXPECTED},
      {"no site at all", false, S_OK, S_OK, E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto control = std::make_unique<CVumara2>(clock_);
    TestSite site;
    site.canActivate = c.canActivate;
    site.windowContext = c.windowContext;
    if (c.attachSite) control->SetClientSite(&site);
    EXPECT_EQ(control->DoVerb(host::kVerbInPlaceActivate), c.expected);
    EXPECT_FALSE(control->IsInPlaceActive());
    EXPECT_EQ(control->FrameWindow(), nullptr);
    EXPECT_TRUE(control->RepaintTimer().IsRunning());
    EXPECT_EQ(control->RepaintTimer().Period(), 20u);
    EXPECT_EQ(control->Repaint(), S_OK);  // draws nothing without a window
    if (c.windowContext != S_OK) {
      // A site that saw OnInPlaceActivate hears the activation end.
      EXPECT_EQ(site.calls.back(), "OnInPlaceDeactivate");
    }
  }
}

TEST_F(LifecycleTest, ANewControlRunsTicksButNoRepaints) {
  VUMARA_NEEDS_THREADS();
  EXPECT_TRUE(control_->Lines().IsRunning());
  EXPECT_FALSE(control_->RepaintTimer().IsRunning());
  EXPECT_EQ(control_->FrameWindow(), nullptr);
}

TEST_F(LifecycleTest, DeactivationAndCloseStopTheRepaintWorkerBeforeTheWindowGoes) {
  VUMARA_NEEDS_THREADS();
  const int windowsBefore = host::ControlFrame::LiveWindowCountForTesting();
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "Close" : "InPlaceDeactivate");
    control_->SetClientSite(&site_);
    ASSERT_EQ(control_->DoVerb(host::kVerbUiActivate), S_OK);
    clock_.Advance(60);  // the repaint worker has drawn a few times

    bool workerRanAtDeactivation = true;
    bool windowAtDeactivation = true;
    site_.onInPlaceDeactivate = [&] {
      workerRanAtDeactivation = control_->RepaintTimer().IsRunning();
      windowAtDeactivation = control_->FrameWindow() != nullptr;
    };
    site_.Clear();
    EXPECT_EQ(close ? control_->Close() : control_->InPlaceDeactivate(), S_OK);
    site_.onInPlaceDeactivate = nullptr;

    const std::vector<std::string> expected = {"OnUIDeactivate", "OnInPlaceDeactivate"};
    EXPECT_EQ(site_.calls, expected);
    EXPECT_FALSE(workerRanAtDeactivation);
    EXPECT_FALSE(windowAtDeactivation);
    EXPECT_FALSE(control_->IsInPlaceActive());
    EXPECT_EQ(host::ControlFrame::LiveWindowCountForTesting(), windowsBefore);
    EXPECT_TRUE(control_->Lines().IsRunning()) << "the tick worker runs until the control goes";
    EXPECT_EQ(control_->InPlaceDeactivate(), S_OK) << "a second deactivation changes nothing";
  }
  // Close released the in-place site; the client site brings it back.
  control_->SetClientSite(nullptr);
  EXPECT_EQ(control_->DoVerb(host::kVerbInPlaceActivate), E_UNEXPECTED);
  control_->SetClientSite(&site_);
  EXPECT_EQ(control_->DoVerb(host::kVerbInPlaceActivate), S_OK);
  EXPECT_TRUE(control_->IsInPlaceActive());
}

TEST_F(LifecycleTest, UnknownVerbsAreRefused) {
  control_->SetClientSite(&site_);
  for (LONG verb : {-2, -3, -6, 1, 7}) EXPECT_EQ(control_->DoVerb(verb), E_NOTIMPL) << verb;
  EXPECT_TRUE(site_.calls.empty());
  EXPECT_FALSE(control_->RepaintTimer().IsRunning());
}

TEST_F(LifecycleTest, RepaintWorkerHandsThePositionWorkToTheControlThread) {
  VUMARA_NEEDS_THREADS();
  site_.pos = RECT{10, 20, 110, 70};  // not the extent's size
  control_->SetClientSite(&site_);
  ASSERT_EQ(control_->DoVerb(host::kVerbInPlaceActivate), S_OK);
  ASSERT_EQ(ToString(control_->PositionRect()), "(10,20,110,70)");
  site_.Clear();

  clock_.Advance(20);  // one repaint on the worker; Advance dispatches this thread

  ASSERT_FALSE(site_.posRectChanges.empty());
  EXPECT_EQ(ToString(site_.posRectChanges.front()), "(10,20,202,212)");
  for (platform::ThreadId thread : site_.callThreads) EXPECT_EQ(thread, platform::CurrentThreadId());
  EXPECT_EQ(ToString(control_->PositionRect()), "(10,20,202,212)");
  EXPECT_EQ(ToString(control_->WindowRect()), "(10,20,202,212)");
}

TEST_F(LifecycleTest, EraseBackgroundLeavesThePixelsAndEveryPaintCoversThemAll) {
  VUMARA_NEEDS_THREADS();
  control_->SetClientSite(&site_);
  ASSERT_EQ(control_->DoVerb(host::kVerbInPlaceActivate), S_OK);
  gfx::Window* window = control_->FrameWindow();
  FillWindow(window, kMarker);

  EXPECT_EQ(control_->SendWindowMessage(host::kWmEraseBkgnd, 0, 0), 0);
  for (uint32_t pixel : Pixels(window)) ASSERT_EQ(pixel, kMarker);

  EXPECT_EQ(control_->SendWindowMessage(host::kWmPaint, 0, 0), 0);
  const std::vector<uint32_t> painted = Pixels(window);
  ASSERT_EQ(painted.size(), 192u * 192u);
  for (uint32_t pixel : painted) ASSERT_NE(pixel, kMarker);

  // Repaint and the repaint timer draw into the window as well.
  FillWindow(window, kMarker);
  EXPECT_EQ(control_->Repaint(), S_OK);
  for (uint32_t pixel : Pixels(window)) ASSERT_NE(pixel, kMarker);
  FillWindow(window, kMarker);
  clock_.Advance(20);
  for (uint32_t pixel : Pixels(window)) ASSERT_NE(pixel, kMarker);

  // The frame's default (a bare frame, no control) erases with the class brush.
  host::ControlFrame bare;
  TestSite bareSite;
  bare.SetClientSite(&bareSite);
  ASSERT_EQ(bare.DoVerb(host::kVerbInPlaceActivate), S_OK);
  FillWindow(bare.FrameWindow(), kMarker);
  EXPECT_EQ(bare.SendWindowMessage(host::kWmEraseBkgnd, 0, 0), 1);
  for (uint32_t pixel : Pixels(bare.FrameWindow())) ASSERT_EQ(pixel, 0x00FFFFFFu);
  bare.Close();
}

TEST_F(LifecycleTest, HostDrawingUsesTheHostContextAndBounds) {
  gfx::Dc memory = gfx::CreateCompatibleDc(nullptr);
  gfx::Bitmap* bitmap = gfx::CreateCompatibleBitmap(memory, 40, 30);
  gfx::Bitmap* old = gfx::SelectBitmap(memory, bitmap);
  std::fill_n(gfx::BitmapPixels(bitmap), 40 * 30, kMarker);

  const RECT bounds{0, 0, 40, 30};
  EXPECT_EQ(control_->Draw(DVASPECT_THUMBNAIL, memory, &bounds), DV_E_DVASPECT);
  EXPECT_EQ(control_->Draw(DVASPECT_CONTENT, nullptr, &bounds), E_INVALIDARG);
  EXPECT_EQ(control_->Draw(DVASPECT_CONTENT, memory, nullptr), E_INVALIDARG);
  for (int i = 0; i < 40 * 30; ++i) ASSERT_EQ(gfx::BitmapPixels(bitmap)[i], kMarker);

  // No activation needed: a host may draw a control that has no window.
  EXPECT_EQ(control_->Draw(DVASPECT_CONTENT, memory, &bounds), S_OK);
  for (int i = 0; i < 40 * 30; ++i) ASSERT_NE(gfx::BitmapPixels(bitmap)[i], kMarker);

  gfx::SelectBitmap(memory, old);
  gfx::DeleteBitmap(bitmap);
  gfx::DeleteDc(memory);
}

TEST_F(LifecycleTest, MessageMapRoutesReflectionsToTheDefaultUnderTheirOwnNumber) {
  control_->SetClientSite(&site_);
  ASSERT_EQ(control_->DoVerb(host::kVerbInPlaceActivate), S_OK);
  std::vector<UINT> seen;
  control_->SetDefaultProcObserverForTesting([&](UINT message, WPARAM, LPARAM) { seen.push_back(message); });

  const UINT reflected[] = {host::kWmCommand,
                            host::kWmNotify,
                            host::kWmParentNotify,
                            host::kWmDrawItem,
                            host::kWmMeasureItem,
                            host::kWmCompareItem,
                            host::kWmDeleteItem,
                            host::kWmVKeyToItem,
                            host::kWmCharToItem,
                            host::kWmHScroll,
                            host::kWmVScroll,
                            0x0132,
                            0x0133,
                            0x0134,
                            0x0135,
                            0x0136,
                            0x0137,
                            0x0138};
  for (UINT message : reflected) {
    seen.clear();
    control_->SendWindowMessage(host::kOcmBase + message, 0, 0);
    EXPECT_EQ(seen, std::vector<UINT>{message}) << std::hex << message;
  }

  // Not a reflection: the number itself reaches the default procedure, and so
  // do messages the map does not know.
  for (UINT message : {host::kOcmBase + host::kWmEraseBkgnd, host::kOcmBase + 0x0131u, 0x0100u}) {
    seen.clear();
    control_->SendWindowMessage(message, 0, 0);
    EXPECT_EQ(seen, std::vector<UINT>{message}) << std::hex << message;
  }

  // Erasing never reaches it; moves and sizes are handled and then passed on.
  seen.clear();
  control_->SendWindowMessage(host::kWmEraseBkgnd, 0, 0);
  EXPECT_TRUE(seen.empty());
  control_->SendWindowMessage(host::kWmMove, 0, host::MakeLParam(10, 20));
  control_->SendWindowMessage(host::kWmSize, 0, host::MakeLParam(192, 192));
  EXPECT_EQ(seen, (std::vector<UINT>{host::kWmMove, host::kWmSize}));
}

TEST_F(LifecycleTest, MouseActivationUiActivatesThroughTheControlsActivation) {
  control_->SetClientSite(&site_);
  ASSERT_EQ(control_->DoVerb(host::kVerbInPlaceActivate), S_OK);
  control_->put_AutoRepaint(VARIANT_TRUE);
  site_.Clear();
  EXPECT_EQ(control_->SendWindowMessage(host::kWmMouseActivate, 0, 0), host::kMaActivate);
  EXPECT_TRUE(control_->IsUIActive());
  EXPECT_EQ(site_.calls, std::vector<std::string>{"OnUIActivate"});
  EXPECT_EQ(control_->RepaintTimer().Period(), 20u);
}

TEST_F(LifecycleTest, DestroyedWhileActiveWithTheWorkerBusyLeavesNothingBehind) {
  VUMARA_NEEDS_THREADS();
  const int windowsBefore = host::ControlFrame::LiveWindowCountForTesting();
  for (int round = 0; round < 20; ++round) {
    // Real time, and a period of 0: the worker paints over and over, each
    // time waiting for this thread to take the position work.
    auto control = std::make_unique<CVumara2>(platform::SystemClock());
    TestSite site;
    site.pos = RECT{0, 0, 50 + round, 60};
    control->SetClientSite(&site);
    ASSERT_EQ(control->DoVerb(host::kVerbInPlaceActivate), S_OK);
    control->RepaintTimer().Start(0);
    for (int i = 0; i < round; ++i) platform::DispatchMessages();
    if (round % 2 == 0) std::this_thread::yield();
    // The fitting the worker waits for when teardown stops it asks the
    // site for nothing any more. In the first round the worker's first
    // paint is sure to wait for it.
    if (round == 0) {
      while (platform::PendingWorkForTesting(platform::CurrentThreadId()) == 0) std::this_thread::yield();
    }
    const size_t siteCalls = site.calls.size();
    control.reset();
    EXPECT_EQ(site.calls.size(), siteCalls);
    EXPECT_EQ(host::ControlFrame::LiveWindowCountForTesting(), windowsBefore);
  }
}

TEST_F(LifecycleTest, HostCallsWhileTheWorkerRepaintsKeepEveryAccessOrdered) {
  VUMARA_NEEDS_THREADS();
  // Real time and a period of 0: the worker paints as fast as this thread
  // dispatches its position work, while the host moves, resizes and rewrites
  // the control. Run under the thread sanitizer this shows the frame state
  // stays on this thread and the worker reads only what is safe to read.
  auto control = std::make_unique<CVumara2>(platform::SystemClock());
  site_.onPosRectChange = [&](const RECT& r) { control->SetObjectRects(&r, &r); };
  control->SetClientSite(&site_);
  ASSERT_EQ(control->DoVerb(host::kVerbInPlaceActivate), S_OK);
  control->RepaintTimer().Start(0);
  for (int round = 0; round < 150; ++round) {
    control->put_LineCount(3 + round % 40);
    control->put_AutoSize(round % 3 == 0 ? VARIANT_TRUE : VARIANT_FALSE);
    control->put_SpotHeight(round % 4);
    control->put_BackColor(static_cast<OLE_COLOR>(round * 0x010203));
    control->put_LineType(static_cast<tagLINETYPE>(round % 7));
    const RECT r{round % 9, round % 5, 40 + round, 30 + round % 50};
    control->SetObjectRects(&r, &r);
    control->SendWindowMessage(host::kWmPaint, 0, 0);
    platform::DispatchMessages();
  }
  EXPECT_EQ(control->Close(), S_OK);
  EXPECT_FALSE(control->RepaintTimer().IsRunning());
}

TEST_F(LifecycleTest, CloseWhileTheWorkerIsBusyWaitsForIt) {
  VUMARA_NEEDS_THREADS();
  auto control = std::make_unique<CVumara2>(platform::SystemClock());
  control->SetClientSite(&site_);
  ASSERT_EQ(control->DoVerb(host::kVerbInPlaceActivate), S_OK);
  control->RepaintTimer().Start(0);
  for (int i = 0; i < 5; ++i) platform::DispatchMessages();
  EXPECT_EQ(control->Close(), S_OK);
  EXPECT_FALSE(control->RepaintTimer().IsRunning());
  EXPECT_EQ(control->FrameWindow(), nullptr);
  EXPECT_TRUE(control->Lines().IsRunning());
}

// A clock that counts the workers started on it and the sleeps of each, so a
// test can tell when a worker runs without looking at its pixels.
class CountingClock final : public platform::Clock {
 public:
  explicit CountingClock(platform::Clock& inner) : inner_(inner) {}
  uint32_t TickCount() const override { return inner_.TickCount(); }
  void Sleep(uint32_t ms, const platform::StopSignal& stop) override {
    sleeps.fetch_add(1);
    inner_.Sleep(ms, stop);
  }
  void WorkerStarted(const platform::StopSignal& stop, uint32_t firstSleep) override {
    started.fetch_add(1);
    inner_.WorkerStarted(stop, firstSleep);
  }
  void WorkerEnded(const platform::StopSignal& stop) override { inner_.WorkerEnded(stop); }

  std::atomic<int> started{0};
  std::atomic<int> sleeps{0};

 private:
  platform::Clock& inner_;
};

// Waits until `count` items sent from other threads wait for this thread.
void WaitForPendingWork(int count) {
  const platform::ThreadId self = platform::CurrentThreadId();
  while (platform::PendingWorkForTesting(self) < count) std::this_thread::yield();
}

TEST_F(LifecycleTest, MessagesPendingWhenTheControlGoesReachNothingAndStartNoWorker) {
  VUMARA_NEEDS_THREADS();
  // Released while in-place active, with no repaint worker (AutoRepaint
  // false) but the tick worker running (ShowTicks true): stopping the tick
  // worker waits dispatching, which is when the messages sent from another
  // thread run.
  CountingClock clock(clock_);
  auto control = std::make_unique<CVumara2>(clock);
  TestSite site;
  control->SetClientSite(&site);
  ASSERT_EQ(control->DoVerb(host::kVerbInPlaceActivate), S_OK);
  control->put_AutoRepaint(VARIANT_FALSE);
  ASSERT_FALSE(control->RepaintTimer().IsRunning());
  ASSERT_TRUE(control->Lines().IsRunning());
  const int startedBefore = clock.started.load();
  site.Clear();

  std::vector<LRESULT> results(3, -1);
  std::thread sender([&, raw = control.get()] {
    // One host thread posts a paint, a click and a focus change, each
    // waiting for the control's thread.
    std::thread a([&] { results[0] = raw->SendWindowMessage(host::kWmPaint, 0, 0); });
    std::thread b([&] { results[1] = raw->SendWindowMessage(host::kWmMouseActivate, 0, 0); });
    std::thread c([&] { results[2] = raw->SendWindowMessage(host::kWmSetFocus, 0, 0); });
    a.join();
    b.join();
    c.join();
  });
  WaitForPendingWork(3);
  control.reset();
  sender.join();

  EXPECT_EQ(clock.started.load(), startedBefore) << "teardown started a worker";
  EXPECT_TRUE(site.calls.empty()) << site.calls.front();
  for (LRESULT result : results) EXPECT_EQ(result, 0);
}

TEST_F(LifecycleTest, TheWorkerKeepsDrawingWhileTheControlsThreadIsBusy) {
  VUMARA_NEEDS_THREADS();
  // The rectangle is at the extent's size, so no repaint needs this thread:
  // frames keep coming at the repaint period while it computes for 300 ms.
  CountingClock clock(platform::SystemClock());
  auto control = std::make_unique<CVumara2>(clock);
  control->put_ShowTicks(VARIANT_FALSE);  // only the repaint worker sleeps
  control->SetClientSite(&site_);
  ASSERT_EQ(control->DoVerb(host::kVerbInPlaceActivate), S_OK);
  ASSERT_EQ(ToString(control->PositionRect()), "(10,20,202,212)");
  for (int i = 0; i < 3; ++i) platform::DispatchMessages();

  const int before = clock.sleeps.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // busy: no dispatching
  const int during = clock.sleeps.load() - before;
  // 15 periods of 20 ms; a loaded machine may lose a few of them.
  EXPECT_GE(during, 5);
  control->Close();
}

// The frames of one script of blocks, writes, advances and repaints, with
// the workers on threads or their calls made by the clock itself.
std::vector<std::vector<uint32_t>> ScriptedFrames(platform::ManualClock::Workers workers) {
  platform::ManualClock clock(0, workers);
  auto control = std::make_unique<CVumara2>(clock);
  TestSite site;
  site.pos = RECT{0, 0, 160, 90};  // fitted to the extent by the repaints
  control->SetClientSite(&site);
  EXPECT_EQ(control->DoVerb(host::kVerbInPlaceActivate), S_OK);
  control->put_LineCount(24);
  control->put_TickReleaseTime(15);
  control->put_TickDelayTime(60);
  control->SetFormatArray(FQ_44_KHZ, MONO);
  std::vector<int16_t> samples(1024);
  std::vector<std::vector<uint32_t>> frames;
  for (int step = 0; step < 40; ++step) {
    // A tone that climbs for a while and then stops, so ticks rise and fall.
    for (size_t i = 0; i < samples.size(); ++i) {
      const double phase = 2.0 * 3.14159265358979 * static_cast<double>(i) * (8.0 + step) / 1024.0;
      samples[i] = step < 25 ? static_cast<int16_t>(20000.0 * std::sin(phase)) : 0;
    }
    SAFEARRAY array{};
    array.vt = VT_I2;
    array.cDims = 1;
    array.upperBound = static_cast<LONG>(samples.size()) - 1;
    array.data = samples.data();
    SAFEARRAY* pointer = &array;
    control->SendArray(&pointer);
    if (step == 10) control->put_AutoRepaint(VARIANT_TRUE);
    if (step == 30) control->put_ShowTicks(VARIANT_FALSE);
    clock.Advance(23);
    control->Repaint();
    frames.push_back(Pixels(control->FrameWindow()));
  }
  control->Close();
  return frames;
}

TEST_F(LifecycleTest, TheClocksOwnCallsGiveTheFramesOfTheWorkers) {
  VUMARA_NEEDS_THREADS();
  const auto inlined = ScriptedFrames(platform::ManualClock::Workers::kInline);
  // The script moves the picture: levels rise, ticks hold and fall.
  EXPECT_NE(inlined[5], inlined[20]);
  EXPECT_NE(inlined[26], inlined[29]);
  // On one processor too, where a new worker's thread runs only once the
  // control's thread waits, and every time.
  for (bool one_processor : {true, false}) {
    std::optional<testing::OneProcessor> pinned;
    if (one_processor) pinned.emplace();
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(std::string(one_processor ? "pinned" : "unpinned") + ", run " + std::to_string(run));
      const auto threads = ScriptedFrames(platform::ManualClock::Workers::kThreads);
      ASSERT_EQ(threads.size(), inlined.size());
      for (size_t f = 0; f < threads.size(); ++f) ASSERT_EQ(inlined[f], threads[f]) << "frame " << f;
    }
  }
}

}  // namespace
}  // namespace vumara
