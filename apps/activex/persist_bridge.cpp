/*
 * Carries property values between the record code's persist::Variant and automation VARIANTs, by
 * string conversion and by property gets and puts through IDispatch::Invoke. One table of number
 * tags generates the cases of both ToVariant and FromVariant, so the two directions accept the
 * same types. A put goes through ToVariant and a get comes back through FromVariant. Each function
 * that fills a local VARIANT also clears it, since a persist::Variant keeps its own copy of the
 * text.
 */
#include "apps/activex/persist_bridge.h"

namespace vumara::activex {

// The tags whose value is a number: the member of VARIANT that holds it, its
// type there, and the member of persist::Variant that carries it.
#define VUMARA_NUMBER_TAGS(X)                \
  X(VT_I1, cVal, CHAR, integer)              \
  X(VT_UI1, bVal, BYTE, integer)             \
  X(VT_I2, iVal, SHORT, integer)             \
  X(VT_UI2, uiVal, USHORT, integer)          \
  X(VT_I4, lVal, LONG, integer)              \
  X(VT_UI4, ulVal, ULONG, integer)           \
  X(VT_INT, intVal, INT, integer)            \
  X(VT_UINT, uintVal, UINT, integer)         \
  X(VT_I8, llVal, LONGLONG, integer)         \
  X(VT_UI8, ullVal, ULONGLONG, integer)      \
  X(VT_BOOL, boolVal, VARIANT_BOOL, integer) \
  X(VT_ERROR, scode, SCODE, integer)         \
  X(VT_CY, cyVal.int64, LONGLONG, integer)   \
  X(VT_R4, fltVal, FLOAT, real)              \
  X(VT_R8, dblVal, DOUBLE, real)             \
  X(VT_DATE, date, DATE, real)

HRESULT ToVariant(const persist::Variant& in, VARIANT* out) {
  VariantInit(out);
  switch (in.vt) {
#define VUMARA_TO_VARIANT(Tag, Member, Type, Field) \
  case Tag:                                         \
    out->Member = static_cast<Type>(in.Field);      \
    break;
    VUMARA_NUMBER_TAGS(VUMARA_TO_VARIANT)
#undef VUMARA_TO_VARIANT
    case VT_BSTR:
      // The explicit length keeps embedded nulls. Empty text still gives a non-null BSTR, so null
      // here means only that memory ran out.
      out->bstrVal =
          SysAllocStringLen(reinterpret_cast<const OLECHAR*>(in.text.data()), static_cast<UINT>(in.text.size()));
      if (out->bstrVal == nullptr) return E_OUTOFMEMORY;
      break;
    case VT_EMPTY:
    case VT_NULL:
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  // Set last, so after a failure `out` is still VT_EMPTY and callers may return without clearing
  // it.
  out->vt = in.vt;
  return S_OK;
}

// Fills a local value first, so `*out` is untouched when the type is refused. By-reference and
// array types match no case and are refused too.
HRESULT FromVariant(const VARIANT& in, persist::Variant* out) {
  persist::Variant v;
  v.vt = in.vt;
  switch (in.vt) {
#define VUMARA_FROM_VARIANT(Tag, Member, Type, Field)    \
  case Tag:                                              \
    v.Field = static_cast<decltype(v.Field)>(in.Member); \
    break;
    // A currency of 1.5 is carried as the integer 15000, its scaled form, and VARIANT_TRUE as -1.
    VUMARA_NUMBER_TAGS(VUMARA_FROM_VARIANT)
#undef VUMARA_FROM_VARIANT
    case VT_BSTR:
      if (in.bstrVal != nullptr) {
        v.text.assign(reinterpret_cast<const char16_t*>(in.bstrVal), SysStringLen(in.bstrVal));
      }
      break;
    case VT_EMPTY:
    case VT_NULL:
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  *out = std::move(v);
  return S_OK;
}

#undef VUMARA_NUMBER_TAGS

HRESULT AutomationTagConversion::FromString(const std::u16string& text, VARTYPE tag, persist::Variant* value) {
  if (tag == VT_EMPTY || tag == VT_NULL) return DISP_E_TYPEMISMATCH;
  VARIANT in;
  HRESULT hr = ToVariant(persist::Variant::String(text), &in);
  if (FAILED(hr)) return hr;
  VARIANT converted;
  VariantInit(&converted);
  hr = VariantChangeType(&converted, &in, 0, tag);
  if (SUCCEEDED(hr)) {
    hr = FromVariant(converted, value);
    // FromVariant left `value` alone, so the second attempt can fill it; its tag is then VT_BSTR,
    // not the one asked for.
    if (hr == DISP_E_BADVARTYPE) {
      // A type the record code has no field for: its exact text.
      VARIANT asText;
      VariantInit(&asText);
      hr = VariantChangeType(&asText, &converted, 0, VT_BSTR);
      if (SUCCEEDED(hr)) hr = FromVariant(asText, value);
      VariantClear(&asText);
    }
  }
  VariantClear(&converted);
  VariantClear(&in);
  return hr;
}

HRESULT InvokeDispatch::GetProperty(persist::DispId dispid, persist::Variant* value) {
  if (dispatch_ == nullptr || value == nullptr) return E_POINTER;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr =
      dispatch_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  if (SUCCEEDED(hr)) hr = FromVariant(result, value);
  // Needed even when FromVariant refuses the result, which may hold an object reference.
  VariantClear(&result);
  return hr;
}

HRESULT InvokeDispatch::PutProperty(persist::DispId dispid, const persist::Variant& value) {
  if (dispatch_ == nullptr) return E_POINTER;
  VARIANT argument;
  HRESULT hr = ToVariant(value, &argument);
  if (FAILED(hr)) return hr;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  hr = dispatch_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                         nullptr);
  // The caller of Invoke owns the arguments, so the BSTR is freed here whether or not the put
  // succeeded.
  VariantClear(&argument);
  return hr;
}

}  // namespace vumara::activex
