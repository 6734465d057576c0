// Helpers of the Windows tests: a counted interface pointer, the DLL's
// path, the registry and a few VARIANT shorthands.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation.h"
// After the Windows headers, which it needs.
#include <cguid.h>

namespace vumara::test {

// Holds one reference; Release on destruction.
template <class I>
class Ref {
 public:
  Ref() = default;
  Ref(Ref&& other) noexcept : p_(other.Detach()) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Reset(); }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  I** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  I* operator->() const { return p_; }
  I* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  I* Detach() {
    I* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  I* p_ = nullptr;
};

// The reference count an object reports (AddRef's result minus the one it
// just took).
inline ULONG RefCount(IUnknown* unknown) {
  unknown->AddRef();
  return unknown->Release();
}

// vumara2.dll next to the test program.
std::wstring DllPath();

// The DLL loaded by this process (the same module COM loads).
HMODULE Dll();

// Runs regsvr32 (optionally /u) silently on the DLL; its exit code.
DWORD RunRegsvr32(bool unregister);

// Registry queries under HKEY_CLASSES_ROOT.
bool KeyExists(const std::wstring& path);
// The text of a value (empty name: the default value); nullopt-like: false when missing.
bool ReadText(const std::wstring& path, const std::wstring& name, std::wstring* text);

std::wstring GuidText(REFGUID guid);

// Creates the control through CoCreateInstance and asks for `I`.
template <class I>
HRESULT CreateControl(REFIID iid, I** out) {
  return CoCreateInstance(CLSID_Vumara2, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(out));
}

// IDispatch shorthands: a property get / put by dispid.
HRESULT GetProperty(IDispatch* d, DISPID id, VARIANT* result);
HRESULT PutProperty(IDispatch* d, DISPID id, const VARIANT& value);
VARIANT I4(LONG v);
VARIANT Bstr(const wchar_t* text);  // the caller clears it

}  // namespace vumara::test
