// `vumara levels`: the level and tick of every line after each block, for
// scripts, as CSV (one row per line and block) or JSON (one object per block).
#pragma once

#include <string>

#include "apps/vumara/options.h"

namespace vumara::app {

int RunLevels(const LevelsOptions& options);

// The shortest text that reads back as the same float.
std::string FloatText(float value);

}  // namespace vumara::app
