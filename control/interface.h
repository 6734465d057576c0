// IVumara2, the control's automation interface. The Windows build takes the
// class that widl makes of resources/vumara.idl (through platform/automation.h);
// every other build declares it here from the property table: Repaint,
// SendArray and SetFormatArray, then the get (and, for read-write rows, the
// put) of every row in table order, which is the order of the interface's
// table of operations. Only the control's own room and its bindings include
// this header: the rest of the system sees the automation types alone.
#pragma once

#include "control/property_table.h"
#include "platform/automation.h"

#if !defined(_WIN32)

#define VUMARA_INTERFACE_rw(Name, Type)                         \
  virtual HRESULT STDMETHODCALLTYPE get_##Name(Type* pVal) = 0; \
  virtual HRESULT STDMETHODCALLTYPE put_##Name(Type newVal) = 0;
#define VUMARA_INTERFACE_ro(Name, Type) virtual HRESULT STDMETHODCALLTYPE get_##Name(Type* pVal) = 0;
#define VUMARA_INTERFACE(Name, Id, Type, Kind, Storage, FieldType, Default, Adjust, Steps, Access, ...) \
  VUMARA_INTERFACE_##Access(Name, Type)

// In the project's namespace (where the Windows header's global one is
// found as well): the static library then defines no type information
// outside it that could meet a program's own IVumara2.
namespace vumara {

class IVumara2 {
 public:
  virtual HRESULT STDMETHODCALLTYPE Repaint() = 0;
  virtual HRESULT STDMETHODCALLTYPE SendArray(SAFEARRAY** InpArray) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFormatArray(FrequencyConstants Frequency, ChannelsConstants Channels) = 0;
  VUMARA_PROPERTIES(VUMARA_INTERFACE)

 protected:
  ~IVumara2() = default;
};

}  // namespace vumara

#undef VUMARA_INTERFACE
#undef VUMARA_INTERFACE_ro
#undef VUMARA_INTERFACE_rw

#endif
