#include "platform/automation.h"

namespace vumara {

SampleArrayView ViewSampleArray(SAFEARRAY* array) {
  SampleArrayView view;
  if (array == nullptr) {
    view.boundStatus = E_INVALIDARG;
    return view;
  }
  view.shortElements = array->vt == VT_I2 || array->vt == VT_UI2;
  view.dimensions = array->cDims;
  view.boundStatus = array->boundStatus;
  view.upperBound = SUCCEEDED(array->boundStatus) ? array->upperBound : 0;
  view.data = array->data;
  // What the array really holds: dimension 1 from its lower to its upper bound.
  const int64_t held = static_cast<int64_t>(array->upperBound) - array->lowerBound + 1;
  view.available = (array->data != nullptr && view.shortElements && array->cDims == 1 && held > 0) ? held : 0;
  return view;
}

}  // namespace vumara
