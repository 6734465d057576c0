// Writes what the engine makes of a fixed signal under each configuration of
// a table, one file per configuration: every block's line readings, the
// window's pixels after each repaint, a Draw into a buffer of another size,
// and the property record; and the stereo signal (signal.s16). Built natively and for WebAssembly; the files of
// the two builds must be the same, byte for byte (tests/web/compare-dumps).
//   vumara_engine_dump DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "vumara/vumara.h"

namespace {

struct Configuration {
  const char* name;
  int32_t width, height, channels;
  std::vector<std::pair<const char*, const char*>> properties;
};

const std::vector<Configuration> kConfigurations = {
    {"standard", 402, 152, 2, {}},
    {"color-transform", 402, 152, 2, {{"LineType", "ltColorTransform"}}},
    {"standard-tick", 402, 152, 2, {{"LineType", "ltStandartTick"}}},
    {"color-transform-tick", 402, 152, 2, {{"LineType", "ltColorTransformTick"}}},
    {"poly-line", 402, 152, 2, {{"LineType", "ltPolyLine"}}},
    {"poly-spline", 402, 152, 2, {{"LineType", "ltPolySpline"}}},
    {"polygon", 402, 152, 2, {{"LineType", "ltPolygon"}}},
    {"window-none", 402, 152, 1, {{"FFTWindowType", "fftWindowNone"}}},
    {"window-welch", 402, 152, 1, {{"FFTWindowType", "fftWindowWelch"}}},
    {"window-bartlett", 402, 152, 1, {{"FFTWindowType", "fftWindowBartlett"}}},
    {"window-hamming", 402, 152, 1, {{"FFTWindowType", "fftWindowHamming"}}},
    {"log-view", 402, 152, 2, {{"FFTViewType", "fftViewNormal"}, {"LineCount", "64"}}},
    {"mirrored", 402, 152, 2, {{"YPos", "pyMiddle"}, {"XPos", "pxMiddle"}, {"LineType", "ltStandartTick"}}},
    {"mono", 402, 152, 1, {{"LineCount", "32"}, {"BackColor", "#101018"}}},
    {"auto-size", 403, 157, 2, {{"AutoSize", "true"}, {"LineCount", "40"}}},
    {"hd-spline", 1280, 720, 2, {{"LineType", "ltPolySpline"}, {"LineCount", "200"}}},
    {"hd-bars", 1280, 720, 2, {{"LineType", "ltColorTransformTick"}, {"LineCount", "160"}}},
};

constexpr int32_t kRate = 44100;
constexpr int32_t kBlockFrames = 2048;
constexpr int kBlocks = 6;

// Two tones that glide and a little noise from a fixed generator, so that
// every line and tick moves: the same samples on every build.
std::vector<int16_t> Block(int index, int32_t channels) {
  std::vector<int16_t> samples(static_cast<size_t>(kBlockFrames) * channels);
  uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(index + 1);
  for (int32_t i = 0; i < kBlockFrames; ++i) {
    const double t = static_cast<double>(index * kBlockFrames + i) / kRate;
    const double a = std::sin(2.0 * std::numbers::pi * (440.0 + 600.0 * index) * t);
    const double b = std::sin(2.0 * std::numbers::pi * (3000.0 - 200.0 * index) * t);
    for (int32_t c = 0; c < channels; ++c) {
      state = state * 1664525u + 1013904223u;
      const int32_t noise = static_cast<int32_t>(state >> 20) - 2048;
      const double v = (c == 0 ? 12000.0 * a + 4000.0 * b : 9000.0 * b + 2000.0 * a) + noise;
      samples[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v));
    }
  }
  return samples;
}

template <typename T>
void Put(std::vector<uint8_t>* out, const T* data, size_t count) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + count * sizeof(T));
}

bool Dump(const Configuration& c, std::vector<uint8_t>* out, std::string* error) {
  vumara::ManualTime time(vumara::WorkerCalls::kInline);
  vumara::ControlOptions options;
  options.width = c.width;
  options.height = c.height;
  options.time = &time;
  vumara::Status status;
  auto control = vumara::Control::Create(options, &status);
  if (!control) return *error = status.message(), false;
  for (const auto& [name, value] : c.properties) {
    if (vumara::Status s = control->Set(name, value); !s) return *error = s.message(), false;
  }
  if (vumara::Status s = control->SetFormat(kRate, c.channels); !s) return *error = s.message(), false;
  const int32_t size[2] = {control->Width(), control->Height()};
  Put(out, size, 2);
  for (int block = 0; block < kBlocks; ++block) {
    if (vumara::Status s = control->Send(Block(block, c.channels)); !s) return *error = s.message(), false;
    // Time follows the audio sent, to the whole millisecond, as in a page.
    const int64_t sent = int64_t{kBlockFrames} * (block + 1);
    time.Advance(static_cast<uint32_t>(sent * 1000 / kRate) - time.Now());
    for (const vumara::LineReading& line : control->Lines()) {
      Put(out, &line.level, 1);
      Put(out, &line.tick, 1);
    }
    control->Repaint();
    const std::vector<uint32_t> pixels = control->Pixels();
    Put(out, pixels.data(), pixels.size());
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(333) * 4 * 111);
  if (vumara::Status s = control->Draw({rgba.data(), 333, 111, 333 * 4}); !s) return *error = s.message(), false;
  Put(out, rgba.data(), rgba.size());
  const std::vector<uint8_t> record = control->SaveRecord();
  Put(out, record.data(), record.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vumara_engine_dump DIR\n");
    return 2;
  }
  int failed = 0;
  // The stereo signal itself, for the browser tests to send the same blocks.
  {
    std::vector<int16_t> signal;
    for (int block = 0; block < kBlocks; ++block) {
      const std::vector<int16_t> samples = Block(block, 2);
      signal.insert(signal.end(), samples.begin(), samples.end());
    }
    const std::string path = std::string(argv[1]) + "/signal.s16";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(signal.data(), 2, signal.size(), file) != signal.size()) ++failed;
    if (file != nullptr) std::fclose(file);
  }
  for (const Configuration& c : kConfigurations) {
    std::vector<uint8_t> out;
    std::string error;
    const std::string path = std::string(argv[1]) + "/" + c.name + ".bin";
    std::FILE* file = nullptr;
    if (!Dump(c, &out, &error) || (file = std::fopen(path.c_str(), "wb")) == nullptr ||
        std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
      std::fprintf(stderr, "%s: %s\n", c.name, error.empty() ? ("cannot write " + path).c_str() : error.c_str());
      ++failed;
    }
    if (file != nullptr) std::fclose(file);
  }
  return failed == 0 ? 0 : 1;
}
