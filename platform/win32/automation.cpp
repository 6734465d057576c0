#include "platform/automation.h"

namespace vumara {

SampleArrayView ViewSampleArray(SAFEARRAY* array) {
  SampleArrayView view;
  if (array == nullptr) {
    view.boundStatus = E_INVALIDARG;
    return view;
  }
  view.dimensions = SafeArrayGetDim(array);
  VARTYPE vt = VT_EMPTY;
  // An array made without a type tag (no FADF_HAVEVARTYPE) reports none; its
  // element size still tells whether it holds 16-bit values.
  if (FAILED(SafeArrayGetVartype(array, &vt))) vt = VT_EMPTY;
  view.shortElements = (vt == VT_I2 || vt == VT_UI2) || (vt == VT_EMPTY && SafeArrayGetElemsize(array) == 2);

  LONG lower = 0;
  LONG upper = 0;
  view.boundStatus = SafeArrayGetUBound(array, 1, &upper);
  view.upperBound = SUCCEEDED(view.boundStatus) ? upper : 0;
  const HRESULT lowerStatus = SafeArrayGetLBound(array, 1, &lower);
  view.data = static_cast<const int16_t*>(array->pvData);

  // What may be read: the elements of dimension 1, and only when the array
  // has exactly one dimension of 16-bit elements. A multi-dimensional array
  // is never read as if it were flat.
  const int64_t held = static_cast<int64_t>(upper) - lower + 1;
  const bool readable = view.data != nullptr && view.shortElements && view.dimensions == 1 &&
                        SUCCEEDED(view.boundStatus) && SUCCEEDED(lowerStatus) && held > 0;
  view.available = readable ? held : 0;
  return view;
}

}  // namespace vumara
