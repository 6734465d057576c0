#include "control/property_map.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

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

// A decimal number: [sign] digits [. digits] [e [sign] digits], with at least
// one digit before the exponent.
std::optional<double> ParseDecimal(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars reads the same way whatever locale the host process set.
  const size_t start = s[0] == '+' ? 1 : 0;
  double value = 0.0;
  const auto [end, error] = std::from_chars(s.data() + start, s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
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
  switch (dispid) {
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      return VT_UI4;
    case 12:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 31:
    case 34:
    case 35:
    case 36:
    case 38:
    case 39:
      return VT_I4;
    case 32:
    case 33:
    case 37:
      return VT_BOOL;
    default:
      return VT_EMPTY;
  }
}

const MapEntry kPropertyMap[kPropertyMapSize] = {
    {"_cx", MapEntry::Kind::kRawWidth, 0},
    {"_cy", MapEntry::Kind::kRawHeight, 0},
    {"BackColor", MapEntry::Kind::kValue, 11},
    {"BorderStyle", MapEntry::Kind::kValue, 12},
    {"BorderColor", MapEntry::Kind::kValue, 13},
    {"LineLowColor", MapEntry::Kind::kValue, 14},
    {"LineMidColor", MapEntry::Kind::kValue, 15},
    {"LineHighColor", MapEntry::Kind::kValue, 16},
    {"BackLineLowColor", MapEntry::Kind::kValue, 17},
    {"BackLineMidColor", MapEntry::Kind::kValue, 18},
    {"BackLineHighColor", MapEntry::Kind::kValue, 19},
    {"TickDelayTime", MapEntry::Kind::kValue, 20},
    {"TickReleaseTime", MapEntry::Kind::kValue, 21},
    {"SpotHeight", MapEntry::Kind::kValue, 22},
    {"SpotInterval", MapEntry::Kind::kValue, 23},
    {"LineCount", MapEntry::Kind::kValue, 24},
    {"MidPoint", MapEntry::Kind::kValue, 24},
    {"HighPoint", MapEntry::Kind::kValue, 25},
    {"LineInterval", MapEntry::Kind::kValue, 27},
    {"YPos", MapEntry::Kind::kValue, 28},
    {"XPos", MapEntry::Kind::kValue, 29},
    {"BorderWidth", MapEntry::Kind::kValue, 31},
    {"AutoRepaint", MapEntry::Kind::kValue, 32},
    {"ShowTicks", MapEntry::Kind::kValue, 33},
    {"FFTWindowType", MapEntry::Kind::kValue, 34},
    {"FFTViewType", MapEntry::Kind::kValue, 35},
    {"LineType", MapEntry::Kind::kValue, 36},
    {"AutoSize", MapEntry::Kind::kValue, 37},
};

}  // namespace vumara::persist

