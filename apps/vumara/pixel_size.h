// A picture's size in pixels, as the command line gives it and the
// control's window has it.
#pragma once

#include <cstdint>

namespace vumara::app {

struct PixelSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

}  // namespace vumara::app
