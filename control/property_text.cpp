/*
 * Turns property values from text into 32-bit integers and back, and words the messages for text
 * that does not parse. A property's kind selects the spellings in ParseValue, FormatValue and
 * AcceptedValues, so a new kind needs a case in all three. The helpers in the unnamed namespace
 * report failure through a result code or an empty optional, and ParseValue turns that into a
 * sentence, borrowing the range text from AcceptedValues and a likely name from DidYouMean.
 * FormatValue has to stay the inverse of ParseValue: what one writes, the other must read back to
 * the same number. Nothing here keeps state between calls.
 */
#include "control/property_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace vumara::property_text {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// Folds ASCII letters only, whatever the locale; other bytes pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal takes its length from a alone and would read
// past the end of a shorter b.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Edit distance without regard to case, for suggestions.
size_t Distance(std::string_view a, std::string_view b) {
  // One row of the edit table is enough: after pass i, row[j] is the cost of turning the first i
  // characters of a into the first j of b. It starts as the cost of building b from nothing, j
  // insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten, since it is also the diagonal of the next column.
      const size_t above = row[j];
      const size_t change = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
      // Replace or keep, insert, delete. Swapped neighbours have no step of their own and cost 2,
      // as in "flase" for "false".
      row[j] = std::min({change, row[j - 1] + 1, above + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

enum class IntegerResult { kOk, kNotANumber, kTooLarge, kTooSmall };

// A whole-string integer in decimal (optional sign) or hexadecimal (0x...).
// Decimal must fit a signed 32-bit value; hexadecimal takes the bit pattern
// of up to 32 bits, so 0xFFFFFFFF is -1.
IntegerResult ParseInteger(std::string_view text, int32_t* out) {
  // A bare "0x" is too short for this branch and goes on to the decimal one, which stops at the x
  // and answers kNotANumber.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t bits = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + 2, end, bits, 16);
    // Tested before the range because from_chars moves past all the digits even when they
    // overflow: a long run of digits is too large, but one with a stray letter at its end is not a
    // number.
    if (ptr != end) return IntegerResult::kNotANumber;
    if (ec == std::errc::result_out_of_range || bits > UINT32_MAX) return IntegerResult::kTooLarge;
    if (ec != std::errc()) return IntegerResult::kNotANumber;
    *out = static_cast<int32_t>(static_cast<uint32_t>(bits));
    return IntegerResult::kOk;
  }
  std::string_view digits = text;
  // from_chars accepts a minus sign but no plus, so the plus is taken off here.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  // Empty text and a lone "+" end here, which guarantees that digits[0] exists further down.
  if (digits.empty() || digits[0] == '+') return IntegerResult::kNotANumber;
  int64_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, 10);
  if (ptr != end) return IntegerResult::kNotANumber;
  // The direction comes from the sign, not from value: when 64 bits overflow, from_chars leaves
  // value at 0.
  const bool negative = digits[0] == '-';
  if (ec == std::errc::result_out_of_range || value > INT32_MAX || value < INT32_MIN) {
    return negative ? IntegerResult::kTooSmall : IntegerResult::kTooLarge;
  }
  if (ec != std::errc()) return IntegerResult::kNotANumber;
  *out = static_cast<int32_t>(value);
  return IntegerResult::kOk;
}

std::optional<int32_t> ParseColor(std::string_view text) {
  if (text.size() == 7 && text[0] == '#') {
    uint32_t rgb = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data() + 1, end, rgb, 16);
    // from_chars stops quietly at the first character that is no hexadecimal digit, so "#12345G"
    // is caught only by comparing ptr with end.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    // #RRGGBB reads as a person writes it; the control keeps 0x00BBGGRR.
    const uint32_t ole = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    // "#FF8000" is read as 0xFF8000 and returned as 0x000080FF: red and blue change places, green
    // stays.
    return static_cast<int32_t>(ole);
  }
  int32_t value = 0;
  // Only hexadecimal is let through to ParseInteger, so a plain "255" is no colour. "0x80000005"
  // comes back as a negative number with its bits intact.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      ParseInteger(text, &value) == IntegerResult::kOk) {
    return value;
  }
  return std::nullopt;
}

