// The in-process server module: its instance handle, its lock count (one
// lock per live object and per IClassFactory::LockServer(TRUE)), and the
// type library it carries as resource 1, loaded once from the module file.
#pragma once

#include "platform/automation.h"

namespace vumara::win32 {

class Module {
 public:
  // DllMain: attach records the instance; detach releases what the module
  // still holds (only when the library is being freed, not at process end).
  static void Attach(HINSTANCE instance);
  static void Detach(bool processEnding);

  // The module's instance; found from this code's address when Attach has
  // not run (a test program that links the control statically).
  static HINSTANCE Instance();

  static LONG Lock();
  static LONG Unlock();
  static LONG LockCount();

  // The full path of the module file.
  static HRESULT FileName(wchar_t* buffer, DWORD size);

  // The type library embedded in the module (LoadTypeLibEx on the module's
  // own path, not from the registry). The result holds a reference.
  static HRESULT TypeLib(ITypeLib** lib);
  // The type description of `guid` in that library, loaded once and kept.
  static HRESULT TypeInfoOf(REFGUID guid, ITypeInfo** info);

  // Releases the cached type library and type descriptions; DllCanUnloadNow
  // calls it once nothing holds the module any more.
  static void ReleaseTypeInfo();
};

}  // namespace vumara::win32
