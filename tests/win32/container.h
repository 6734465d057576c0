// The test container of the Windows tests: a top-level parent window and a
// site (IOleClientSite, IOleInPlaceSite) that records every call the control
// makes of it, in order, with the rectangles of OnPosRectChange; and functions
// that pump messages and read a window's pixels back through GDI.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/win32/com_test.h"

namespace vumara::test {

inline LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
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
    if (onInPlaceActivate) onInPlaceActivate();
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
    return windowContext;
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
    posRects.push_back(*pos);
    rect = *pos;
    if (onPosRectChange) onPosRectChange(*pos);
    return S_OK;
  }

  void Clear() {
    calls.clear();
    posRects.clear();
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
  HRESULT windowContext = S_OK;  // what GetWindowContext answers
  std::vector<std::string> calls;
  std::vector<RECT> posRects;  // of every OnPosRectChange, in order
  // What the container does inside a notification, after recording it.
  std::function<void()> onInPlaceActivate;
  std::function<void(const RECT&)> onPosRectChange;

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
    // Wide and tall enough for the largest frame a test shows (804 x 304).
    parent_ = CreateWindowExW(0, wc.lpszClassName, L"container", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 900, 400,
                              nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(parent_, nullptr) << "a window needs an X display (xvfb-run)";
    site_ = std::make_unique<Site>(parent_);
    ASSERT_EQ(CreateObject(object_.Out()), S_OK);
  }
  // The control under test: the registered DLL's, made by CoCreateInstance.
  virtual HRESULT CreateObject(IOleObject** out) { return CreateControl(IID_IOleObject, out); }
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

// Ends the test program with a failure when the scope it guards has not
// finished within `ms` milliseconds: a thread that hangs (a host's thread in
// a deadlock) fails the run instead of stopping it for ever.
class Watchdog {
 public:
  Watchdog(DWORD ms, std::string what) : ms_(ms), what_(std::move(what)) {
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Watchdog::Main, this, 0, nullptr);
  }
  ~Watchdog() {
    SetEvent(done_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(done_);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  static DWORD WINAPI Main(void* arg) {
    auto* self = static_cast<Watchdog*>(arg);
    if (WaitForSingleObject(self->done_, self->ms_) == WAIT_TIMEOUT) {
      std::fprintf(stderr, "[  FAILED  ] %s: still running after %lu ms, the thread hangs\n", self->what_.c_str(),
                   static_cast<unsigned long>(self->ms_));
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
  }

  DWORD ms_;
  std::string what_;
  HANDLE done_ = nullptr;
  HANDLE thread_ = nullptr;
};

// Pumps this thread's messages for about `ms` milliseconds.
inline void PumpFor(DWORD ms) {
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

// The pixels of a window's client area (0x00RRGGBB, rows top to bottom),
// read in one BitBlt from the window's device context into a 32-bit DIB.
inline std::vector<uint32_t> ReadWindowPixels(HWND window, LONG* width = nullptr, LONG* height = nullptr) {
  RECT client{};
  GetClientRect(window, &client);
  const LONG w = client.right;
  const LONG h = client.bottom;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = GetDC(window);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  for (size_t i = 0; p != nullptr && i < out.size(); ++i) out[i] = p[i] & 0x00FFFFFFu;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, dc);
  return out;
}

// How many pixels of the window's client area have `color` (0x00BBGGRR),
// read in one copy into a 32-bit bitmap of our own.
inline int CountPixels(HWND window, COLORREF color) {
  // DIB pixels are 0x00RRGGBB; COLORREF is 0x00BBGGRR.
  const uint32_t wanted = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
  const std::vector<uint32_t> pixels = ReadWindowPixels(window);
  return static_cast<int>(std::count(pixels.begin(), pixels.end(), wanted));
}

// A block of samples as a real safe array (VT_I2, lower bound 0), handed to
// the control through IDispatch::Invoke (by reference, as automation clients
// pass SAFEARRAY(short)*) or through the interface's own table.
inline HRESULT SendBlock(IDispatch* dispatch, const std::vector<int16_t>& samples) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(samples.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  std::copy(samples.begin(), samples.end(), static_cast<SHORT*>(array->pvData));
  VARIANT block;
  VariantInit(&block);
  block.vt = VT_ARRAY | VT_I2 | VT_BYREF;
  block.pparray = &array;
  DISPPARAMS one{&block, nullptr, 1, 0};
  const HRESULT hr =
      dispatch->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr);
  SafeArrayDestroy(array);
  return hr;
}

inline HRESULT SendBlock(IVumara2* control, const std::vector<int16_t>& samples) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(samples.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  std::copy(samples.begin(), samples.end(), static_cast<SHORT*>(array->pvData));
  const HRESULT hr = control->SendArray(&array);
  SafeArrayDestroy(array);
  return hr;
}

// SetFormatArray(44100, MONO) through IDispatch.
inline HRESULT SetMono44k(IDispatch* dispatch) {
  VARIANT args[2];
  args[1] = I4(44100);
  args[0] = I4(1);
  DISPPARAMS format{args, nullptr, 2, 0};
  return dispatch->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &format, nullptr, nullptr, nullptr);
}

// A sine of `amplitude` on a whole bin of an n-sample block, so it stays in
// one band.
inline std::vector<int16_t> Tone(int n, int bin, double amplitude) {
  std::vector<int16_t> samples(n);
  for (int i = 0; i < n; ++i) {
    samples[i] = static_cast<int16_t>(amplitude * std::sin(2.0 * 3.14159265358979323846 * bin * i / n));
  }
  return samples;
}

inline VARIANT Bool(bool v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BOOL;
  x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}

// The system's "AtlAxWin" host window class, from atl.dll, loaded and
// registered once for the process: the class stays registered when the
// library is freed, and a second AtlAxWinInit then fails, so the library is
// never freed. Null getControl when atl.dll or its exports are missing.
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);
inline AtlAxGetControlFn SystemHostClass() {
  static const AtlAxGetControlFn getControl = []() -> AtlAxGetControlFn {
    HMODULE atl = LoadLibraryW(L"atl.dll");
    if (atl == nullptr) return nullptr;
    using InitFn = BOOL(WINAPI*)();
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
    auto get = reinterpret_cast<AtlAxGetControlFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
    if (init == nullptr || get == nullptr || !init()) return nullptr;
    return get;
  }();
  return getControl;
}

// The directory of the test program, with its separator.
inline std::string ProgramDir() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  return p.substr(0, p.find_last_of("\\/") + 1);
}

// Pixels (0x00RRGGBB) as a binary PPM, the form scripts/win32-test converts.
inline void WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, LONG w, LONG h) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (uint32_t p : pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
}

// Rectangles compare as text, so a failure shows both.
inline std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}
inline std::vector<std::string> Texts(const std::vector<RECT>& rects) {
  std::vector<std::string> out;
  for (const RECT& r : rects) out.push_back(Text(r));
  return out;
}

}  // namespace vumara::test
