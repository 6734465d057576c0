// The COM object of the control: CVumara2 completed into the creatable,
// aggregatable object of CLSID_Vumara2, with the OLE control interfaces
// (embedding, in-place activation, viewing, persistence, connection point,
// safety, quick activation, data object) answering from one table. The class
// itself lives in apps/activex/com_object.cpp.
#pragma once

#include "platform/automation.h"

namespace vumara::activex {

// IClassFactory::CreateInstance: a new object, asked for `riid`. Under an
// outer unknown only IUnknown may be asked for (CLASS_E_NOAGGREGATION
// otherwise), and the object then hands out its inner, non-delegating one.
// E_POINTER for a null `object`, E_OUTOFMEMORY when nothing could be made.
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** object);

}  // namespace vumara::activex
