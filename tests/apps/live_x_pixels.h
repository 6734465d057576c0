// A window's pixels as the X server holds them (0x00RRGGBB, rows top to
// bottom), kept apart because Xlib's macros clash with everything else.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace vumara::live_test {

// Empty when the window is not on an X display.
std::vector<uint32_t> ServerPixels(SDL_Window* window, int32_t* width, int32_t* height);

}  // namespace vumara::live_test
