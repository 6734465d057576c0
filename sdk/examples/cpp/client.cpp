// A C++ client of the vumara control with nothing but the SDK's header and
// the system's COM libraries: it creates the control by its class, calls
// IVumara2 through its vtable, hands it a block of samples in a SAFEARRAY,
// and prints what it read back. Exits 0 when every call did what it should.
//
//   x86_64-w64-mingw32-g++ -O2 -I../../include client.cpp -o client.exe -lole32 -loleaut32 -luuid
//
// The control must be registered (the installer package, or regsvr32 of the
// DLL whose bitness matches this program's).
#include <initguid.h>  // before vumara.h: its GUIDs are defined in this file
#include <windows.h>

#include <cmath>
#include <cstdio>

#include "vumara.h"

namespace {

int failures = 0;

void Check(const char* what, HRESULT hr) {
  std::printf("%-40s %s (0x%08lx)\n", what, SUCCEEDED(hr) ? "ok" : "FAILED", static_cast<unsigned long>(hr));
  if (FAILED(hr)) ++failures;
}

void Expect(const char* what, long got, long expected) {
  std::printf("%-40s %ld%s\n", what, got, got == expected ? "" : " (unexpected)");
  if (got != expected) ++failures;
}

// One block of interleaved 16-bit stereo samples (a 1 kHz tone at 44.1 kHz)
// as the control takes it: a one-dimensional SAFEARRAY of VT_I2.
SAFEARRAY* ToneBlock(ULONG frames) {
  SAFEARRAY* block = SafeArrayCreateVector(VT_I2, 0, frames * 2);
  if (block == nullptr) return nullptr;
  short* samples = nullptr;
  if (FAILED(SafeArrayAccessData(block, reinterpret_cast<void**>(&samples)))) {
    SafeArrayDestroy(block);
    return nullptr;
  }
  for (ULONG i = 0; i < frames; ++i) {
    const short s = static_cast<short>(12000.0 * std::sin(2.0 * 3.14159265358979 * 1000.0 * i / 44100.0));
    samples[2 * i] = s;
    samples[2 * i + 1] = s;
  }
  SafeArrayUnaccessData(block);
  return block;
}

}  // namespace

int main() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Check("CoInitializeEx", hr);
  if (FAILED(hr)) return 1;

  IVumara2* control = nullptr;
  hr = CoCreateInstance(CLSID_Vumara2, nullptr, CLSCTX_INPROC_SERVER, IID_IVumara2, reinterpret_cast<void**>(&control));
  Check("CoCreateInstance(CLSID_Vumara2)", hr);
  if (FAILED(hr)) {
    std::printf("the control is not registered for %d-bit programs\n", static_cast<int>(sizeof(void*) * 8));
    CoUninitialize();
    return 1;
  }

  long lineCount = 0;
  Check("get_LineCount", control->get_LineCount(&lineCount));
  Expect("LineCount (default)", lineCount, 100);
  Check("put_LineCount(32)", control->put_LineCount(32));
  Check("get_LineCount", control->get_LineCount(&lineCount));
  Expect("LineCount", lineCount, 32);

  Check("put_LineType(ltColorTransform)", control->put_LineType(ltColorTransform));
  Check("put_BackColor(0x101018)", control->put_BackColor(0x101018));
  OLE_COLOR back = 0;
  Check("get_BackColor", control->get_BackColor(&back));
  Expect("BackColor", static_cast<long>(back), 0x101018);

  Check("SetFormatArray(FQ_44_KHZ, STEREO)", control->SetFormatArray(FQ_44_KHZ, STEREO));
  SAFEARRAY* block = ToneBlock(1024);
  if (block == nullptr) {
    Check("SafeArrayCreateVector", E_OUTOFMEMORY);
  } else {
    for (int i = 0; i < 4; ++i) Check("SendArray(1024 stereo frames)", control->SendArray(&block));
    SafeArrayDestroy(block);
  }
  Check("Repaint", control->Repaint());

  control->Release();
  CoUninitialize();
  std::printf("%s\n", failures == 0 ? "vumara client: all calls succeeded" : "vumara client: some calls failed");
  return failures == 0 ? 0 : 1;
}
