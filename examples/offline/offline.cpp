// An audio file to PNG frames at 25 frames a second, on the caller's clock:
// the same file always gives the same frames.
//   offline song.wav frames/ [LineType]
#include <png.h>
#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

#include <vumara/vumara.h>

// Zeroing the struct clears its opaque pointer and flags, as libpng's simplified API expects. Rows
// are packed, so the stride is width * 4, and libpng's nonzero result means success.
static bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), width * 4, nullptr) != 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: offline AUDIO OUTDIR [LineType]\n");
    return 2;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (file == nullptr || info.channels < 1 || info.channels > 2) {
    std::fprintf(stderr, "offline: cannot read %s as mono or stereo audio\n", argv[1]);
    return 1;
  }

  // Declared before the control and so destroyed after it, because the time must outlive the
  // control.
  vumara::ManualTime time;
  vumara::Status status;
  auto control = vumara::Control::Create({640, 240, &time}, &status);
  if (!control) {
    std::fprintf(stderr, "offline: %s\n", status.message().c_str());
    return 1;
  }
  // The chain stops at the first setting that fails, with its message in status; LineType is set
  // only when given.
  if (!(status = control->Set("FFTViewType", "fftViewNormal")) || !(status = control->Set("LineCount", "48")) ||
      (argc > 3 && !(status = control->Set("LineType", argv[3]))) ||
      !(status = control->SetFormat(info.samplerate, info.channels))) {
    std::fprintf(stderr, "offline: %s\n", status.message().c_str());
    return 2;
  }

  // One block of 1024 frames at a time; a frame of video every 40 ms.
  const int block = 1024;
  std::vector<int16_t> samples(static_cast<size_t>(block) * info.channels);
  std::vector<uint8_t> rgba(static_cast<size_t>(control->Width()) * control->Height() * 4);
  long long heard = 0;  // frames sent so far
  uint32_t next_frame_ms = 0;
  int frame = 0;
  // Only whole blocks are sent: a file of 2500 frames gives two, and its last 452 frames are not
  // heard.
  while (sf_readf_short(file, samples.data(), block) == block) {
    heard += block;
    // Taken from the running total, so rounding does not add up: at 44100 Hz the blocks end at 23,
    // 46, 69 and 92 ms.
    const uint32_t now_ms = static_cast<uint32_t>(heard * 1000 / info.samplerate);
    time.Advance(now_ms - time.Now());  // tick passes run at their own times
    if (!(status = control->Send(samples))) {
      std::fprintf(stderr, "offline: %s\n", status.message().c_str());
      return 1;
    }
    // Draws each 40 ms instant that has been reached. At 44100 Hz, 23 ms gives frame 0, 46 ms
    // frame 1, 69 ms none and 92 ms frame 2; at 8000 Hz the first block lasts 128 ms and gives
    // four frames.
    while (next_frame_ms <= now_ms) {
      if (!(status = control->Draw(
                {rgba.data(), control->Width(), control->Height(), static_cast<size_t>(control->Width()) * 4}))) {
        std::fprintf(stderr, "offline: %s\n", status.message().c_str());
        return 1;
      }
      char name[64];
      std::snprintf(name, sizeof name, "/frame_%05d.png", frame++);
      if (!WritePng(argv[2] + std::string(name), rgba, control->Width(), control->Height())) {
        std::fprintf(stderr, "offline: cannot write %s%s\n", argv[2], name);
        return 1;
      }
      next_frame_ms += 40;
    }
  }
  sf_close(file);
  std::printf("offline: %d frames in %s\n", frame, argv[2]);
  return 0;
}
