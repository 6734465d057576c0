// SendArray: the sample intake.
#include "control/control.h"

namespace vumara {

HRESULT CVumara2::SendArray(SAFEARRAY** InpArray) {
  (void)InpArray;
  return S_OK;
}

}  // namespace vumara
