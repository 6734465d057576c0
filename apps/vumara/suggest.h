// Suggestions for a mistyped name on the command line (a command, a look).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vumara::app {

// " (did you mean X?)" for the name among `candidates` closest to `name`
// (letters compared in any case) when it is close enough to be a slip of a
// few letters, else "".
std::string DidYouMean(std::string_view name, std::span<const std::string_view> candidates);

}  // namespace vumara::app
