#include "control/property_map.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#if !defined(__cpp_lib_to_chars)
#include <cerrno>
#include <clocale>
#include <cstdlib>
#endif

#include "control/control.h"

namespace vumara::persist {
namespace {

// A numeric value on its way to an integer type: exact when it came from an
// integer tag, a real number otherwise.
struct Number {
  enum class Kind { kInteger, kUnsigned, kReal, kCurrency } kind;
  int64_t integer = 0;
  uint64_t unsignedValue = 0;
  double real = 0.0;
};

// Rounds to the nearest integer, halves to even, as the automation layer
// rounds reals and currency.
std::optional<int64_t> RoundHalfEven(double value) {
  if (std::isnan(value) || value < -9.2e18 || value > 9.2e18) return std::nullopt;
  double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) floor += 1.0;
  return static_cast<int64_t>(floor);
}

int64_t RoundCurrency(int64_t cy) {
  int64_t whole = cy / 10000;
  const int64_t rest = cy % 10000;  // same sign as cy
  const int64_t sign = cy < 0 ? -1 : 1;
  const int64_t half = rest * sign;
  if (half > 5000 || (half == 5000 && whole % 2 != 0)) whole += sign;
  return whole;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// The string with its surrounding blanks removed, as ASCII; nothing when it
// holds anything outside ASCII.
std::optional<std::string> TrimmedAscii(const std::u16string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::string ascii;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] == 0 || text[i] > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(text[i]));
  }
  return ascii;
}

// The index past a sign at s[i], when there is one there.
size_t SkipSign(const std::string& s, size_t i) { return i < s.size() && (s[i] == '+' || s[i] == '-') ? i + 1 : i; }

// The index past the digits from s[i] on; adds their number to *count.
size_t SkipDigits(const std::string& s, size_t i, size_t* count) {
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++*count;
  return i;
}

// Whether s is a decimal number: [sign] digits [. digits] [e [sign] digits],
// with at least one digit before the exponent.
bool IsDecimal(const std::string& s) {
  size_t digits = 0;
  size_t i = SkipDigits(s, SkipSign(s, 0), &digits);
  if (i < s.size() && s[i] == '.') i = SkipDigits(s, i + 1, &digits);
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t exponentDigits = 0;
    i = SkipDigits(s, SkipSign(s, i + 1), &exponentDigits);
    if (exponentDigits == 0) return false;
  }
  return i == s.size();
}

// A decimal number (IsDecimal).
std::optional<double> ParseDecimal(const std::string& s) {
  if (!IsDecimal(s)) return std::nullopt;
  // from_chars reads the same way whatever locale the host process set.
  const size_t start = s[0] == '+' ? 1 : 0;
  double value = 0.0;
#if defined(__cpp_lib_to_chars)
  const auto [end, error] = std::from_chars(s.data() + start, s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
#else
  // A standard library without floating-point from_chars (libc++ 13, the
  // web build's): strtod in the C locale, correctly rounded as well, taking
  // what from_chars takes once the checks above have passed. It reports a
  // subnormal result as out of range too; from_chars refuses only what
  // overflows or underflows to zero.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char* end = nullptr;
  errno = 0;
  value = strtod_l(s.c_str() + start, &end, c);
  if (end != s.c_str() + s.size() || (errno == ERANGE && (value == 0.0 || std::isinf(value)))) return std::nullopt;
#endif
  return value;
}

bool EqualsIgnoringCase(const std::string& s, const char* word) {
  size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= s.size()) return false;
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return i == s.size();
}

HRESULT ToNumber(const Variant& in, Number* out) {
  switch (in.vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8:
    case VT_BOOL:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
      *out = Number{Number::Kind::kInteger, in.integer};
      return S_OK;
    case VT_UI8:
      out->kind = Number::Kind::kUnsigned;
      out->unsignedValue = static_cast<uint64_t>(in.integer);
      return S_OK;
    case VT_R4:
    case VT_R8:
    case VT_DATE:
      out->kind = Number::Kind::kReal;
      out->real = in.real;
      return S_OK;
    case VT_CY:
      *out = Number{Number::Kind::kCurrency, in.integer};
      return S_OK;
    case VT_BSTR: {
      std::optional<std::string> ascii = TrimmedAscii(in.text);
      std::optional<double> value = ascii ? ParseDecimal(*ascii) : std::nullopt;
      if (!value) return kDispTypeMismatch;
      out->kind = Number::Kind::kReal;
      out->real = *value;
      return S_OK;
    }
    default:
      return kDispTypeMismatch;
  }
}

HRESULT ToInteger(const Number& number, int64_t low, int64_t high, int64_t* out) {
  int64_t value = 0;
  switch (number.kind) {
    case Number::Kind::kInteger:
      value = number.integer;
      break;
    case Number::Kind::kUnsigned:
      if (number.unsignedValue > static_cast<uint64_t>(high)) return kDispOverflow;
      value = static_cast<int64_t>(number.unsignedValue);
      break;
    case Number::Kind::kReal: {
      std::optional<int64_t> rounded = RoundHalfEven(number.real);
      if (!rounded) return kDispOverflow;
      value = *rounded;
      break;
    }
    case Number::Kind::kCurrency:
      value = RoundCurrency(number.integer);
      break;
  }
  if (value < low || value > high) return kDispOverflow;
  *out = value;
  return S_OK;
}

bool IsZero(const Number& number) {
  switch (number.kind) {
    case Number::Kind::kInteger:
    case Number::Kind::kCurrency:
      return number.integer == 0;
    case Number::Kind::kUnsigned:
      return number.unsignedValue == 0;
    case Number::Kind::kReal:
      return number.real == 0.0;
  }
  return false;
}

}  // namespace

