// Small COM pieces the object and the module share: the enumerators of
// connection points and connections, and identifiers the system headers of
// this toolchain do not always provide.
#pragma once

#include <vector>

#include "platform/automation.h"

namespace vumara::win32 {

// The system's stock colour property page.
inline constexpr GUID kStockColorPage = {0x7ebdaae1, 0x8120, 0x11cf, {0x89, 0x9f, 0x00, 0xaa, 0x00, 0x68, 0x8b, 0x10}};

// An IEnumConnectionPoints over `points`, which belong to `owner`; the
// enumerator holds a reference on the owner while it lives.
HRESULT MakeConnectionPointEnumerator(IUnknown* owner, const std::vector<IConnectionPoint*>& points,
                                      IEnumConnectionPoints** result);

// An IEnumConnections over a snapshot of `connections`; it holds a reference
// on each sink while it lives and hands out references of their own.
HRESULT MakeConnectionEnumerator(const std::vector<CONNECTDATA>& connections, IEnumConnections** result);

}  // namespace vumara::win32
