// The automation types for the GDI twin, which needs only the system's
// colour and rectangle types and not the control's generated interface
// header; it stands in for the real platform/win32/automation_types.h on the
// twin's include path.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <olectl.h>