Variant Variant::I4(int32_t value) { return Integer(VT_I4, value); }
Variant Variant::UI4(uint32_t value) { return Integer(VT_UI4, value); }
Variant Variant::Bool(VARIANT_BOOL value) { return Integer(VT_BOOL, value); }

Variant Variant::Integer(VARTYPE vt, int64_t value) {
  Variant v;
  v.vt = vt;
  v.integer = value;
  return v;
}

Variant Variant::Real(VARTYPE vt, double value) {
  Variant v;
  v.vt = vt;
  v.real = value;
  return v;
}

Variant Variant::String(std::u16string value) {
  Variant v;
  v.vt = VT_BSTR;
  v.text = std::move(value);
  return v;
}

HRESULT ChangeType(const Variant& in, VARTYPE to, Variant* out) {
  if (out == nullptr) return E_POINTER;
  if (to != VT_I4 && to != VT_UI4 && to != VT_BOOL) return kDispBadVarType;
  if (in.vt == to) {
    *out = in;
    return S_OK;
  }
  if (to == VT_BOOL && in.vt == VT_BSTR) {
    std::optional<std::string> ascii = TrimmedAscii(in.text);
    if (ascii && EqualsIgnoringCase(*ascii, "true")) {
      *out = Variant::Bool(VARIANT_TRUE);
      return S_OK;
    }
    if (ascii && EqualsIgnoringCase(*ascii, "false")) {
      *out = Variant::Bool(VARIANT_FALSE);
      return S_OK;
    }
  }
  Number number{};
  const HRESULT hr = ToNumber(in, &number);
  if (FAILED(hr)) return hr;
  if (to == VT_BOOL) {
    *out = Variant::Bool(IsZero(number) ? VARIANT_FALSE : VARIANT_TRUE);
    return S_OK;
  }
  int64_t value = 0;
  const HRESULT range =
      to == VT_I4 ? ToInteger(number, INT32_MIN, INT32_MAX, &value) : ToInteger(number, 0, UINT32_MAX, &value);
  if (FAILED(range)) return range;
  *out = Variant::Integer(to, value);
  return S_OK;
}

VARTYPE PropertyType(DispId dispid) {
  const PropertyRow* row = FindPropertyRow(dispid);
  return row == nullptr ? static_cast<VARTYPE>(VT_EMPTY) : VariantTypeOf(row->kind);
}

}  // namespace vumara::persist

namespace vumara {
namespace {

// The get and put of one row as the dispatch calls them, with the value
// widened to 64 bits; a read-only row has no put.
struct Accessors {
  HRESULT (*get)(CVumara2&, int64_t*);
  HRESULT (*put)(CVumara2&, int64_t);
};

template <class T, HRESULT (STDMETHODCALLTYPE CVumara2::*Get)(T*)>
HRESULT GetThrough(CVumara2& control, int64_t* value) {
  T out{};
  const HRESULT hr = (control.*Get)(&out);
  *value = static_cast<int64_t>(out);
  return hr;
}

template <class T, HRESULT (STDMETHODCALLTYPE CVumara2::*Put)(T)>
HRESULT PutThrough(CVumara2& control, int64_t value) {
  return (control.*Put)(static_cast<T>(value));
}

#define VUMARA_PUT_THROUGH_rw(Name, Type) &PutThrough<Type, &CVumara2::put_##Name>
#define VUMARA_PUT_THROUGH_ro(Name, Type) nullptr
#define VUMARA_ACCESSORS(Name, Id, Type, Kind, Storage, FieldType, Default, Adjust, Steps, Access, ...) \
  Accessors{&GetThrough<Type, &CVumara2::get_##Name>, VUMARA_PUT_THROUGH_##Access(Name, Type)},
// In the order of kProperties, which the same rows give.
const Accessors kAccessors[] = {VUMARA_PROPERTIES(VUMARA_ACCESSORS)};
#undef VUMARA_ACCESSORS
#undef VUMARA_PUT_THROUGH_ro
#undef VUMARA_PUT_THROUGH_rw
static_assert(std::size(kAccessors) == kPropertyCount);

const Accessors* AccessorsOf(const PropertyRow* row) {
  return row == nullptr ? nullptr : &kAccessors[row - kProperties];
}

}  // namespace

HRESULT CVumara2::PropertyDispatchImpl::GetProperty(persist::DispId dispid, persist::Variant* value) {
  if (value == nullptr) return E_POINTER;
  const PropertyRow* row = FindPropertyRow(dispid);
  if (row == nullptr) return persist::kDispMemberNotFound;
  int64_t stored = 0;
  const HRESULT hr = AccessorsOf(row)->get(m_control, &stored);
  if (FAILED(hr)) return hr;
  // Field by field rather than through a temporary: a record's save makes
  // a get per entry.
  value->vt = VariantTypeOf(row->kind);
  value->integer = stored;
  value->real = 0.0;
  // Only a value that held a string has one to drop: clearing an empty
  // string still costs a call per get.
  if (!value->text.empty()) value->text.clear();
  return S_OK;
}

HRESULT CVumara2::PropertyDispatchImpl::PutProperty(persist::DispId dispid, const persist::Variant& value) {
  const PropertyRow* row = FindPropertyRow(dispid);
  if (row == nullptr || row->readOnly) return persist::kDispMemberNotFound;
  // A value of the property's own type passes unchanged (as ChangeType
  // passes it), without a copy: a record's load makes a put per entry.
  const VARTYPE type = VariantTypeOf(row->kind);
  if (value.vt == type) return AccessorsOf(row)->put(m_control, value.integer);
  persist::Variant converted;
  const HRESULT hr = persist::ChangeType(value, type, &converted);
  if (FAILED(hr)) return hr;
  return AccessorsOf(row)->put(m_control, converted.integer);
}

}  // namespace vumara