// The spellings of a boolean: words in any case, the numbers a script
// passes (automation's VARIANT_TRUE is -1, and the stored defaults are 1),
// and the 16 bits of any other value in hexadecimal ("0x0002"), which only
// FormatValue gives. Numbers are kept as given, as a host's put would keep
// them; words become VARIANT_TRUE and VARIANT_FALSE.
std::optional<int32_t> ParseBool(std::string_view text) {
  for (std::string_view word : {"true", "yes", "on"}) {
    if (SameIgnoringCase(text, word)) return VARIANT_TRUE;
  }
  for (std::string_view word : {"false", "no", "off"}) {
    if (SameIgnoringCase(text, word)) return VARIANT_FALSE;
  }
  if (text == "1") return 1;
  if (text == "0") return 0;
  if (text == "-1") return -1;
  int32_t bits = 0;
  // ParseInteger returns negative numbers from 0x80000000 up, hence the test for bits >= 0 beside
  // the upper limit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      ParseInteger(text, &bits) == IntegerResult::kOk && bits >= 0 && bits <= 0xFFFF) {
    // "0xFFFF" becomes -1 and "0x0002" stays 2.
    return static_cast<VARIANT_BOOL>(bits);  // the value a boolean holds, sign and all
  }
  return std::nullopt;
}

std::string Names(std::span<const Enumerator> enumerators) {
  std::string list;
  for (const Enumerator& e : enumerators) {
    if (!list.empty()) list += ", ";
    list += e.name;
  }
  return list;
}

std::vector<std::string_view> NamesOf(std::span<const Enumerator> enumerators) {
  std::vector<std::string_view> names;
  for (const Enumerator& e : enumerators) names.push_back(e.name);
  return names;
}

}  // namespace

std::span<const PropertyRow> AllProperties() { return kProperties; }

const PropertyRow* FindProperty(std::string_view name) {
  // The result points into kProperties, so the caller does not own it.
  for (const PropertyRow& row : kProperties) {
    if (SameIgnoringCase(row.name, name)) return &row;
  }
  return nullptr;
}

