/*
 * Reads a window's picture back from the X server, not from SDL, and returns it row by row, or as
 * an empty vector when there is no X window or image.
 */
#include "tests/apps/live_x_pixels.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vumara::live_test {

std::vector<uint32_t> ServerPixels(SDL_Window* window, int32_t* width, int32_t* height) {
  SDL_SysWMinfo info;
  // SDL needs the caller's version here before it fills the structure.
  SDL_VERSION(&info.version);
  std::vector<uint32_t> pixels;
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return pixels;
  SDL_GetWindowSize(window, width, height);
  // Waits until the server has handled the drawing requests sent so far, so the image includes
  // them.
  XSync(info.info.x11.display, False);
  XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, *width, *height, AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int32_t y = 0; y < *height; ++y) {
    for (int32_t x = 0; x < *width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace vumara::live_test
