// The library's inside: property values as text, and the small file reads
// and writes of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vumara/vumara.h"

namespace vumara::embed {

// "ArrayChannels is read-only: ...", for a write to a read-only property.
std::string ReadOnlyMessage(Property property);

// Reads a record file of at most `limit` bytes, reading no more than limit + 1 of
// any kind of file (a device or a pipe never ends).
bool ReadFileUpTo(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error);
// Writes a regular file through a new temporary file beside it and a rename,
// so a failure leaves the old file as it was; anything else that exists
// under the name (a device, a pipe) is written in place.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace vumara::embed
