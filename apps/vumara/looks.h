// Named looks: property records kept in the repository's looks/ directory
// (made with `vumara record`), chosen by name with --look NAME. A look is a
// record like any other: --look NAME is --props with the look's file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vumara/vumara.h"

namespace vumara::app {

// The names of the looks that are there, sorted.
std::vector<std::string> LookNames();

// The record file of the look `name` (matched in any case), or nothing with
// a one-line cause that names the looks there are.
std::optional<std::string> LookFile(std::string_view name, std::string* error);

// The default look's bars at its count and spacing would have no width in a
// narrow picture (a terminal, a thumbnail) and nothing would show: there
// bars and gaps of one pixel fill a control drawn `width` pixels wide. A LineCount or LineInterval among `sets`
// is the user's and stays as it is.
void FitDefaultLook(vumara::Control& control, int32_t width, const std::vector<std::string>& sets);

}  // namespace vumara::app
