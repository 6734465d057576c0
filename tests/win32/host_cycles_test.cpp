// The control in a container that none of this project's code is part of,
// the system's "AtlAxWin" host window, drawing live while a sine sweep
// arrives; and many lifetimes of the control in a container, after which
// nothing it made is left: no GDI object of its graphics layer, no window,
// no lock on the module.
#include <cstdio>
#include <string>
#include <vector>

#include "control/control.h"
#include "apps/activex/com_object.h"
#include "platform/win32/gdi_counts.h"
#include "platform/win32/module.h"
#include "tests/win32/container.h"

namespace vumara::test {
namespace {

bool IsLit(uint32_t rgb) {
  // The default Line colours as 0x00RRGGBB: low green, mid yellow, high red.
  return rgb == 0x00FF00u || rgb == 0xFFFF00u || rgb == 0xFF0000u;
}

constexpr int kSweepLines = 40;
constexpr int kBlock = 1024;  // bins 1 .. 511 on 40 lines: about 12.8 bins a line

// The line of the linear axis that a tone on `bin` falls in.
int LineOfBin(int bin) { return (bin - 1) * kSweepLines / (kBlock / 2 - 1); }

TEST(SystemHost, HostWindowShowsALiveSweep) {
  const AtlAxGetControlFn getControl = SystemHostClass();
  ASSERT_NE(getControl, nullptr) << "atl.dll and its host window class";

  // A top-level host whose client area is 402 x 152: forty bars of 9 pixels.
  RECT frame{0, 0, 402, 152};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  HWND host =
      CreateWindowExW(0, L"AtlAxWin", L"OrqVumara2.Vumara2", WS_OVERLAPPEDWINDOW, 0, 0, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(host, nullptr);
  ShowWindow(host, SW_SHOW);
  UpdateWindow(host);
  {
    Ref<IUnknown> unknown;
    ASSERT_EQ(getControl(host, unknown.Out()), S_OK);
    Ref<IDispatch> dispatch;
    ASSERT_EQ(unknown->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
    Ref<IOleWindow> oleWindow;
    ASSERT_EQ(unknown->QueryInterface(IID_IOleWindow, oleWindow.OutVoid()), S_OK);
    HWND child = nullptr;
    ASSERT_EQ(oleWindow->GetWindow(&child), S_OK) << "the host activated the control in place";
    Ref<IOleObject> object;
    ASSERT_EQ(unknown->QueryInterface(IID_IOleObject, object.OutVoid()), S_OK);
    // Wine's host hands SetExtent a size in pixels where HIMETRIC belongs
    // (418 x 158 for this window), and the control keeps its window at its
    // extent's size: the host's own figure would shrink it to 16 x 6 pixels
    // at the first repaint. The test sets the extent of the host's client
    // area, as a host that converts units does.
    HDC screen = GetDC(nullptr);
    SIZEL extent{MulDiv(2540, 402, GetDeviceCaps(screen, LOGPIXELSX)),
                 MulDiv(2540, 152, GetDeviceCaps(screen, LOGPIXELSY))};
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    ASSERT_EQ(PutProperty(dispatch.get(), 24, I4(kSweepLines)), S_OK);  // LineCount
    ASSERT_EQ(PutProperty(dispatch.get(), 20, I4(600000)), S_OK);       // TickDelayTime: ticks hold the sweep
    ASSERT_EQ(SetMono44k(dispatch.get()), S_OK);

    // The sweep climbs from bin 20 to bin 250, half the axis; the repaint
    // worker draws as it goes, from its own thread.
    constexpr int kFirstBin = 20;
    constexpr int kLastBin = 250;
    for (int bin = kFirstBin; bin <= kLastBin; bin += 10) {
      ASSERT_EQ(SendBlock(dispatch.get(), Tone(kBlock, bin, 28000)), S_OK);
      PumpFor(10);
    }
    ASSERT_EQ(SendBlock(dispatch.get(), Tone(kBlock, kLastBin, 28000)), S_OK);
    PumpFor(60);  // a few repaints at 20 ms

    LONG w = 0;
    LONG h = 0;
    const std::vector<uint32_t> pixels = ReadWindowPixels(child, &w, &h);
    ASSERT_EQ(w, 402);
    ASSERT_EQ(h, 152);
    // Lit pixels per line, with the bars' columns: 9 pixels wide on a
    // 10-pixel step from column 1.
    std::vector<int> lit(kSweepLines, 0);
    for (LONG y = 0; y < h; ++y) {
      for (LONG x = 1; x < 1 + 10 * kSweepLines; ++x) {
        if (IsLit(pixels[static_cast<size_t>(y) * w + x])) ++lit[(x - 1) / 10];
      }
    }
    const int toneLine = LineOfBin(kLastBin);
    int brightest = 0;
    for (int i = 1; i < kSweepLines; ++i) brightest = lit[i] > lit[brightest] ? i : brightest;
    EXPECT_NEAR(brightest, toneLine, 1) << "the bar of the sweep's last frequency stands highest";
    EXPECT_GE(lit[brightest], 9 * 2 * 5) << "and lights at least five spot rows";
    // Lines the sweep crossed keep a tick (one lit spot row, 9 x 2 pixels)
    // high above their unlit bars; lines above the sweep show nothing lit.
    int ticked = 0;
    for (int i = LineOfBin(kFirstBin) + 1; i < toneLine - 1; ++i) ticked += lit[i] >= 18 ? 1 : 0;
    EXPECT_GE(ticked, toneLine - LineOfBin(kFirstBin) - 4) << "ticks along the sweep's path";
    for (int i = toneLine + 3; i < kSweepLines; ++i) EXPECT_EQ(lit[i], 0) << "line " << i;

    // The frame as a picture: scripts/win32-test turns it into a PNG.
    WritePpm(ProgramDir() + "atlaxwin-frame.ppm", pixels, w, h);
  }
  DestroyWindow(host);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Windows of this thread, top-level and child: the USER objects a control
// makes. (The system's per-process counts, GetGuiResources, are not kept
// under Wine: it answers 0 and ERROR_CALL_NOT_IMPLEMENTED.)
BOOL CALLBACK CountChild(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

BOOL CALLBACK CountWindowAndChildren(HWND hwnd, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  EnumChildWindows(hwnd, CountChild, count);
  return TRUE;
}

int ThreadWindows() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindowAndChildren, reinterpret_cast<LPARAM>(&count));
  return count;
}

bool operator==(const gfx::GdiCounts& a, const gfx::GdiCounts& b) {
  return a.windowDcs == b.windowDcs && a.memoryDcs == b.memoryDcs && a.bitmaps == b.bitmaps && a.pens == b.pens &&
         a.brushes == b.brushes;
}
std::string Text(const gfx::GdiCounts& c) {
  return "dcs " + std::to_string(c.windowDcs) + "+" + std::to_string(c.memoryDcs) + " bitmaps " +
         std::to_string(c.bitmaps) + " pens " + std::to_string(c.pens) + " brushes " + std::to_string(c.brushes);
}

// One lifetime: create, activate, feed (bars and curves, so pens and
// brushes are made too), deactivate, close, release.
void Cycle(IOleObject* object, Site* site, HWND parent, int round, bool inProgram) {
  Ref<IVumara2> control;
  ASSERT_EQ(object->QueryInterface(IID_IVumara2, control.OutVoid()), S_OK);
  ASSERT_EQ(object->SetClientSite(site), S_OK);
  ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, parent, &site->rect), S_OK);
  ASSERT_EQ(control->put_AutoRepaint(VARIANT_FALSE), S_OK);
  ASSERT_EQ(control->SetFormatArray(FQ_44_KHZ, MONO), S_OK);
  ASSERT_EQ(control->put_LineType(static_cast<tagLINETYPE>(round % 7)), S_OK);
  ASSERT_EQ(SendBlock(control.get(), Tone(1024, 10 + round % 200, 20000)), S_OK);
  // While active the control keeps its surfaces: the count sees them.
  if (inProgram) {
    EXPECT_GE(gfx::LiveGdiCounts().bitmaps, 1);
  }
  // A host's view drawing at another size composes in surfaces of its own.
  Ref<IViewObject> view;
  ASSERT_EQ(object->QueryInterface(IID_IViewObject, view.OutVoid()), S_OK);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 201, 101);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECTL bounds{0, 0, 201, 101};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory, &bounds, nullptr, nullptr, 0), S_OK);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  Ref<IOleInPlaceObject> inPlace;
  ASSERT_EQ(object->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()), S_OK);
  ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
  ASSERT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
  ASSERT_EQ(object->SetClientSite(nullptr), S_OK);
}

