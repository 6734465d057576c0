// Renders 60 s of audio at 1280 x 720 and 60 frames a second through a
// hosted control, and the same audio through ffmpeg's showfreqs filter at the
// same size, rate and FFT length; both write raw frames to nowhere. Prints
// the frames per second of each and their ratio.
//
// The control's side is what `vumara render` does per frame: the blocks and
// tick passes due by the frame's instant, a full repaint, and a read of the
// window's pixels, written to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "apps/vumara/audio_source.h"
#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/hosted_control.h"
#include "apps/vumara/property_names.h"
#include "apps/vumara/video_sink.h"
#include "platform/clock.h"

extern char** environ;

namespace {

using vumara::app::AudioClip;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int32_t kFps = 60;
constexpr int32_t kFftLength = 1024;  // the block of 1024 frames gives N = 1024
constexpr double kSeconds = 60.0;

struct Figures {
  double fps = 0.0;
};
Figures g_vumara;
Figures g_showfreqs;

// 60 s of the demo's material, repeated.
const AudioClip& Clip() {
  static const AudioClip clip = [] {
    const AudioClip demo = vumara::app::DemoClip();
    AudioClip long_clip;
    long_clip.sampleRate = demo.sampleRate;
    long_clip.channels = demo.channels;
    const size_t total = static_cast<size_t>(kSeconds * demo.sampleRate) * demo.channels;
    while (long_clip.samples.size() < total) {
      const size_t take = std::min(total - long_clip.samples.size(), demo.samples.size());
      long_clip.samples.insert(long_clip.samples.end(), demo.samples.begin(), demo.samples.begin() + take);
    }
    return long_clip;
  }();
  return clip;
}

const std::string& ClipWav() {
  static const std::string path = [] {
    std::string name = "/tmp/vumara-bench-" + std::to_string(getpid()) + ".wav";
    std::string error;
    if (!vumara::app::WriteWav(name, Clip(), &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return name;
  }();
  return path;
}

void BM_VumaraRender(benchmark::State& state) {
  const AudioClip& clip = Clip();
  const vumara::app::FrameRate fps{kFps, 1};
  const int64_t frames = vumara::app::VideoFrameCount(clip.frames(), fps, clip.sampleRate);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vumara::platform::ManualClock clock;
    vumara::app::HostedControl hosted(clock);
    std::string error;
    for (const char* setting : {"LineCount=64", "LineType=ltColorTransformTick", "FFTViewType=fftViewNormal"}) {
      vumara::app::ApplySetting(hosted.control(), setting, &error);
    }
    if (!hosted.Activate(kWidth, kHeight, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    hosted.control().RepaintTimer().Stop();
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    vumara::app::RawSink sink(fd, static_cast<size_t>(hosted.Width()) * hosted.Height() * 4);
    vumara::app::SpectrumRun run(hosted.control(), clock, clip, kFftLength);
    if (!vumara::app::RenderFrames(hosted, run, fps, clip.sampleRate, frames, sink, nullptr, &error)) {
      state.SkipWithError(error.c_str());
    }
    close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_vumara.fps = static_cast<double>(frames) / seconds;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["fps"] = g_vumara.fps;
}

// The last "frame=N" that ffmpeg's progress report gave.
int64_t FramesFromProgress(const std::string& path) {
  std::ifstream in(path);
  int64_t frames = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("frame=", 0) == 0) frames = std::stoll(line.substr(6));
  }
  return frames;
}

void BM_FfmpegShowfreqs(benchmark::State& state) {
  std::string error;
  const std::optional<std::string> ffmpeg = vumara::app::FindFfmpeg("", &error);
  if (!ffmpeg) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string progress = "/tmp/vumara-bench-progress-" + std::to_string(getpid()) + ".txt";
  const std::string filter = "showfreqs=s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                             ":rate=" + std::to_string(kFps) + ":win_size=" + std::to_string(kFftLength) +
                             ":win_func=hann:fscale=log:mode=bar";
  std::vector<std::string> args = {*ffmpeg,
                                   "-hide_banner",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-progress",
                                   "file:" + progress,
                                   "-i",
                                   "file:" + ClipWav(),
                                   "-filter_complex",
                                   filter,
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "bgr0",
                                   "-y",
                                   "/dev/null"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int64_t frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, ffmpeg->c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot run ffmpeg");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    frames = FramesFromProgress(progress);
    g_showfreqs.fps = static_cast<double>(frames) / seconds;
  }
  unlink(progress.c_str());
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["fps"] = g_showfreqs.fps;
}

BENCHMARK(BM_FfmpegShowfreqs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VumaraRender)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(ClipWav().c_str());
  if (g_vumara.fps > 0 && g_showfreqs.fps > 0) {
    std::printf("vumara %.1f frames/s, showfreqs %.1f frames/s: ratio %.2fx (target 1.5x)\n", g_vumara.fps,
                g_showfreqs.fps, g_vumara.fps / g_showfreqs.fps);
  }
  return 0;
}
