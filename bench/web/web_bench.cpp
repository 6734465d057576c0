// The web build's costs against the native build's: the same program is
// built for both and run one after the other by bench/web/run, which prints
// each ratio. Each case prints its median time per call over several runs.
//   vumara_web_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "vumara/vumara.h"

namespace {

using Clock = std::chrono::steady_clock;

// The median over `runs` runs of the time per call of `calls` calls, after
// calls for a warm-up of 300 ms: a WebAssembly engine first runs a
// function in code compiled quickly and moves it to its optimised code only
// once it has run a while, which the first cases would otherwise measure.
double MedianNanoseconds(int runs, int calls, const std::function<void()>& call) {
  for (const auto start = Clock::now(); Clock::now() - start < std::chrono::milliseconds(300);) call();
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) call();
    times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::vector<int16_t> Tones(int32_t frames, int seed) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (int32_t i = 0; i < frames; ++i) {
    const double t = (i + seed * 977) / 44100.0;
    samples[2 * i] = static_cast<int16_t>(std::lround(9000.0 * std::sin(2 * 3.14159265358979 * 440.0 * t)));
    samples[2 * i + 1] = static_cast<int16_t>(std::lround(7000.0 * std::sin(2 * 3.14159265358979 * 2500.0 * t)));
  }
  return samples;
}

// A call that must succeed for the case to mean anything.
void Must(const vumara::Status& status) {
  if (status.ok()) return;
  std::fprintf(stderr, "%s\n", status.message().c_str());
  std::exit(1);
}

}  // namespace

int main() {
  for (int32_t n : {1024, 4096, 16384}) {
    vumara::ManualTime time(vumara::WorkerCalls::kInline);
    vumara::ControlOptions options;
    options.time = &time;
    auto control = vumara::Control::Create(options);
    Must(control->SetFormat(44100, 2));
    const std::vector<int16_t> block = Tones(n, 1);
    const int calls = 4 * 16384 / n;
    std::printf("send_%d %.0f\n", n, MedianNanoseconds(9, calls, [&] { Must(control->Send(block)); }));
  }
  for (const char* lineType : {"ltColorTransformTick", "ltPolySpline"}) {
    vumara::ManualTime time(vumara::WorkerCalls::kInline);
    vumara::ControlOptions options;
    options.width = 1280;
    options.height = 720;
    options.time = &time;
    auto control = vumara::Control::Create(options);
    Must(control->Set("LineType", lineType));
    Must(control->Set("LineCount", "160"));
    Must(control->SetFormat(44100, 2));
    control->StopRepaintWorker();
    std::vector<std::vector<int16_t>> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(Tones(2048, i));
    std::vector<uint8_t> rgba(1280 * 720 * 4);
    int k = 0;
    // A block, then the frame drawn and taken as RGBA, as a page does each
    // animation frame.
    const double ns = MedianNanoseconds(7, 8, [&] {
      Must(control->Send(blocks[k++ % blocks.size()]));
      Must(control->Draw({rgba.data(), 1280, 720, 1280 * 4}));
    });
    std::printf("repaint_1280x720_%s %.0f\n", lineType, ns);
  }
  return 0;
}
