// The library's inside: property values as text, and the small file reads
// and writes of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// Writes `bytes` to `path` by the rules every output of vumara follows:
// - a symbolic link is followed by the kernel, as any program's open follows
//   it (with the kernel's protections for links in shared directories), and
//   what it names is written; a link to a file that does not exist yet
//   creates that file;
// - a regular file, or a name that does not exist yet, is written to a new
//   file beside it (in the directory where the links led), made
//   exclusively under a name no one can guess, and renamed onto it once
//   complete and flushed, so a failure leaves the old file as it was; a
//   replaced file keeps its permissions, a new one gets 0666 less the umask;
//   after the rename, what stands under the name must be the file written,
//   else the write fails (and a link put there in its place is removed);
// - anything else that exists (a device, a FIFO) is written in place; a FIFO
//   that no one reads is refused at once; a directory is refused.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// Test seam: called with the temporary file's name just before the rename,
// to stand for another process that changes the directory meanwhile. An
// empty function ends it.
void SetBeforeRenameForTesting(std::function<void(const std::string& temp)> hook);

}  // namespace vumara::embed
