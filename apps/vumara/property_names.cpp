/*
 * Maps the control's properties to and from text. One table gives each property its name, number,
 * kind and permitted names, and the rest works from it: ApplySetting splits Name=Value, finds the
 * row, has ParseValue turn the text into an int32_t and calls the setter for the row's number.
 * ReadProperty and FormatValue go the other way, from the control to an int32_t and on to text.
 * That one integer type carries numbers, colours, flags and enumerations alike, so the kind in the
 * table decides how its bits are read.
 */
#include "apps/vumara/property_names.h"

#include <charconv>
#include <cstdio>

namespace vumara::app {
namespace {

// The enumerator tables pair the spelling a user types with the control's constant. Names are
// matched exactly, case included, and ParseValue lists them in table order when it refuses a
// value.
constexpr Enumerator kBorderTypes[] = {
    {"bNone", bNone}, {"bSingle", bSingle}, {"bLowered", bLowered}, {"bRaised", bRaised}};
// The prefixes do not follow the property: YPos takes pxLeft and pyMiddle, while XPos takes
// pyBottom and pxMiddle. Changing them would change what the command line accepts.
constexpr Enumerator kYPos[] = {{"pxLeft", pxLeft}, {"pyMiddle", pyMiddle}};
constexpr Enumerator kXPos[] = {{"pyBottom", pyBottom}, {"pxMiddle", pxMiddle}};
constexpr Enumerator kWindowTypes[] = {{"fftWindowNone", fftWindowNone},
                                       {"fftWindowWelch", fftWindowWelch},
                                       {"fftWindowBartlett", fftWindowBartlett},
                                       {"fftWindowHanning", fftWindowHanning},
                                       {"fftWindowHamming", fftWindowHamming}};
constexpr Enumerator kViewTypes[] = {{"fftViewLineal", fftViewLineal}, {"fftViewNormal", fftViewNormal}};
constexpr Enumerator kLineTypes[] = {{"ltStandart", ltStandart},
                                     {"ltColorTransform", ltColorTransform},
                                     {"ltStandartTick", ltStandartTick},
                                     {"ltColorTransformTick", ltColorTransformTick},
                                     {"ltPolyLine", ltPolyLine},
                                     {"ltPolySpline", ltPolySpline},
                                     {"ltPolygon", ltPolygon}};
constexpr Enumerator kChannels[] = {{"MONO", MONO}, {"STEREO", STEREO}};
constexpr Enumerator kFrequencies[] = {{"FQ_96_KHZ", FQ_96_KHZ}, {"FQ_88_KHZ", FQ_88_KHZ}, {"FQ_48_KHZ", FQ_48_KHZ},
                                       {"FQ_44_KHZ", FQ_44_KHZ}, {"FQ_32_KHZ", FQ_32_KHZ}, {"FQ_24_KHZ", FQ_24_KHZ},
                                       {"FQ_22_KHZ", FQ_22_KHZ}, {"FQ_16_KHZ", FQ_16_KHZ}, {"FQ_12_KHZ", FQ_12_KHZ},
                                       {"FQ_11_KHZ", FQ_11_KHZ}, {"FQ_8_KHZ", FQ_8_KHZ},   {"FQ_6_KHZ", FQ_6_KHZ}};

using K = ValueKind;
// The number in a row selects the case in ApplySetting and in ReadProperty, so a new writable row
// needs a case in both. Without one, ApplySetting would report success with nothing set and
// ReadProperty would give 0. The numbers are not contiguous: no row has 30. The last field marks a
// property that can be read but not set.
constexpr PropertyInfo kProperties[] = {
    {"BackColor", 11, K::kColor, {}, false},
    {"BorderStyle", 12, K::kEnum, kBorderTypes, false},
    {"BorderColor", 13, K::kColor, {}, false},
    {"LineLowColor", 14, K::kColor, {}, false},
    {"LineMidColor", 15, K::kColor, {}, false},
    {"LineHighColor", 16, K::kColor, {}, false},
    {"BackLineLowColor", 17, K::kColor, {}, false},
    {"BackLineMidColor", 18, K::kColor, {}, false},
    {"BackLineHighColor", 19, K::kColor, {}, false},
    {"TickDelayTime", 20, K::kNumber, {}, false},
    {"TickReleaseTime", 21, K::kNumber, {}, false},
    {"SpotHeight", 22, K::kNumber, {}, false},
    {"SpotInterval", 23, K::kNumber, {}, false},
    {"LineCount", 24, K::kNumber, {}, false},
    {"MidPoint", 25, K::kNumber, {}, false},
    {"HighPoint", 26, K::kNumber, {}, false},
    {"LineInterval", 27, K::kNumber, {}, false},
    {"YPos", 28, K::kEnum, kYPos, false},
    {"XPos", 29, K::kEnum, kXPos, false},
    {"BorderWidth", 31, K::kNumber, {}, false},
    {"AutoRepaint", 32, K::kBool, {}, false},
    {"ShowTicks", 33, K::kBool, {}, false},
    {"FFTWindowType", 34, K::kEnum, kWindowTypes, false},
    {"FFTViewType", 35, K::kEnum, kViewTypes, false},
    {"LineType", 36, K::kEnum, kLineTypes, false},
    {"AutoSize", 37, K::kBool, {}, false},
    {"ArrayChannels", 38, K::kEnum, kChannels, true},
    {"ArrayFrequency", 39, K::kEnum, kFrequencies, true},
};

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// A whole-string integer in decimal (optional sign) or hexadecimal (0x...),
// within 32 bits; hexadecimal takes the bit pattern, so 0xFFFFFFFF is -1.
std::optional<int32_t> ParseInteger(std::string_view text) {
  // A bare "0x" is too short for this branch and fails below, where the decimal parse stops at the
  // 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint32_t bits = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + 2, end, bits, 16);
    // Three things are refused here: no digits, more than 32 bits, and anything left over after
    // the digits.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return static_cast<int32_t>(bits);
  }
  int32_t value = 0;
  std::string_view digits = text;
  // std::from_chars takes a minus sign but not a plus, so the plus is removed first.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, 10);
  // The end pointer must reach the end of the text: "12a" parses as 12 but stops at the 'a', so it
  // is refused.
  if (digits.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Takes two notations with opposite byte orders: #FF8000 has its outer bytes swapped and becomes
// 0x000080FF, while a 0x value is already in the control's order and passes unchanged. The short
// form #RGB and plain decimal numbers are refused.
std::optional<int32_t> ParseColor(std::string_view text) {
  if (text.size() == 7 && text[0] == '#') {
    uint32_t rgb = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + 1, end, rgb, 16);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    // #RRGGBB reads as a person writes it; the control keeps 0x00BBGGRR.
    const uint32_t ole = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    return static_cast<int32_t>(ole);
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseInteger(text);
  return std::nullopt;
}

std::string EnumeratorList(const PropertyInfo& property) {
  std::string list;
  for (const Enumerator& e : property.enumerators) {
    if (!list.empty()) list += ", ";
    list += e.name;
  }
  return list;
}

}  // namespace

std::span<const PropertyInfo> AllProperties() { return kProperties; }

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed. Null when no name matches exactly.
const PropertyInfo* FindProperty(std::string_view name) {
  for (const PropertyInfo& p : kProperties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Each kind sets `value` if it can and describes what it expected, so the single message at the
// end serves them all. *error is written on failure alone and otherwise keeps what it held. Empty
// text is refused for every kind.
std::optional<int32_t> ParseValue(const PropertyInfo& property, std::string_view text, std::string* error) {
  std::optional<int32_t> value;
  std::string expected;
  switch (property.kind) {
    case ValueKind::kNumber:
      value = ParseInteger(text);
      expected = "a whole number";
      break;
    case ValueKind::kBool:
      // VARIANT_TRUE is -1, not 1, so the flag is stored as the control's own type expects it.
      if (text == "true") value = VARIANT_TRUE;
      if (text == "false") value = VARIANT_FALSE;
      expected = "true or false";
      break;
    case ValueKind::kColor:
      value = ParseColor(text);
      expected = "a colour as #RRGGBB or 0x00BBGGRR";
      break;
    case ValueKind::kEnum:
      for (const Enumerator& e : property.enumerators) {
        if (e.name == text) value = e.value;
      }
      // The control stores any number for an enumeration; the drawing decides
      // what an unknown one means. A number is therefore accepted as well.
      if (!value && !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
        // Hexadecimal works here too, as "0x2" begins with a digit. A leading plus does not get
        // this far, although a plain number may have one.
        value = ParseInteger(text);
      }
      expected = "one of " + EnumeratorList(property);
      break;
  }
  if (!value) *error = std::string(property.name) + " takes " + expected + ", not " + Quoted(text);
  return value;
}

// True means that the text was understood and passed to the setter. Everything that can be refused
// is refused before the first setter call, so a false return leaves the control as it was.
bool ApplySetting(CVumara2& control, std::string_view setting, std::string* error) {
  const size_t eq = setting.find('=');
  if (eq == std::string_view::npos) {
    *error = "a setting is Name=Value, not " + Quoted(setting);
    return false;
  }
  const std::string_view name = setting.substr(0, eq);
  const PropertyInfo* property = FindProperty(name);
  if (property == nullptr) {
    *error = "unknown property " + Quoted(name);
    return false;
  }
  // Tested before the value is parsed, so a read-only property gets this message even when its
  // value is malformed too.
  if (property->readOnly) {
    *error = std::string(name) + " is read-only: it follows the audio's format";
    return false;
  }
  // The split is at the first '=', so a second one stays in the value and makes the parse fail.
  const std::optional<int32_t> value = ParseValue(*property, setting.substr(eq + 1), error);
  if (!value) return false;
  const int32_t v = *value;
  // Same bits, read as unsigned: 0xFFFFFFFF arrives from the parser as -1 and becomes 0xFFFFFFFF
  // again.
  const auto color = static_cast<OLE_COLOR>(v);
  const auto flag = static_cast<VARIANT_BOOL>(v);
  // No case for 38 and 39: both rows are read-only and have been turned away above.
  switch (property->dispid) {
    case 11:
      control.put_BackColor(color);
      break;
    case 12:
      control.put_BorderStyle(static_cast<BorderTypeConstants>(v));
      break;
    case 13:
      control.put_BorderColor(color);
      break;
    case 14:
      control.put_LineLowColor(color);
      break;
    case 15:
      control.put_LineMidColor(color);
      break;
    case 16:
      control.put_LineHighColor(color);
      break;
    case 17:
      control.put_BackLineLowColor(color);
      break;
    case 18:
      control.put_BackLineMidColor(color);
      break;
    case 19:
      control.put_BackLineHighColor(color);
      break;
    case 20:
      control.put_TickDelayTime(v);
      break;
    case 21:
      control.put_TickReleaseTime(v);
      break;
    case 22:
      control.put_SpotHeight(v);
      break;
    case 23:
      control.put_SpotInterval(v);
      break;
    case 24:
      control.put_LineCount(v);
      break;
    case 25:
      control.put_MidPoint(v);
      break;
    case 26:
      control.put_HighPoint(v);
      break;
    case 27:
      control.put_LineInterval(v);
      break;
    case 28:
      control.put_YPos(static_cast<tagYPOS>(v));
      break;
    case 29:
      control.put_XPos(static_cast<tagXPOS>(v));
      break;
    case 31:
      control.put_BorderWidth(v);
      break;
    case 32:
      control.put_AutoRepaint(flag);
      break;
    case 33:
      control.put_ShowTicks(flag);
      break;
    case 34:
      control.put_FFTWindowType(static_cast<tagFFTWINDOWTYPE>(v));
      break;
    case 35:
      control.put_FFTViewType(static_cast<tagFFTVIEWTYPE>(v));
      break;
    case 36:
      control.put_LineType(static_cast<tagLINETYPE>(v));
      break;
    case 37:
      control.put_AutoSize(flag);
      break;
  }
  return true;
}

// Inverse of ApplySetting for one property, read-only ones included. The result has the same form
// that ParseValue produces, ready for FormatValue.
int32_t ReadProperty(CVumara2& control, const PropertyInfo& property) {
  // Each getter writes through a pointer to its own type, hence one variable per type. They start
  // at zero, so a getter that writes nothing yields 0.
  OLE_COLOR color = 0;
  LONG number = 0;
  VARIANT_BOOL flag = 0;
  BorderTypeConstants border{};
  tagYPOS ypos{};
  tagXPOS xpos{};
  tagFFTWINDOWTYPE window{};
  tagFFTVIEWTYPE view{};
  tagLINETYPE line{};
  ChannelsConstants channels{};
  FrequencyConstants frequency{};
  switch (property.dispid) {
    case 11:
      control.get_BackColor(&color);
      return static_cast<int32_t>(color);
    case 12:
      control.get_BorderStyle(&border);
      return border;
    case 13:
      control.get_BorderColor(&color);
      return static_cast<int32_t>(color);
    case 14:
      control.get_LineLowColor(&color);
      return static_cast<int32_t>(color);
    case 15:
      control.get_LineMidColor(&color);
      return static_cast<int32_t>(color);
    case 16:
      control.get_LineHighColor(&color);
      return static_cast<int32_t>(color);
    case 17:
      control.get_BackLineLowColor(&color);
      return static_cast<int32_t>(color);
    case 18:
      control.get_BackLineMidColor(&color);
      return static_cast<int32_t>(color);
    case 19:
      control.get_BackLineHighColor(&color);
      return static_cast<int32_t>(color);
    case 20:
      control.get_TickDelayTime(&number);
      return number;
    case 21:
      control.get_TickReleaseTime(&number);
      return number;
    case 22:
      control.get_SpotHeight(&number);
      return number;
    case 23:
      control.get_SpotInterval(&number);
      return number;
    case 24:
      control.get_LineCount(&number);
      return number;
    case 25:
      control.get_MidPoint(&number);
      return number;
    case 26:
      control.get_HighPoint(&number);
      return number;
    case 27:
      control.get_LineInterval(&number);
      return number;
    case 28:
      control.get_YPos(&ypos);
      return ypos;
    case 29:
      control.get_XPos(&xpos);
      return xpos;
    case 31:
      control.get_BorderWidth(&number);
      return number;
    case 32:
      control.get_AutoRepaint(&flag);
      // The 16-bit flag is widened with its sign, so VARIANT_TRUE comes back as the same -1 that
      // ParseValue gives.
      return flag;
    case 33:
      control.get_ShowTicks(&flag);
      return flag;
    case 34:
      control.get_FFTWindowType(&window);
      return window;
    case 35:
      control.get_FFTViewType(&view);
      return view;
    case 36:
      control.get_LineType(&line);
      return line;
    case 37:
      control.get_AutoSize(&flag);
      return flag;
    case 38:
      control.get_ArrayChannels(&channels);
      return channels;
    case 39:
      control.get_ArrayFrequency(&frequency);
      return frequency;
  }
  return 0;
}

// Writes a value in a form ParseValue accepts for the same property, so printed settings can be
// given back as input. Flags are normalised on the way: a stored 1 prints "true", which parses to
// -1.
std::string FormatValue(const PropertyInfo& property, int32_t value) {
  // Enough for the longest text written here, "0x" and eight digits with the terminator, 11 bytes.
  char text[16];
  switch (property.kind) {
    case ValueKind::kNumber:
      return std::to_string(value);
    case ValueKind::kBool:
      return value != 0 ? "true" : "false";
    case ValueKind::kColor: {
      const auto ole = static_cast<uint32_t>(value);
      // #RRGGBB has no place for the top byte, so a colour that uses it is written in full:
      // 0x80000005 stays "0x80000005", whereas 0x000080FF becomes "#FF8000".
      if ((ole & 0xFF000000u) != 0) {
        std::snprintf(text, sizeof text, "0x%08X", ole);
      } else {
        std::snprintf(text, sizeof text, "#%02X%02X%02X", ole & 0xFF, (ole >> 8) & 0xFF, (ole >> 16) & 0xFF);
      }
      return text;
    }
    case ValueKind::kEnum:
      for (const Enumerator& e : property.enumerators) {
        if (e.value == value) return std::string(e.name);
      }
      // A number without a name is legal for an enumeration, as ParseValue accepts one, so it is
      // printed as it is.
      return std::to_string(value);
  }
  return std::to_string(value);
}

}  // namespace vumara::app
