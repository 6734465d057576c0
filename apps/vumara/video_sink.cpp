/*
 * Frames become PNG files here, as one still or as a numbered sequence. Both sinks have
 * EncodeFrame borrow the window's pixels and pass them to EncodePng, then hand the bytes to an
 * output that Finish commits and Abandon gives up. Write comes before Finish, and a still takes
 * exactly one frame. A sequence names its files with FrameFileName, which checks nothing itself
 * and relies on a pattern that ValidFramePattern accepts.
 */
#include "apps/vumara/video_sink.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vumara::app {

// The top byte of a pixel is ignored, so `transparent` must have its own at zero to match. With
// 0x00FF00 keyed out, 0xFF00FF00 becomes 0x0000FF00 (alpha 0) and 0x00102030 becomes 0xFF102030.
void KeyOut(const uint32_t* pixels, size_t count, uint32_t transparent, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t rgb = pixels[i] & 0xFFFFFF;
    out[i] = rgb == transparent ? rgb : rgb | 0xFF000000u;
  }
}

bool EncodePng(const uint32_t* pixels, int32_t width, int32_t height, std::string* bytes, std::string* error,
               std::optional<uint32_t> transparent) {
  if (pixels == nullptr || width <= 0 || height <= 0) {
    *error = "no pixels to write";
    return false;
  }
  // Widened before multiplying: 50000 x 50000 is 2.5 billion, too much for an int32_t.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t channels = transparent ? 4 : 3;
  std::vector<png_byte> rgb(count * channels);
  for (size_t i = 0; i < count; ++i) {
    png_byte* to = &rgb[i * channels];
    to[0] = static_cast<png_byte>(pixels[i] >> 16);
    to[1] = static_cast<png_byte>(pixels[i] >> 8);
    to[2] = static_cast<png_byte>(pixels[i]);
    if (transparent) to[3] = (pixels[i] & 0xFFFFFF) == *transparent ? 0 : 0xFF;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = transparent ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // libpng's simplified writer, the same settings gfx::WritePng uses: the
  // bytes do not depend on where they are written.
  png_alloc_size_t size = 0;
  // Without a buffer libpng only works out the size needed. The second call writes the bytes and
  // sets the size again to what it wrote, to which the string is then cut.
  bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
  if (ok) {
    bytes->resize(size);
    ok = png_image_write_to_memory(&image, bytes->data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    bytes->resize(size);
  }
  if (!ok) *error = image.message;
  png_image_free(&image);
  return ok;
}

namespace {

// Encodes the present frame for the file `name`, which an error
// names.
bool EncodeFrame(const FrameSource& frame, std::optional<uint32_t> transparent, const std::string& name,
                 std::string* bytes, std::string* error) {
  bool encoded = false;
  // A refused loan leaves `encoded` false, which is told below.
  (void)frame.LendPixels([&](std::span<const uint32_t> pixels, int32_t width, int32_t height) {
    encoded = EncodePng(pixels.data(), width, height, bytes, error, transparent);
  });
  if (!encoded) {
    // An empty *error here is taken to mean a refused loan, so callers pass it in empty.
    if (error->empty()) *error = "the control's window has no pixels";
    *error = "cannot write \"" + name + "\": " + *error;
  }
  return encoded;
}

}  // namespace

bool PngFileSink::Write(const FrameSource& frame, std::string* error) {
  if (!file_ || written_) {
    *error = "a still holds one frame";
    return false;
  }
  std::string bytes;
  if (!EncodeFrame(frame, transparent_, file_->name(), &bytes, error)) return false;
  // Set between the two steps: after a failed encoding another frame may be tried, after a failed
  // file write not.
  written_ = true;
  return file_->Write(bytes.data(), bytes.size(), error);
}

bool PngFileSink::Finish(std::string* error) {
  if (!file_ || !written_) {
    *error = "a still holds one frame";
    return false;
  }
  return file_->Commit(error);
}

void PngFileSink::Abandon() {
  if (file_) file_->Abandon();
}

namespace {

std::string DirectoryOf(const std::string& path) {
  // out/f.png gives "out", /f.png gives "/" and a bare f.png gives ".".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::unique_ptr<PngSequenceSink> PngSequenceSink::Open(const std::string& pattern, std::string* error) {
  if (DirectoryOf(pattern).find('%') != std::string::npos) {
    *error = "the frame number goes in the files' name, not their directory: \"" + pattern + "\"";
    return nullptr;
  }
  std::unique_ptr<PngSequenceSink> sink(new PngSequenceSink());
  sink->pattern_ = pattern;
  sink->frames_ = StagedFiles::Open(DirectoryOf(pattern), error);
  if (!sink->frames_) return nullptr;
  return sink;
}

bool PngSequenceSink::Write(const FrameSource& frame, std::string* error) {
  const std::string name = FrameFileName(pattern_, next_);
  std::string bytes;
  if (!EncodeFrame(frame, transparent_, name, &bytes, error)) return false;
  if (!frames_ || !frames_->Add(NameOf(name), bytes.data(), bytes.size(), error)) return false;
  // Counted only once the file is added, so a failed frame leaves no gap in the numbers.
  ++next_;
  return true;
}

bool PngSequenceSink::Finish(std::string* error) {
  if (!frames_ || !frames_->Commit(error)) return false;
  // The frames of an earlier, longer sequence that would follow the last
  // one go, or the sequence would read on into them.
  for (int64_t frame = next_;; ++frame) {
    const std::string name = FrameFileName(pattern_, frame);
    struct stat st {};
    // With next_ at 100 and old files 100 to 149, those fifty go and the missing 150 ends the
    // loop. lstat does not follow a symbolic link, which therefore ends it too. A failed removal
    // does not fail the run.
    if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || unlink(name.c_str()) != 0) break;
  }
  return true;
}

void PngSequenceSink::Abandon() {
  if (frames_) frames_->Abandon();
}

// Exactly one number field is wanted, with an optional 0 and at most one digit of width: %d, %5d
// and %05d pass, %12d does not. %% is a plain percent sign.
bool ValidFramePattern(const std::string& pattern) {
  int fields = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    ++i;
    if (i < pattern.size() && pattern[i] == '%') continue;
    if (i < pattern.size() && pattern[i] == '0') ++i;
    const size_t digits_start = i;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i;
    if (i - digits_start > 1 || i >= pattern.size() || pattern[i] != 'd') return false;
    ++fields;
  }
  return fields == 1;
}

std::string FrameFileName(const std::string& pattern, int64_t frame) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    ++i;
    if (pattern[i] == '%') {
      out += '%';
      continue;
    }
    size_t width = 0;
    if (pattern[i] == '0') ++i;
    while (pattern[i] >= '0' && pattern[i] <= '9') width = width * 10 + static_cast<size_t>(pattern[i++] - '0');
    std::string number = std::to_string(frame);
    // For f%05d.png and frame 42, three zeros go in front: f00042.png. %5d pads with zeros as
    // well, and a number wider than the field is kept whole.
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    out += number;
  }
  return out;
}

}  // namespace vumara::app
