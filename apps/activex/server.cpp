// The module's entry points: DllMain, the cached class factory of
// CLSID_Vumara2, DllCanUnloadNow, and registration through the registry
// script (resource "REGISTRY" 102) and the embedded type library.
#include <initguid.h>  // defines the identifiers the generated header declares

#include "apps/activex/com_object.h"
#include "platform/hosting.h"
#include "platform/win32/message_wait.h"
#include "platform/win32/module.h"
#include "platform/win32/registrar.h"
#include "resources/resource_ids.h"

using vumara::win32::Module;

namespace {

// The one class factory. It lives as long as the module; while anyone but
// the module holds it, it keeps the module loaded, so a factory pointer a
// client keeps never outlives the code behind it.
class ClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    const LONG refs = InterlockedIncrement(&refs_);
    if (refs == 1) Module::Lock();
    return static_cast<ULONG>(refs);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG refs = InterlockedDecrement(&refs_);
    if (refs == 0) Module::Unlock();
    return static_cast<ULONG>(refs);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return vumara::activex::CreateComObject(outer, riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      Module::Lock();
    } else {
      Module::Unlock();
    }
    return S_OK;
  }

 private:
  LONG refs_ = 0;
};

ClassFactory factory;

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// Whether the other registry view still registers this class: on 64-bit
// Windows the x64 and the x86 DLL are registered side by side, each under its
// own view's CLSID key, but the program identifiers, the type library's key
// and the interfaces' keys are one set that both share. Removing one DLL's
// registration must leave those to the other.
bool OtherViewRegistersClass() {
#ifdef _WIN64
  const REGSAM otherView = KEY_WOW64_32KEY;
#else
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return false;  // 32-bit Windows has one view
  const REGSAM otherView = KEY_WOW64_64KEY;
#endif
  const std::wstring key = L"CLSID\\" + GuidText(CLSID_Vumara2) + L"\\InprocServer32";
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | otherView, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// This architecture's entry of the type library's registration alone
// (TypeLib\{libid}\<version>\<lcid>\win32 or win64), for when the other
// architecture's DLL keeps the rest.
HRESULT RemoveTypeLibPath(const TLIBATTR& attr) {
  wchar_t key[128];
  wsprintfW(key, L"TypeLib\\%s\\%x.%x\\%lx\\%s", GuidText(attr.guid).c_str(), attr.wMajorVerNum, attr.wMinorVerNum,
            static_cast<unsigned long>(attr.lcid), attr.syskind == SYS_WIN64 ? L"win64" : L"win32");
  const LSTATUS status = RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT RunScript(bool registering, bool keepShared = false) {
  wchar_t path[MAX_PATH];
  HRESULT hr = Module::FileName(path, MAX_PATH);
  if (FAILED(hr)) return hr;
  std::wstring script;
  hr = vumara::win32::LoadRegistryScript(Module::Instance(), IDR_VUMARA2, &script);
  if (FAILED(hr)) return hr;
  std::vector<vumara::win32::RegistryRoot> roots;
#ifdef _WIN64
  const wchar_t* const syskind = L"win64";
#else
  const wchar_t* const syskind = L"win32";
#endif
  hr = vumara::win32::ParseRegistryScript(script,
                                          {{L"MODULE", path},
                                           {L"CLSID", GuidText(CLSID_Vumara2)},
                                           {L"LIBID", GuidText(LIBID_OrqVUMARA2Lib)},
                                           {L"SYSKIND", syskind}},
                                          &roots);
  if (FAILED(hr)) return hr;
  if (keepShared) {
    // Only the class key (under NoRemove CLSID) and this architecture's path
    // of the type library's neutral-locale entry are this view's own; the
    // entry's locale key goes only once neither architecture's path is left.
    for (auto& root : roots) {
      std::erase_if(root.keys, [](const vumara::win32::RegistryKey& k) {
        return lstrcmpiW(k.name.c_str(), L"CLSID") != 0 && lstrcmpiW(k.name.c_str(), L"TypeLib") != 0;
      });
    }
  }
  return vumara::win32::ApplyRegistryScript(roots, registering);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    Module::Attach(instance);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    const bool processEnding = reserved != nullptr;
    if (!processEnding) {
      vumara::host::ControlFrame::UnregisterWindowClass();
      vumara::platform::win32::ReleaseDispatchers();
    }
    Module::Detach(processEnding);
  }
  return TRUE;
}

STDAPI DllCanUnloadNow() {
  if (Module::LockCount() != 0) return S_FALSE;
  Module::ReleaseTypeInfo();
  return S_OK;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_Vumara2)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, object);
}

STDAPI DllRegisterServer() {
  HRESULT hr = RunScript(true);
  if (FAILED(hr)) return hr;
  wchar_t path[MAX_PATH];
  hr = Module::FileName(path, MAX_PATH);
  ITypeLib* lib = nullptr;
  if (SUCCEEDED(hr)) hr = Module::TypeLib(&lib);
  if (SUCCEEDED(hr)) {
    hr = RegisterTypeLib(lib, path, nullptr);
    lib->Release();
  }
  if (FAILED(hr)) RunScript(false);  // leave no half registration behind
  return hr;
}

STDAPI DllUnregisterServer() {
  const bool keepShared = OtherViewRegistersClass();
  // The script's entries first: UnRegisterTypeLib removes the library's
  // version key only when nothing but its own entries is left there, and the
  // script's neutral-locale entry is one more.
  const HRESULT script = RunScript(false, keepShared);
  HRESULT first = S_OK;
  ITypeLib* lib = nullptr;
  if (SUCCEEDED(Module::TypeLib(&lib))) {
    TLIBATTR* attr = nullptr;
    if (SUCCEEDED(lib->GetLibAttr(&attr))) {
      const HRESULT hr =
          keepShared ? RemoveTypeLibPath(*attr)
                     : UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
      // A library that is not registered is already what removal wants
      // (Wine reports that as E_INVALIDARG: the arguments come from the
      // library itself, so nothing else can be invalid about them).
      if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_LIBNOTREGISTERED && hr != E_INVALIDARG) first = hr;
      lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
  }
  return FAILED(first) ? first : script;
}
