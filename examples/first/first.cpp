// The first program of the API reference's main page: a control on the
// caller's clock, a second of tone, its levels, a frame and a record.
//   first   (writes look.vumara)
#include <cmath>
#include <cstdio>
#include <vector>

#include <vumara/vumara.h>

int main() {
  vumara::ManualTime time;  // the control's clock: it moves only when we move it
  vumara::Status status;
  auto control = vumara::Control::Create({640, 240, &time}, &status);
  if (!control) return std::fprintf(stderr, "%s\n", status.message().c_str()), 1;
  if (!(status = control->Set("LineCount", "32")) || !(status = control->SetFormat(44100, 1))) {
    return std::fprintf(stderr, "%s\n", status.message().c_str()), 1;
  }
  // One second of a 1 kHz tone, in blocks of 1024 frames.
  std::vector<int16_t> block(1024);
  for (int n = 0; n < 43; ++n) {
    for (size_t i = 0; i < block.size(); ++i) {
      block[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000 * (n * 1024.0 + i) / 44100));
    }
    if (!(status = control->Send(block))) return std::fprintf(stderr, "%s\n", status.message().c_str()), 1;
    time.Advance(23);  // the ticks fall, the window repaints, on our time
  }
  for (const vumara::LineReading& line : control->Lines()) std::printf("%6.1f dB\n", line.level);
  std::vector<uint8_t> rgba(640 * 240 * 4);
  if (!(status = control->Draw({rgba.data(), 640, 240, 640 * 4}))) {
    return std::fprintf(stderr, "%s\n", status.message().c_str()), 1;
  }
  return control->SaveRecordFile("look.vumara") ? 0 : 1;
}
