// The library's inside: property values as text, and the small file reads
// and writes of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "include/vumara/vumara.h"

namespace vumara::embed {

// "no property called X (did you mean Y?)".
std::string UnknownPropertyMessage(std::string_view name);
// The 32-bit value the property's put takes for `text`; nothing with a
// one-line cause in *error.
std::optional<int32_t> ParsePropertyValue(const PropertyInfo& property, std::string_view text, std::string* error);
std::string FormatPropertyValue(const PropertyInfo& property, int32_t value);

// Reads a file of at most `limit` bytes, reading no more than limit + 1 of
// any kind of file (a device or a pipe never ends).
bool ReadFileUpTo(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error);
// Writes a regular file through a new temporary file beside it and a rename,
// so a failure leaves the old file as it was; anything else that exists
// under the name (a device, a pipe) is written in place.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace vumara::embed
