#include "platform/win32/module.h"

#include <atomic>

namespace vumara::win32 {
namespace {

std::atomic<HINSTANCE> instance{nullptr};
std::atomic<LONG> lockCount{0};

// The type library and the descriptions taken from it. Filled on first use
// on the apartment thread and read from there; the lock keeps two apartments
// of one process from loading it twice.
struct TypeCache {
  TypeCache() { InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  ITypeLib* lib = nullptr;
  struct Entry {
    GUID guid;
    ITypeInfo* info;
  };
  Entry entries[4] = {};
  int used = 0;
};

TypeCache& Cache() {
  static TypeCache* cache = new TypeCache;  // outlives every static object
  return *cache;
}

}  // namespace

void Module::Attach(HINSTANCE module) { instance.store(module); }

void Module::Detach(bool processEnding) {
  // At process end other DLLs may already be gone; calling into oleaut32
  // then is not safe, and the memory goes with the process anyway.
  if (!processEnding) ReleaseTypeInfo();
}

HINSTANCE Module::Instance() {
  HINSTANCE known = instance.load();
  if (known != nullptr) return known;
  HMODULE found = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&Module::Instance), &found);
  return found;
}

LONG Module::Lock() { return ++lockCount; }
LONG Module::Unlock() { return --lockCount; }
LONG Module::LockCount() { return lockCount.load(); }

HRESULT Module::FileName(wchar_t* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return E_POINTER;
  const DWORD length = GetModuleFileNameW(Instance(), buffer, size);
  if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
  if (length >= size) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  return S_OK;
}

HRESULT Module::TypeLib(ITypeLib** lib) {
  if (lib == nullptr) return E_POINTER;
  *lib = nullptr;
  TypeCache& c = Cache();
  EnterCriticalSection(&c.lock);
  HRESULT hr = S_OK;
  if (c.lib == nullptr) {
    wchar_t path[MAX_PATH];
    hr = FileName(path, MAX_PATH);
    if (SUCCEEDED(hr)) hr = LoadTypeLibEx(path, REGKIND_NONE, &c.lib);
  }
  if (SUCCEEDED(hr)) {
    *lib = c.lib;
    c.lib->AddRef();
  }
  LeaveCriticalSection(&c.lock);
  return hr;
}

HRESULT Module::TypeInfoOf(REFGUID guid, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  TypeCache& c = Cache();
  EnterCriticalSection(&c.lock);
  for (int i = 0; i < c.used; ++i) {
    if (IsEqualGUID(c.entries[i].guid, guid)) {
      *info = c.entries[i].info;
      (*info)->AddRef();
      LeaveCriticalSection(&c.lock);
      return S_OK;
    }
  }
  ITypeLib* lib = nullptr;
  HRESULT hr = TypeLib(&lib);  // the lock is re-entrant
  ITypeInfo* found = nullptr;
  if (SUCCEEDED(hr)) {
    hr = lib->GetTypeInfoOfGuid(guid, &found);
    lib->Release();
  }
  if (SUCCEEDED(hr)) {
    if (c.used < static_cast<int>(sizeof(c.entries) / sizeof(c.entries[0]))) {
      c.entries[c.used++] = {guid, found};
      found->AddRef();
    }
    *info = found;
  }
  LeaveCriticalSection(&c.lock);
  return hr;
}

void Module::ReleaseTypeInfo() {
  TypeCache& c = Cache();
  EnterCriticalSection(&c.lock);
  for (int i = 0; i < c.used; ++i) c.entries[i].info->Release();
  c.used = 0;
  if (c.lib != nullptr) c.lib->Release();
  c.lib = nullptr;
  LeaveCriticalSection(&c.lock);
}

}  // namespace vumara::win32
