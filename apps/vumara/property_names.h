// The control's properties by name, for the command line: each name with its
// dispatch id, its kind of value, its enumerators, and the get and put that
// reach it on a CVumara2. Values are written and read as text:
//   numbers      decimal, with an optional sign ("-3"), or hexadecimal ("0x1F")
//   enumerators  the exact names of the interface ("ltPolySpline", "bRaised"),
//                or the number they stand for
//   booleans     "true" or "false"
//   colours      "#RRGGBB", or an OLE colour as hexadecimal "0x00BBGGRR"
//                (system colours have the top bit set: "0x80000005")
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/control.h"

namespace vumara::app {

enum class ValueKind { kNumber, kEnum, kBool, kColor };

struct Enumerator {
  std::string_view name;
  int32_t value;
};

struct PropertyInfo {
  std::string_view name;
  int32_t dispid;
  ValueKind kind;
  std::span<const Enumerator> enumerators;  // empty unless kind is kEnum
  bool readOnly;
};

// Every property of IVumara2, in the order of its table of operations.
std::span<const PropertyInfo> AllProperties();

// The property called `name` (exact, case-sensitive), or null.
const PropertyInfo* FindProperty(std::string_view name);

// Parses `text` as a value of `property`: the 32-bit value its put takes
// (booleans as VARIANT_TRUE / VARIANT_FALSE). On failure returns nothing and
// sets *error to a one-line cause.
std::optional<int32_t> ParseValue(const PropertyInfo& property, std::string_view text, std::string* error);

// Parses "Name=Value" and writes the value through the property's put.
// False with a one-line cause in *error for an unknown name, a read-only
// property or a value of the wrong kind.
bool ApplySetting(CVumara2& control, std::string_view setting, std::string* error);

// Reads the property through its get.
int32_t ReadProperty(CVumara2& control, const PropertyInfo& property);

// The value as text that ParseValue reads back to the same value: colours as
// #RRGGBB (or 0x%08X for system colours), enumerators by name where the value
// has one, booleans as true/false.
std::string FormatValue(const PropertyInfo& property, int32_t value);

}  // namespace vumara::app
