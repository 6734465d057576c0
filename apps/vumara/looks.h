// Named looks: property records kept in the repository's looks/ directory
// (made with `vumara record`), chosen by name with --look NAME. A look is a
// record like any other: --look NAME is --props with the look's file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vumara::app {

// The names of the looks that are there, sorted.
std::vector<std::string> LookNames();

// The record file of the look `name` (matched in any case), or nothing with
// a one-line cause that names the looks there are.
std::optional<std::string> LookFile(std::string_view name, std::string* error);

}  // namespace vumara::app
