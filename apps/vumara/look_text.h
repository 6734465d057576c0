// A look in either of its two forms: the control's 162-byte property record,
// or its text, the Name=Value lines that `record --dump` prints:
//
//   # a comment: a line whose first character (after spaces) is '#'
//   Size=640x360
//   LineCount=80
//   BackColor=#08080C
//
// One setting a line, a name and a value as --set takes them, spaces around
// either ignored; blank lines and comment lines skipped. Size is the size the
// record holds (WIDTHxHEIGHT); it is applied after every property, so that
// AutoSize snaps it to the look's own lines. A name the control does not know
// is refused with the one it nearly matches. A text look starts from the
// control's defaults: what it does not name keeps its default.
//
// The two forms are told apart by their bytes: a record holds NUL bytes (its
// small numbers and booleans), text never does. A file with neither an '='
// nor a '#' (an empty one too) is neither, and is refused.
#pragma once

#include <string>

#include "vumara/vumara.h"

namespace vumara::app {

// The most bytes a text look may hold.
inline constexpr size_t kMaxLookTextBytes = 64 * 1024;

// Applies the look in the file `path` (a file, a FIFO, a device: read
// once) to `control`, in either form. False with a one-line cause ("look.txt
// line 3: ...") in *error.
bool ApplyLookFile(vumara::Control& control, const std::string& path, std::string* error);

// Applies look text (the lines of a file called `name`, for messages).
bool ApplyLookText(vumara::Control& control, std::string_view text, const std::string& name, std::string* error);

// The control's look as text: its record's size, then every property its
// record carries, in record order.
std::string LookText(const vumara::Control& control);

}  // namespace vumara::app
