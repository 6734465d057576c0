// PNG files of raster pixels, through libpng's simplified interface (which
// reports errors in its image record instead of jumping out of our frames).
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/portable/raster.h"

namespace vumara::gfx {
namespace {

// Larger images are refused on reading: a damaged or hostile header must not
// make us allocate gigabytes.
constexpr int64_t kMaxPngPixels = int64_t{1} << 26;

void SetError(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
}

// Gives unique_ptr a way to close the stream on an early exit or an exception; WritePng's normal
// path releases the stream and closes it itself, so that it can check the result.
struct FileCloser {
  void operator()(FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

// The pixels as 8-bit red, green and blue; false when memory is short.
bool ToRgb(const uint32_t* pixels, int32_t width, int32_t height, std::vector<png_byte>* rgb) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  try {
    rgb->resize(n * 3);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    (*rgb)[i * 3 + 0] = static_cast<png_byte>(pixels[i] >> 16);
    (*rgb)[i * 3 + 1] = static_cast<png_byte>(pixels[i] >> 8);
    (*rgb)[i * 3 + 2] = static_cast<png_byte>(pixels[i]);
  }
  return true;
}

// Writes the picture to the file as PNG and flushes it; false with what
// failed in *message when that fails.
bool EncodeRgb(FILE* file, const std::vector<png_byte>& rgb, int32_t width, int32_t height, std::string* message) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  bool ok = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
  if (!ok) *message = image.message;
  png_image_free(&image);
  if (ok && std::fflush(file) != 0) {
    ok = false;
    *message = std::strerror(errno);
  }
  return ok;
}

}  // namespace

bool WritePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, std::string* error) {
  if (pixels == nullptr || width <= 0 || height <= 0) {
    SetError(error, "cannot write " + path + ": no pixels to write");
    return false;
  }
  std::vector<png_byte> rgb;
  if (!ToRgb(pixels, width, height, &rgb)) {
    SetError(error, "cannot write " + path + ": out of memory");
    return false;
  }

  // The temporary file sits beside the target so that the rename stays on
  // one file system and replaces the target in one step.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    SetError(error, "cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  fchmod(fd, 0644);  // mkstemp makes the file private; an image is an ordinary file
  std::unique_ptr<FILE, FileCloser> file(fdopen(fd, "wb"));
  if (!file) {
    SetError(error, "cannot write " + path + ": " + std::strerror(errno));
    close(fd);
    unlink(temp.c_str());
    return false;
  }

  std::string message;
  bool ok = EncodeRgb(file.get(), rgb, width, height, &message);
  if (std::fclose(file.release()) != 0 && ok) {
    ok = false;
    message = std::strerror(errno);
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    message = std::strerror(errno);
  }
  if (!ok) {
    unlink(temp.c_str());
    SetError(error, "cannot write " + path + ": " + message);
  }
  return ok;
}

// The outputs are left untouched until the whole image has been decoded.
bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height,
             std::string* error) {
  if (pixels == nullptr || width == nullptr || height == nullptr) {
    SetError(error, "cannot read " + path + ": no place for the pixels");
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  // Reads only the header, so the size can be checked before memory is allocated for the pixels.
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    SetError(error, "cannot read " + path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  // 8192 x 8192 is exactly 2^26 and still passes. As neither side is zero, neither can exceed
  // 2^26, so the casts to int32_t at the end lose nothing.
  if (image.width == 0 || image.height == 0 ||
      static_cast<int64_t>(image.width) * static_cast<int64_t>(image.height) > kMaxPngPixels) {
    SetError(error, "cannot read " + path + ": image of " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " pixels is too large");
    png_image_free(&image);
    return false;
  }
  // Must precede PNG_IMAGE_SIZE, which works out the bytes from this format; libpng converts other
  // colour types to it.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb;
  try {
    rgb.resize(PNG_IMAGE_SIZE(image));
  } catch (const std::bad_alloc&) {
    SetError(error, "cannot read " + path + ": out of memory");
    png_image_free(&image);
    return false;
  }
  // With no background given, libpng blends transparent pixels onto what the buffer holds; resize
  // zeroed it, so they come out over black.
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    SetError(error, "cannot read " + path + ": " + image.message);
    png_image_free(&image);
    return false;
  }
  size_t n = static_cast<size_t>(image.width) * image.height;
  pixels->assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    (*pixels)[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  }
  *width = static_cast<int32_t>(image.width);
  *height = static_cast<int32_t>(image.height);
  png_image_free(&image);
  return true;
}

}  // namespace vumara::gfx
