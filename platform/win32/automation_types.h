// The automation vocabulary of the control on Windows: the system's own
// definitions of HRESULT, OLE_COLOR, VARIANT_BOOL, RECT, SIZEL, SAFEARRAY and
// the variant type tags, and the interface IVumara2 with its enumerations as
// widl generates them from resources/vumara.idl. The portable build has
// exactly these names (platform/portable/automation_types.h, and
// control/interface.h, which declares IVumara2 from the property table).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

// windows.h first: the others build on its definitions.
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>
// clang-format on

// Generated into the build tree from resources/vumara.idl.
#include "vumara_idl.h"
