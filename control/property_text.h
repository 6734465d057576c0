// The control's properties by name and their values as text, for people:
// the command line and the embedding API take the same spellings. The names, kinds,
// enumerators and ranges are the rows of the control's own property table
// (control/property_table.h). Values are written as text:
//   numbers      decimal, with an optional sign ("-3"), or hexadecimal ("0x1F")
//   enumerators  the names of the interface ("ltPolySpline", "bRaised"), in
//                any case, or the number they stand for
//   booleans     true/false, yes/no, on/off, or 1, 0 and -1 (VARIANT_TRUE);
//                the words store VARIANT_TRUE (-1) and VARIANT_FALSE (0),
//                the numbers themselves; any other 16 bits a boolean can
//                hold as hexadecimal ("0x0002")
//   colours      "#RRGGBB", or an OLE colour as hexadecimal "0x00BBGGRR"
//                (system colours have the top bit set: "0x80000005")
// Property names match in any case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/property_table.h"

namespace vumara::property_text {

// Every property of IVumara2, in the order of its table of operations.
std::span<const PropertyRow> AllProperties();

// The property called `name`, in any case, or null.
const PropertyRow* FindProperty(std::string_view name);

// " (did you mean X?)" for the name among `candidates` closest to `name`
// when one is close enough to be a slip, else "".
std::string DidYouMean(std::string_view name, std::span<const std::string_view> candidates);

// Parses `text` as a value of `property`: the 32-bit value its put takes
// (booleans as VARIANT_TRUE / VARIANT_FALSE). On failure returns nothing and
// sets *error to a one-line cause.
std::optional<int32_t> ParseValue(const PropertyRow& property, std::string_view text, std::string* error);

// The value as text that ParseValue reads back to the same value: colours as
// #RRGGBB (or 0x%08X for system colours), enumerators by name where the value
// has one, booleans as true (VARIANT_TRUE, -1), false (0), 1 (the stored
// default of AutoRepaint and ShowTicks) or, for any other value, its 16 bits
// as 0x%04X.
std::string FormatValue(const PropertyRow& property, int32_t value);

// What a property accepts, for people: "#RRGGBB or 0x00BBGGRR", "0 .. 100",
// "true or false", or the enumerator names with their numbers.
std::string AcceptedValues(const PropertyRow& property);

}  // namespace vumara::property_text
