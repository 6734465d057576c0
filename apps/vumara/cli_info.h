// What the tool says about itself: its version and the libraries it was
// built with, and the table of the control's properties (vumara properties),
// printed from the control's own property table.
#pragma once

#include <string>

namespace vumara::app {

// "vumara 2.0.0" and the DLL version it matches, then one line per library.
std::string VersionText();

// Every property: name, type, default, accepted values with the unit, and a
// one-line meaning; read-only properties are marked as such.
std::string PropertiesText();

}  // namespace vumara::app