TEST_F(Container, TwoHundredLifetimesLeaveNothingBehind) {
  ShowWindow(parent_, SW_SHOW);
  object_.Reset();
  constexpr int kWarmUp = 7;  // every line type once, so one-time allocations are made before counting
  constexpr int kCycles = 200;
  struct Source {
    const char* name;
    bool inProgram;  // the test program's own copy, whose graphics layer's counts this test reads
  };
  for (const Source& source : {Source{"in-program copy", true}, Source{"vumara2.dll", false}}) {
    SCOPED_TRACE(source.name);
    auto create = [&](IOleObject** out) {
      return source.inProgram
                 ? activex::CreateComObject(nullptr, IID_IOleObject, reinterpret_cast<void**>(out))
                 : CreateControl(IID_IOleObject, out);
    };
    gfx::GdiCounts gdiBefore{};
    int windowsBefore = 0;
    for (int round = 0; round < kWarmUp + kCycles; ++round) {
      if (round == kWarmUp) {
        gdiBefore = gfx::LiveGdiCounts();
        windowsBefore = ThreadWindows();
      }
      Ref<IOleObject> object;
      ASSERT_EQ(create(object.Out()), S_OK);
      Cycle(object.get(), site_.get(), parent_, round, source.inProgram);
      if (HasFatalFailure()) return;
    }
    const gfx::GdiCounts gdiAfter = gfx::LiveGdiCounts();
    std::printf("%s, %d lifetimes: windows of this thread %d -> %d\n", source.name, kCycles, windowsBefore,
                ThreadWindows());
    EXPECT_EQ(ThreadWindows(), windowsBefore);
    if (source.inProgram) {
      std::printf("%s, %d lifetimes: GDI objects of the graphics layer %s -> %s\n", source.name, kCycles,
                  Text(gdiBefore).c_str(), Text(gdiAfter).c_str());
      EXPECT_TRUE(gdiAfter == gdiBefore) << Text(gdiBefore) << " -> " << Text(gdiAfter);
      EXPECT_TRUE(gdiAfter == (gfx::GdiCounts{0, 0, 0, 0, 0})) << "no control is alive: " << Text(gdiAfter);
      EXPECT_EQ(win32::Module::LockCount(), 0) << "the count DllCanUnloadNow answers by";
    }
  }
  using CanUnloadFn = HRESULT(WINAPI*)();
  auto canUnload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(Dll(), "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace
}  // namespace vumara::test
