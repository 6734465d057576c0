// An audio file's last levels, last frame and record, in C++: the same
// numbers, picture and bytes as snapshot.c and snapshot.py give for the
// same file.
//   snapshot-cpp song.wav last.png [look.rec]
#include <png.h>
#include <sndfile.h>

#include <cstdio>
#include <vector>

#include <vumara/vumara.h>

// Sends the whole file through the control block by block, then reads the levels, the picture and
// the record from the state the last block left. Early returns rely on destructors to release the
// control and then its time.
int main(int argc, char** argv) {
  constexpr int kWidth = 480, kHeight = 160, kBlock = 1024;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: snapshot-cpp AUDIO OUT.png [RECORD]\n");
    return 2;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (file == nullptr || info.channels < 1 || info.channels > 2) {
    std::fprintf(stderr, "snapshot: cannot read %s as mono or stereo audio\n", argv[1]);
    return 1;
  }
  // With kInline, Advance makes the worker calls on this thread, at the same times as worker
  // threads would but without a hand-off for each.
  vumara::ManualTime time(vumara::WorkerCalls::kInline);
  vumara::Status status;
  auto control = vumara::Control::Create({kWidth, kHeight, &time}, &status);
  // Testing control first guards the calls after it, and status holds the message whichever step
  // failed.
  if (!control || !(status = control->Set("LineCount", "40")) ||
      !(status = control->Set("LineType", "ltColorTransformTick")) ||
      !(status = control->SetFormat(info.samplerate, info.channels))) {
    std::fprintf(stderr, "snapshot: %s\n", status.message().c_str());
    return 1;
  }
  // One block at a time, time moving with the audio heard.
  std::vector<int16_t> samples(static_cast<size_t>(kBlock) * info.channels);
  // 64 bits wide because heard * 1000 would pass the 32-bit range after about 48 seconds at 44100
  // Hz.
  long long heard = 0;
  while (sf_readf_short(file, samples.data(), kBlock) == kBlock) {
    heard += kBlock;
    time.Advance(static_cast<uint32_t>(heard * 1000 / info.samplerate) - time.Now());
    // Breaks instead of returning so that the file is closed; the status test after the loop then
    // tells a failed send from the end of the audio.
    if (!(status = control->Send(samples))) break;
  }
  sf_close(file);
  if (!status) {
    std::fprintf(stderr, "snapshot: %s\n", status.message().c_str());
    return 1;
  }

  // A file shorter than one block sends nothing, and its lines then print the floor, -91.
  for (const vumara::LineReading& line : control->Lines()) std::printf("%.4f\n", line.level);
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  if (!(status = control->Draw({rgba.data(), kWidth, kHeight, kWidth * 4}))) {
    std::fprintf(stderr, "snapshot: %s\n", status.message().c_str());
    return 1;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), kWidth * 4, nullptr)) {
    std::fprintf(stderr, "snapshot: cannot write %s\n", argv[2]);
    return 1;
  }
  if (argc == 4 && !(status = control->SaveRecordFile(argv[3]))) {
    std::fprintf(stderr, "snapshot: %s\n", status.message().c_str());
    return 1;
  }
  return 0;
}