std::string DidYouMean(std::string_view name, std::span<const std::string_view> candidates) {
  std::string_view best;
  size_t bestDistance = SIZE_MAX;
  for (std::string_view candidate : candidates) {
    const size_t d = Distance(name, candidate);
    // Strictly less, so the earlier candidate wins a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  // A slip of a few letters; beyond that a suggestion is a guess.
  const size_t allowed = std::max<size_t>(2, name.size() / 3);
  // Names of up to 8 characters may differ by 2 edits, one of 12 by 4. With no candidates best is
  // still empty. The answer begins with a space so that it can be appended directly to a message.
  if (best.empty() || bestDistance > allowed) return "";
  return " (did you mean " + std::string(best) + "?)";
}

// error must point to a string: the failing cases write to it without a null test, and success
// leaves it untouched.
std::optional<int32_t> ParseValue(const PropertyRow& property, std::string_view text, std::string* error) {
  const std::string prefix = std::string(property.name) + " takes ";
  int32_t number = 0;
  switch (property.kind) {
    case PropertyKind::kLong: {
      const IntegerResult result = ParseInteger(text, &number);
      // Only the 32-bit limit is checked. A number outside the range the control keeps is still
      // returned as given, and that range appears only in the message.
      if (result == IntegerResult::kOk) return number;
      if (result == IntegerResult::kNotANumber) {
        *error = prefix + "a whole number (" + AcceptedValues(property) + "), not " + Quoted(text);
      } else {
        *error = std::string(property.name) + "=" + std::string(text) + " is too " +
                 (result == IntegerResult::kTooLarge ? "large" : "small") +
                 ": the control takes 32-bit numbers (and keeps " + AcceptedValues(property) + ")";
      }
      return std::nullopt;
    }
    case PropertyKind::kBool:
      if (const std::optional<int32_t> flag = ParseBool(text)) return flag;
      *error = prefix + "true or false (also yes/no, on/off, 1, 0 or -1), not " + Quoted(text);
      return std::nullopt;
    case PropertyKind::kColor:
      if (const std::optional<int32_t> color = ParseColor(text)) return color;
      *error = prefix + "a colour as #RRGGBB or 0x00BBGGRR, not " + Quoted(text);
      return std::nullopt;
    case PropertyKind::kEnum: {
      for (const Enumerator& e : property.enumerators) {
        if (SameIgnoringCase(e.name, text)) return e.value;
      }
      // The control stores any number for an enumeration; the drawing decides
      // what an unknown one means. A number is therefore accepted as well.
      const IntegerResult result = ParseInteger(text, &number);
      if (result == IntegerResult::kOk) return number;
      // A number that is merely too big gets its own message here, before the text is treated as a
      // misspelt name.
      if (result != IntegerResult::kNotANumber) {
        *error = std::string(property.name) + "=" + std::string(text) + " is too " +
                 (result == IntegerResult::kTooLarge ? "large" : "small") + ": the control takes 32-bit numbers";
        return std::nullopt;
      }
      const std::vector<std::string_view> names = NamesOf(property.enumerators);
      *error = prefix + "one of " + Names(property.enumerators) + " (or its number), not " + Quoted(text) +
               DidYouMean(text, names);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string FormatValue(const PropertyRow& property, int32_t value) {
  char text[16];
  switch (property.kind) {
    case PropertyKind::kLong:
      return std::to_string(value);
    case PropertyKind::kBool:
      // Only VARIANT_TRUE reads as true: "true" writes -1, and the text must
      // write back the value it came from (a stored default of 1 included).
      if (value == VARIANT_TRUE) return "true";
      if (value == VARIANT_FALSE) return "false";
      if (value == 1) return "1";
      // The cast to 16 bits comes first so that a negative value is not widened to eight digits:
      // -2 gives "0xFFFE", which ParseBool reads back as -2.
      std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(static_cast<uint16_t>(value)));
      return text;
    case PropertyKind::kColor: {
      const auto ole = static_cast<uint32_t>(value);
      // "#RRGGBB" has no room for the top byte, so a value that uses it is written in full.
      if ((ole & 0xFF000000u) != 0) {
        std::snprintf(text, sizeof text, "0x%08X", ole);
      } else {
        // The lowest byte is red, so 0x000080FF gives "#FF8000", undoing the swap in ParseColor.
        std::snprintf(text, sizeof text, "#%02X%02X%02X", ole & 0xFF, (ole >> 8) & 0xFF, (ole >> 16) & 0xFF);
      }
      return text;
    }
    case PropertyKind::kEnum:
      for (const Enumerator& e : property.enumerators) {
        if (e.value == value) return std::string(e.name);
      }
      // A value without a name is written as a decimal number, which ParseValue accepts for
      // enumerations too.
      return std::to_string(value);
  }
  return std::to_string(value);
}

std::string AcceptedValues(const PropertyRow& property) {
  switch (property.kind) {
    case PropertyKind::kColor:
      return "#RRGGBB or 0x00BBGGRR";
    case PropertyKind::kBool:
      return "true or false";
    case PropertyKind::kEnum: {
      std::string list;
      for (const Enumerator& e : property.enumerators) {
        if (!list.empty()) list += ", ";
        list += std::string(e.name) + "=" + std::to_string(e.value);
      }
      return list;
    }
    // Numbers are described by their adjustment, below the switch.
    case PropertyKind::kLong:
      break;
  }
  // Only the two clamped adjustments print these limits.
  const StoredRange range = StoredRangeOf(property);
  switch (property.adjustment) {
    case Adjustment::kNotNegative:
      return "0 or more; negative values become 0";
    case Adjustment::kPercent:
    case Adjustment::kLineCount:
      return std::to_string(range.low) + " .. " + std::to_string(range.high) + "; values outside are clamped";
    case Adjustment::kAsIs:
      break;
  }
  return "any whole number, negative ones included";
}

}  // namespace vumara::property_text
