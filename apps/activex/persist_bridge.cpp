/*
 * Carries property values between the record code's tagged Variant and automation VARIANTs.
 * ToVariant and FromVariant are the two directions; the string conversion and the property get and
 * put are built on them and clear the VARIANTs they fill. Both directions accept the same list of
 * tags and answer DISP_E_BADVARTYPE to others, so arrays and by-reference values do not pass.
 */
#include "apps/activex/persist_bridge.h"

namespace vumara::activex {

HRESULT ToVariant(const persist::Variant& in, VARIANT* out) {
  VariantInit(out);
  switch (in.vt) {
    case VT_I1:
      out->cVal = static_cast<CHAR>(in.integer);
      break;
    // The integer cases narrow without a range check, keeping the low bits: 300 under VT_UI1
    // becomes 44.
    case VT_UI1:
      out->bVal = static_cast<BYTE>(in.integer);
      break;
    case VT_I2:
      out->iVal = static_cast<SHORT>(in.integer);
      break;
    case VT_UI2:
      out->uiVal = static_cast<USHORT>(in.integer);
      break;
    case VT_I4:
      out->lVal = static_cast<LONG>(in.integer);
      break;
    case VT_UI4:
      out->ulVal = static_cast<ULONG>(in.integer);
      break;
    case VT_INT:
      out->intVal = static_cast<INT>(in.integer);
      break;
    case VT_UINT:
      out->uintVal = static_cast<UINT>(in.integer);
      break;
    case VT_I8:
      out->llVal = in.integer;
      break;
    case VT_UI8:
      out->ullVal = static_cast<ULONGLONG>(in.integer);
      break;
    case VT_BOOL:
      out->boolVal = static_cast<VARIANT_BOOL>(in.integer);
      break;
    case VT_ERROR:
      out->scode = static_cast<SCODE>(in.integer);
      break;
    // Currency travels as its raw integer, scaled by 10,000, so 1.5 is 15000 and no rounding
    // occurs.
    case VT_CY:
      out->cyVal.int64 = in.integer;
      break;
    case VT_R4:
      out->fltVal = static_cast<FLOAT>(in.real);
      break;
    case VT_R8:
      out->dblVal = in.real;
      break;
    case VT_DATE:
      out->date = in.real;
      break;
    case VT_BSTR:
      // The length is passed explicitly, so embedded null characters survive; FromVariant reads it
      // back with SysStringLen for the same reason.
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
  // The tag is set last. On an early return out is still VT_EMPTY and owns nothing, so callers may
  // leave without VariantClear.
  out->vt = in.vt;
  return S_OK;
}

HRESULT FromVariant(const VARIANT& in, persist::Variant* out) {
  // Filled locally and moved out at the end, so a refused type leaves *out untouched.
  persist::Variant v;
  v.vt = in.vt;
  switch (in.vt) {
    case VT_I1:
      v.integer = in.cVal;
      break;
    case VT_UI1:
      v.integer = in.bVal;
      break;
    case VT_I2:
      v.integer = in.iVal;
      break;
    case VT_UI2:
      v.integer = in.uiVal;
      break;
    case VT_I4:
      v.integer = in.lVal;
      break;
    case VT_UI4:
      v.integer = in.ulVal;
      break;
    case VT_INT:
      v.integer = in.intVal;
      break;
    case VT_UINT:
      v.integer = in.uintVal;
      break;
    case VT_I8:
      v.integer = in.llVal;
      break;
    case VT_UI8:
      // Values above the signed maximum wrap to negative, and ToVariant's cast restores them: 2^64
      // - 1 is held as -1.
      v.integer = static_cast<int64_t>(in.ullVal);
      break;
    case VT_BOOL:
      v.integer = in.boolVal;
      break;
    case VT_ERROR:
      v.integer = in.scode;
      break;
    case VT_CY:
      v.integer = in.cyVal.int64;
      break;
    case VT_R4:
      v.real = in.fltVal;
      break;
    case VT_R8:
      v.real = in.dblVal;
      break;
    case VT_DATE:
      v.real = in.date;
      break;
    case VT_BSTR:
      // A null BSTR is a valid empty string in automation, so it succeeds with the text left at
      // its default.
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
    // The value then comes back tagged VT_BSTR instead of the requested tag.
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
  // FromVariant copies any string, so result can be cleared whether or not the conversion
  // succeeded.
  if (SUCCEEDED(hr)) hr = FromVariant(result, value);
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
  // An Invoke's caller keeps ownership of the arguments, so the string is freed here even when the
  // put fails.
  VariantClear(&argument);
  return hr;
}

}  // namespace vumara::activex
