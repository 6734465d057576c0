// The automation types the control is written in (HRESULT, OLE_COLOR,
// VARIANT_BOOL, RECT, SIZEL, SAFEARRAY, the interface's enumerations). The
// Windows build takes them from the system headers and from the header that
// widl makes of resources/vumara.idl (which also declares IVumara2); every
// other build takes the portable definitions, which have the same names,
// values and layouts, and declares IVumara2 in control/interface.h.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include "platform/win32/automation_types.h"
#else
#include "platform/portable/automation_types.h"
#endif

namespace vumara {

// What the sample intake reads of a safe array. `data` points at the first
// element in memory order; `available` is how many 16-bit elements the array
// really holds (0 when it is not a one-dimensional array of 16-bit integers).
struct SampleArrayView {
  const int16_t* data = nullptr;
  LONG upperBound = 0;      // upper bound of dimension 1, as the bound query gave it
  HRESULT boundStatus = S_OK;  // result of the bound query
  int64_t available = 0;    // elements that may be read from `data`
  bool shortElements = true;   // the element type is a 16-bit integer
  unsigned dimensions = 1;
};

// Reads the bounds, element type and data pointer of a sample array without
// copying or locking it. A null array gives a view with boundStatus failed.
SampleArrayView ViewSampleArray(SAFEARRAY* array);

}  // namespace vumara
