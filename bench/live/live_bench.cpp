// Two figures of the live commands, measured in one run on an X display
// (run it under xvfb-run; audio goes to SDL's dummy and disk drivers):
//
// 1. CPU: `vumara play` at 1280 x 720 with the repaint every 20 ms, and
//    ffplay showing the same file with its own spectrum display
//    (-showmode 1) at the same size, each run whole as a user runs it, in
//    turns; the CPU time of each process over its wall time, as a share of
//    one core, and the ratio of the two (medians of the turns).
// 2. Latency: bursts of a tone between silences, played through SDL's disk
//    driver into a pipe that this program reads. A burst's first block is
//    played when the driver has written it and its duration has passed; its
//    frame is shown when the window first presents a lit line. The time
//    between the two, against the repaint period plus the device's latency.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "apps/vumara/audio_source.h"
#include "apps/vumara/live/live_command.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vumara::app::AudioClip;

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 1024;
constexpr double kCpuSeconds = 15.0;
constexpr int kTurns = 3;

// The demo's material, repeated to `seconds`.
AudioClip LongClip(double seconds) {
  const AudioClip demo = vumara::app::DemoClip();
  AudioClip clip;
  clip.sampleRate = demo.sampleRate;
  clip.channels = demo.channels;
  const size_t total = static_cast<size_t>(seconds * demo.sampleRate) * demo.channels;
  while (clip.samples.size() < total) {
    const size_t take = std::min(total - clip.samples.size(), demo.samples.size());
    clip.samples.insert(clip.samples.end(), demo.samples.begin(), demo.samples.begin() + take);
  }
  return clip;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Usage {
  double cpu = 0.0;   // seconds of user and system time
  double wall = 0.0;  // seconds
  int status = -1;
};

Usage RunWhole(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Usage usage;
  const double start = Now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    usage.wall = Now() - start;
    usage.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  return usage;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

bool Cpu(const fs::path& dir) {
  const fs::path wav = dir / "music.wav";
  std::string error;
  if (!vumara::app::WriteWav(wav, LongClip(kCpuSeconds), &error)) {
    std::fprintf(stderr, "live_bench: %s\n", error.c_str());
    return false;
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int turn = 0; turn < kTurns; ++turn) {
    const Usage a = RunWhole({VUMARA_TOOL, "play", wav, "--size", "1280x720"});
    const Usage b = RunWhole({"ffplay", "-hide_banner", "-loglevel", "quiet", "-autoexit", "-showmode", "1", "-x",
                              "1280", "-y", "720", wav});
    if (a.status != 0 || b.status != 0) {
      std::fprintf(stderr, "live_bench: a run failed (vumara %d, ffplay %d)\n", a.status, b.status);
      return false;
    }
    ours.push_back(a.cpu / a.wall);
    theirs.push_back(b.cpu / b.wall);
    std::printf("  turn %d: vumara play %.1f%% of a core over %.1f s, ffplay %.1f%% over %.1f s\n", turn + 1,
                100.0 * a.cpu / a.wall, a.wall, 100.0 * b.cpu / b.wall, b.wall);
  }
  const double us = Median(ours);
  const double them = Median(theirs);
  std::printf(
      "CPU at 1280x720, repaint 20 ms: vumara play %.1f%% of one core, ffplay -showmode 1 %.1f%%: ratio %.2f "
      "(target at most 0.50)\n",
      100.0 * us, 100.0 * them, us / them);
  return true;
}

bool Latency(const fs::path& dir) {
  // Bursts of 0.4 s every 1.2 s, each starting on a block boundary.
  constexpr int kBursts = 8;
  constexpr int64_t kPeriod = kBlock * 52;  // about 1.2 s
  constexpr int64_t kBurst = kBlock * 17;   // about 0.4 s
  AudioClip clip;
  clip.sampleRate = kRate;
  clip.channels = 1;
  clip.samples.assign(static_cast<size_t>(kPeriod * (kBursts + 1)), 0);
  for (int b = 0; b < kBursts; ++b) {
    const int64_t start = kPeriod * (b + 1) - kBurst * 2;
    for (int64_t i = 0; i < kBurst; ++i) {
      clip.samples[static_cast<size_t>(start + i)] =
          static_cast<int16_t>(std::lround(20000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate)));
    }
  }
  const fs::path wav = dir / "bursts.wav";
  const fs::path pipe = dir / "played.raw";
  std::string error;
  if (!vumara::app::WriteWav(wav, clip, &error) || mkfifo(pipe.c_str(), 0600) != 0) {
    std::fprintf(stderr, "live_bench: cannot prepare the latency run\n");
    return false;
  }
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", pipe.c_str(), 1);

  // When the driver has written each burst's first block, plus that block's
  // duration: the moment its last sample has been played.
  std::mutex mutex;
  std::vector<double> played;
  std::thread reader([&] {
    const int fd = open(pipe.c_str(), O_RDONLY);
    if (fd < 0) return;
    std::vector<float> buffer(4096);
    bool sounding = false;
    for (;;) {
      const ssize_t n = read(fd, buffer.data(), buffer.size() * sizeof(float));
      if (n <= 0) break;
      const double at = Now();
      const size_t count = static_cast<size_t>(n) / sizeof(float);
      const bool loud = std::any_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count),
                                    [](float v) { return std::fabs(v) > 0.01f; });
      if (loud && !sounding) {
        std::lock_guard<std::mutex> lock(mutex);
        played.push_back(at + static_cast<double>(kBlock) / kRate);
      }
      sounding = loud;
    }
    close(fd);
  });

  std::vector<double> shown;
  std::vector<double> sent;
  bool lit = false;
  vumara::app::live::SessionHooks hooks;
  hooks.block = [&](vumara::app::live::Session&, int64_t end) {
    const int64_t start = end - kBlock;
    if ((start + 2 * kBurst) % kPeriod == 0) sent.push_back(Now());
  };
  hooks.shown = [&](vumara::app::live::Session& session, uint64_t) {
    const std::vector<uint32_t>& pixels = session.last_frame();
    const bool now_lit = std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFF00) >= 0xB000; });
    if (now_lit && !lit) shown.push_back(Now());
    lit = now_lit;
  };
  vumara::app::live::LiveOptions options;
  options.control.audio = wav;
  // Ticks off, and a quick fall: a frame is lit only while a burst sounds.
  options.control.sets = {"ShowTicks=false"};
  const int status = vumara::app::live::RunPlay(options, hooks);
  reader.join();
  if (status != 0 || played.size() != shown.size() || played.empty()) {
    std::fprintf(stderr, "live_bench: the latency run failed (%zu bursts played, %zu shown)\n", played.size(),
                 shown.size());
    return false;
  }
  std::vector<double> latencies;
  std::vector<double> to_send;
  for (size_t i = 0; i < played.size(); ++i) {
    latencies.push_back((shown[i] - played[i]) * 1000.0);
    if (i < sent.size()) to_send.push_back((sent[i] - played[i]) * 1000.0);
  }
  const double device_ms = 1000.0 * kBlock / kRate;
  std::printf(
      "Latency from a burst's first block played to its frame shown, over %zu bursts: median %.1f ms, "
      "worst %.1f ms (target: repaint 20 ms + device %.1f ms = %.1f ms)\n",
      latencies.size(), Median(latencies), *std::max_element(latencies.begin(), latencies.end()), device_ms,
      20.0 + device_ms);
  std::printf("  of which from played to SendArray: median %.1f ms\n", Median(to_send));
  return true;
}

}  // namespace

int main() {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "live_bench: needs an X display; run it under xvfb-run -a -s \"-screen 0 1920x1080x24\"\n");
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("vumara-live-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const bool ok = Latency(dir) && (std::getenv("LIVE_BENCH_LATENCY_ONLY") != nullptr || Cpu(dir));
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