namespace vumara {

HRESULT CVumara2::PropertyDispatchImpl::GetProperty(persist::DispId dispid, persist::Variant* value) {
  if (value == nullptr) return E_POINTER;
  CVumara2& c = control_;
  OLE_COLOR color = 0;
  LONG number = 0;
  VARIANT_BOOL flag = 0;
  HRESULT hr = S_OK;
  switch (dispid) {
    case 11:
      hr = c.get_BackColor(&color);
      break;
    case 13:
      hr = c.get_BorderColor(&color);
      break;
    case 14:
      hr = c.get_LineLowColor(&color);
      break;
    case 15:
      hr = c.get_LineMidColor(&color);
      break;
    case 16:
      hr = c.get_LineHighColor(&color);
      break;
    case 17:
      hr = c.get_BackLineLowColor(&color);
      break;
    case 18:
      hr = c.get_BackLineMidColor(&color);
      break;
    case 19:
      hr = c.get_BackLineHighColor(&color);
      break;
    case 12: {
      BorderTypeConstants v{};
      hr = c.get_BorderStyle(&v);
      number = v;
      break;
    }
    case 20:
      hr = c.get_TickDelayTime(&number);
      break;
    case 21:
      hr = c.get_TickReleaseTime(&number);
      break;
    case 22:
      hr = c.get_SpotHeight(&number);
      break;
    case 23:
      hr = c.get_SpotInterval(&number);
      break;
    case 24:
      hr = c.get_LineCount(&number);
      break;
    case 25:
      hr = c.get_MidPoint(&number);
      break;
    case 26:
      hr = c.get_HighPoint(&number);
      break;
    case 27:
      hr = c.get_LineInterval(&number);
      break;
    case 28: {
      tagYPOS v{};
      hr = c.get_YPos(&v);
      number = v;
      break;
    }
    case 29: {
      tagXPOS v{};
      hr = c.get_XPos(&v);
      number = v;
      break;
    }
    case 31:
      hr = c.get_BorderWidth(&number);
      break;
    case 34: {
      tagFFTWINDOWTYPE v{};
      hr = c.get_FFTWindowType(&v);
      number = v;
      break;
    }
    case 35: {
      tagFFTVIEWTYPE v{};
      hr = c.get_FFTViewType(&v);
      number = v;
      break;
    }
    case 36: {
      tagLINETYPE v{};
      hr = c.get_LineType(&v);
      number = v;
      break;
    }
    case 38: {
      ChannelsConstants v{};
      hr = c.get_ArrayChannels(&v);
      number = v;
      break;
    }
    case 39: {
      FrequencyConstants v{};
      hr = c.get_ArrayFrequency(&v);
      number = v;
      break;
    }
    case 32:
      hr = c.get_AutoRepaint(&flag);
      break;
    case 33:
      hr = c.get_ShowTicks(&flag);
      break;
    case 37:
      hr = c.get_AutoSize(&flag);
      break;
    default:
      return persist::kDispMemberNotFound;
  }
  if (FAILED(hr)) return hr;
  switch (persist::PropertyType(dispid)) {
    case VT_UI4:
      *value = persist::Variant::UI4(color);
      break;
    case VT_BOOL:
      *value = persist::Variant::Bool(flag);
      break;
    default:
      *value = persist::Variant::I4(number);
      break;
  }
  return S_OK;
}

HRESULT CVumara2::PropertyDispatchImpl::PutProperty(persist::DispId dispid, const persist::Variant& value) {
  const VARTYPE type = persist::PropertyType(dispid);
  if (type == VT_EMPTY || dispid == 38 || dispid == 39) return persist::kDispMemberNotFound;
  persist::Variant converted;
  const HRESULT hr = persist::ChangeType(value, type, &converted);
  if (FAILED(hr)) return hr;
  CVumara2& c = control_;
  const auto color = static_cast<OLE_COLOR>(converted.integer);
  const auto number = static_cast<LONG>(converted.integer);
  const auto flag = static_cast<VARIANT_BOOL>(converted.integer);
  switch (dispid) {
    case 11:
      return c.put_BackColor(color);
    case 13:
      return c.put_BorderColor(color);
    case 14:
      return c.put_LineLowColor(color);
    case 15:
      return c.put_LineMidColor(color);
    case 16:
      return c.put_LineHighColor(color);
    case 17:
      return c.put_BackLineLowColor(color);
    case 18:
      return c.put_BackLineMidColor(color);
    case 19:
      return c.put_BackLineHighColor(color);
    case 12:
      return c.put_BorderStyle(static_cast<BorderTypeConstants>(number));
    case 20:
      return c.put_TickDelayTime(number);
    case 21:
      return c.put_TickReleaseTime(number);
    case 22:
      return c.put_SpotHeight(number);
    case 23:
      return c.put_SpotInterval(number);
    case 24:
      return c.put_LineCount(number);
    case 25:
      return c.put_MidPoint(number);
    case 26:
      return c.put_HighPoint(number);
    case 27:
      return c.put_LineInterval(number);
    case 28:
      return c.put_YPos(static_cast<tagYPOS>(number));
    case 29:
      return c.put_XPos(static_cast<tagXPOS>(number));
    case 31:
      return c.put_BorderWidth(number);
    case 34:
      return c.put_FFTWindowType(static_cast<tagFFTWINDOWTYPE>(number));
    case 35:
      return c.put_FFTViewType(static_cast<tagFFTVIEWTYPE>(number));
    case 36:
      return c.put_LineType(static_cast<tagLINETYPE>(number));
    case 32:
      return c.put_AutoRepaint(flag);
    case 33:
      return c.put_ShowTicks(flag);
    case 37:
      return c.put_AutoSize(flag);
    default:
      return persist::kDispMemberNotFound;
  }
}

}  // namespace vumara
