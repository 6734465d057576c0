// A small registrar for the registry scripts the module carries (resource
// type "REGISTRY"): parses the script into a tree of keys and values, then
// writes it (registration) or removes what it names (unregistration).
//
// Script form, as in resources/vumara.rgs:
//   HKCR { [NoRemove|ForceRemove|Delete] name [= s 'text' | = d 'number'] [{ ... }] }
// inside a key's braces also `val name = s 'text'` for a named value. Names
// are bare words or quoted with '...' ('' inside quotes is one quote).
// %NAME% is replaced by the value given for NAME; %% is a percent sign.
//
// Removal: a NoRemove key stays and only what it contains is removed; a
// ForceRemove key goes with everything under it; any other key goes after
// its contents once it has no subkeys left. A ForceRemove key is also cleared
// before registration writes it afresh; a Delete key is deleted by
// registration and left alone by removal.
#pragma once

#include <string>
#include <vector>

#include "platform/automation.h"

namespace vumara::win32 {

struct RegistryValue {
  std::wstring name;    // empty for the key's default value
  wchar_t type = L's';  // 's' text (REG_SZ), 'd' number (REG_DWORD)
  std::wstring text;
  DWORD number = 0;
};

struct RegistryKey {
  enum class Flag { kNone, kNoRemove, kForceRemove, kDelete };
  std::wstring name;
  Flag flag = Flag::kNone;
  std::vector<RegistryValue> values;  // the default value, if any, first
  std::vector<RegistryKey> subkeys;
};

struct RegistryRoot {
  HKEY hive = nullptr;
  std::vector<RegistryKey> keys;
};

struct RegistryReplacement {
  std::wstring name;
  std::wstring value;
};

// Parses `script`. A syntax error, an unknown root, an unknown replacement
// or an unterminated quote gives E_INVALIDARG and no tree.
HRESULT ParseRegistryScript(const std::wstring& script, const std::vector<RegistryReplacement>& replacements,
                            std::vector<RegistryRoot>* roots);

// Writes or removes the tree. With `redirect` set, every root is taken to
// be that key instead (tests run scripts without touching the real hives).
// Keys and values that are missing on removal are not an error; the first
// other failure is returned after the rest has been tried.
HRESULT ApplyRegistryScript(const std::vector<RegistryRoot>& roots, bool registering, HKEY redirect = nullptr);

// The script of resource type "REGISTRY" with `id` in `module`, as text.
HRESULT LoadRegistryScript(HINSTANCE module, UINT id, std::wstring* script);

}  // namespace vumara::win32
