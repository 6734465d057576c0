// PNG files where libpng is absent (the web build): pictures are read through
// emscripten's stb_image, as RGB the way png.cpp reads them, and not written.
#include <stb_image.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/portable/raster.h"

namespace vumara::gfx {
namespace {

// Reading goes in two passes over the path: the header gives the size, which is checked before the
// decoder allocates anything, then the decoded bytes are packed into pixels. Failures go through
// SetError, which drops the message when the caller passes null.
constexpr int64_t kMaxPngPixels = int64_t{1} << 28;

void SetError(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
}

}  // namespace

// Touches no file, so a picture already at the path stays as it was.
bool WritePng(const std::string& path, const uint32_t*, int32_t, int32_t, std::string* error) {
  SetError(error, "cannot write " + path + ": this build writes no PNG files");
  return false;
}

bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
             std::string* error) {
  if (pixels == nullptr || width == nullptr || height == nullptr) {
    SetError(error, "cannot read " + path + ": no place for the pixels");
    return false;
  }
  int w = 0, h = 0, channels = 0;
  if (stbi_info(path.c_str(), &w, &h, &channels) == 0) {
    SetError(error, "cannot read " + path + ": " + stbi_failure_reason());
    return false;
  }
  // Multiplied in 64 bits: 65536 x 65536 would overflow an int.
  if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxPngPixels) {
    SetError(error, "cannot read " + path + ": image of " + std::to_string(w) + " x " + std::to_string(h) +
                        " pixels is too large");
    return false;
  }
  // The 3 makes grey or alpha files arrive as RGB triples too; channels still receives the file's
  // own count.
  stbi_uc* rgb = stbi_load(path.c_str(), &w, &h, &channels, 3);
  if (rgb == nullptr) {
    SetError(error, "cannot read " + path + ": " + stbi_failure_reason());
    return false;
  }
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The outputs change only from here on, so the failures above leave them untouched.
  pixels->assign(n, 0);
  // Bytes 0x12, 0x34, 0x56 become 0x00123456.
  for (size_t i = 0; i < n; ++i) {
    (*pixels)[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  }
  stbi_image_free(rgb);
  *width = w;
  *height = h;
  return true;
}

}  // namespace vumara::gfx
