// The control inside a container: a parent window and a site that records
// what the control asks of it. In-place activation creates the control's
// child window at the site's rectangle; deactivation and Close take it
// away; the view, control and quick-activation interfaces answer as a
// container expects.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/win32/com_test.h"

namespace vumara::test {
namespace {

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// IOleClientSite and IOleInPlaceSite of a container, counting calls.
class Site final : public IOleClientSite, public IOleInPlaceSite {
 public:
  explicit Site(HWND parent) : parent_(parent) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(riid, IID_IOleInPlaceSite) || IsEqualIID(riid, IID_IOleWindow)) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override {
    calls.push_back("SaveObject");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** m) override {
    *m = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** c) override {
    *c = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* w) override {
    *w = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override {
    calls.push_back("CanInPlaceActivate");
    return refuse ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override {
    calls.push_back("OnInPlaceActivate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override {
    calls.push_back("OnUIActivate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO) override {
    calls.push_back("GetWindowContext");
    *frame = nullptr;
    *doc = nullptr;
    *pos = rect;
    *clip = rect;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override {
    calls.push_back("OnUIDeactivate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
    calls.push_back("OnInPlaceDeactivate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT pos) override {
    calls.push_back("OnPosRectChange");
    rect = *pos;
    return S_OK;
  }

  bool Called(const char* name) const {
    for (const std::string& c : calls) {
      if (c == name) return true;
    }
    return false;
  }

  ULONG refs = 1;
  RECT rect{10, 20, 10 + 192, 20 + 192};  // the extent's 5080 HIMETRIC at 96 dpi
  bool refuse = false;
  std::vector<std::string> calls;

 private:
  HWND parent_;
};

class Container : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VumaraTestContainer";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, wc.lpszClassName, L"container", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 400, 400,
                              nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(parent_, nullptr) << "a window needs an X display (xvfb-run)";
    site_ = std::make_unique<Site>(parent_);
    ASSERT_EQ(CreateControl(IID_IOleObject, object_.Out()), S_OK);
  }
  void TearDown() override {
    object_.Reset();
    if (site_) {
      EXPECT_EQ(site_->refs, 1u) << "the control let go of the site";
    }
    DestroyWindow(parent_);
  }
  HWND ControlWindow() {
    Ref<IOleWindow> window;
    HWND hwnd = nullptr;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleWindow, window.OutVoid()))) window->GetWindow(&hwnd);
    return hwnd;
  }

  HWND parent_ = nullptr;
  std::unique_ptr<Site> site_;
  Ref<IOleObject> object_;
};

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

TEST_F(Container, DestroyedWhileActiveLeavesNothingBehind) {
  ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
  ASSERT_EQ(object_->DoVerb(OLEIVERB_SHOW, nullptr, site_.get(), 0, parent_, nullptr), S_OK);
  HWND window = ControlWindow();
  ASSERT_NE(window, nullptr);
  object_.Reset();  // no Close: the last release tears the active control down
  EXPECT_FALSE(IsWindow(window));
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

// Pumps this thread's messages for about `ms` milliseconds.
void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// How many pixels of the window's client area have `color` (0x00BBGGRR),
// read in one copy into a 32-bit bitmap of our own.
int CountPixels(HWND window, COLORREF color) {
  RECT client{};
  GetClientRect(window, &client);
  const LONG w = client.right;
  const LONG h = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = GetDC(window);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  GdiFlush();
  // DIB pixels are 0x00RRGGBB; COLORREF is 0x00BBGGRR.
  const uint32_t wanted = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
  int count = 0;
  const auto* p = static_cast<const uint32_t*>(bits);
  for (LONG i = 0; p != nullptr && i < w * h; ++i) count += (p[i] & 0x00FFFFFFu) == wanted ? 1 : 0;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, dc);
  return count;
}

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
  HMODULE atl = LoadLibraryW(L"atl.dll");
  ASSERT_NE(atl, nullptr);
  using InitFn = BOOL(WINAPI*)();
  using GetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);
  auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
  auto getControl = reinterpret_cast<GetControlFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(getControl, nullptr);
  ASSERT_TRUE(init());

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
  FreeLibrary(atl);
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
