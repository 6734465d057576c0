// The Windows test program: the tests run on a single-threaded apartment,
// as a host's control would, against vumara2.dll registered with regsvr32.
// initguid.h first: it makes the identifiers that the generated header
// declares into definitions in this file.
// clang-format off
#include <initguid.h>
// clang-format on

#include <gtest/gtest.h>

#include "tests/win32/com_test.h"

namespace vumara::test {

// Takes the full path of the running program, keeps everything up to and including its last
// backslash or slash, and adds the library's name: C:\t\tests.exe gives C:\t\vumara2.dll. If no
// separator is found, npos + 1 wraps to 0 and the bare file name remains.
std::wstring DllPath() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1) + L"vumara2.dll";
}

// The static is set on the first call, so every later call gets the same handle, a null one
// included if the load failed. Nothing here frees it, which keeps function addresses taken from it
// valid between tests.
HMODULE Dll() {
  static HMODULE module = LoadLibraryW(DllPath().c_str());
  return module;
}

// Waits for regsvr32 to end and returns its exit code, where 0 is success. If the process cannot
// be started the result is 0xFFFFFFFF.
DWORD RunRegsvr32(bool unregister) {
  std::wstring command = L"regsvr32.exe /s ";
  if (unregister) command += L"/u ";
  command += L"\"" + DllPath() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets a modifiable copy that carries its
  // own terminator.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return static_cast<DWORD>(-1);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

// Any failure to open the key, not just a missing one, reads as false.
bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Leaves the caller's text untouched on every failing path, and accepts plain REG_SZ values only.
bool ReadText(const std::wstring& path, const std::wstring& name, std::wstring* text) {
  wchar_t buffer[1024];
  DWORD bytes = sizeof(buffer);
  DWORD type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // An empty name asks for the key's default value. The size goes in as the buffer's capacity in
  // bytes and comes back as the bytes stored; a value that does not fit makes the call fail.
  const LONG e = RegQueryValueExW(key, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (e != ERROR_SUCCESS || type != REG_SZ) return false;
  // The stored size usually counts the terminator: "abc" arrives as 8 bytes, so 4 characters, and
  // the loop below cuts it to 3.
  text->assign(buffer, bytes / sizeof(wchar_t));
  while (!text->empty() && text->back() == L'\0') text->pop_back();
  return true;
}

// The braced text has 38 characters and a terminator, 39 in all, so it fits the buffer.
std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// The result is initialised without freeing what it held, so pass an empty VARIANT and clear it
// afterwards if it may own a string or object.
HRESULT GetProperty(IDispatch* d, DISPID id, VARIANT* result) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VariantInit(result);
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
}

// A property put must pass its value as an argument named DISPID_PROPERTYPUT. The copy is shallow:
// a string or object in the value still belongs to the caller.
HRESULT PutProperty(IDispatch* d, DISPID id, const VARIANT& value) {
  VARIANT arg = value;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

VARIANT I4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// The caller owns the allocated string and frees it with VariantClear.
VARIANT Bstr(const wchar_t* text) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(text);
  return x;
}

namespace {

// The steps build on each other: COM is initialised on the test thread, then the library is proved
// loadable, then it is registered so that tests can create the control by class. S_OK is required
// of CoInitialize, so a thread that already had COM, which answers S_FALSE, fails here.
class Apartment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_NE(Dll(), nullptr) << "vumara2.dll must lie next to the test program";
    ASSERT_EQ(RunRegsvr32(false), 0u) << "regsvr32 could not register vumara2.dll";
  }
  void TearDown() override { CoUninitialize(); }
};

}  // namespace
}  // namespace vumara::test

// The environment must be added before the tests run; GoogleTest then owns and deletes it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new vumara::test::Apartment);
  return RUN_ALL_TESTS();
}
