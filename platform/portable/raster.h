// What the portable raster offers beyond platform/graphics.h: the pixels of a
// bitmap, and the pixel surface of an off-screen window, for the portable
// hosting frame, tests and the vumara tool.
//
// Pixels are 32-bit values 0x00RRGGBB (a 32-bit DIB's layout), rows top to
// bottom, `width` pixels per row with no padding.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace vumara::gfx {

// The pixels of a bitmap; null for a null or unknown bitmap. The writable
// form is null for the 1 x 1 stock bitmap of a new context too, which takes
// no drawing.
const uint32_t* BitmapPixels(const Bitmap* bitmap);
uint32_t* BitmapPixels(Bitmap* bitmap);

// The bitmap selected into a device context (null when none or dc is null).
Bitmap* SelectedBitmap(Dc dc);

// The pixel surface of an off-screen window. GetDc(window) gives a context
// that draws into it. A context keeps the surface it was given alive, so a
// resize on one thread never frees pixels that a paint on another thread is
// drawing into; the next paint after the resize draws into the new surface.
Window* CreateWindowSurface(int32_t width, int32_t height);
void DestroyWindowSurface(Window* window);
// New size; the overlapping top-left part keeps its pixels, the rest is the
// class brush colour (COLOR_WINDOW: white).
void ResizeWindowSurface(Window* window, int32_t width, int32_t height);
Size WindowSurfaceSize(const Window* window);
// Copies the window's current pixels (width * height values) into `out`.
// Only for a window that no other thread resizes meanwhile: the size read
// before may no longer be the size copied.
void ReadWindowPixels(const Window* window, uint32_t* out);
// The same with the size taken together with the pixels, safe while another
// thread resizes: `out` gets width * height values; returns the size (0 x 0
// for an unknown window or an empty surface, with `out` emptied).
Size ReadWindowPixels(const Window* window, std::vector<uint32_t>* out);
// Lets `read` see the window's current pixels where they are, with no copy:
// a call that would draw into them waits until `read` returns, so the frame
// stays whole while it is read, and every other call goes on meanwhile (the
// next frame is drawn off screen while this one is read). `read` must not
// draw into this window itself: that call would wait for it. A resize
// meanwhile takes effect for the next read. Returns the size (0 x 0, and no
// call, for an unknown window or an empty surface).
Size ReadWindowPixelsInPlace(const Window* window, const std::function<void(const uint32_t*, Size)>& read);

// PNG files of 32-bit pixels (alpha written opaque). False with a message in
// *error on failure; WritePng writes beside the target and renames, so a
// failed write leaves no partial file.
bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, std::string* error);
bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
             std::string* error);

}  // namespace vumara::gfx
