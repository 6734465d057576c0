// Figures of the live commands, measured in one run on an X display (run it
// under xvfb-run; audio goes to SDL's dummy and disk drivers):
//
// 1. CPU: `vumara play` at 1280 x 720 with the repaint every 20 ms, alone
//    and with --levels-out to a FIFO that this program drains as a script
//    feeding an LED strip would; ffplay showing the same file with its own
//    spectrum display (-showmode 1) at the same size; and cava, when it is
//    installed, reading the same audio from a FIFO fed in real time, its raw
//    ascii output (as many bars as play gives lines, at play's frame rate)
//    to another FIFO drained the same way; and play with --channels mirror
//    (a control per channel) and --levels-out, against one control with it.
//    Each runs whole as a user runs it, in turns; the CPU time of each process over its wall time, as a
//    share of one core, and the ratios (medians of the turns).
// 2. Latency: bursts of a tone between silences, played through SDL's disk
//    driver into a pipe that this program reads. A burst's first block is
//    played when the driver has written it and its duration has passed; its
//    frame is shown when the window first presents a lit line. The time
//    between the two, against the repaint period plus the device's latency.
//
//   vumara_live_bench [--quick] [--rounds N] [--seconds S] [--tool PATH]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "apps/vumara/live/live_command.h"
#include "bench/whole_commands.h"

namespace {

namespace fs = std::filesystem;
using vumara::app::AudioClip;
using namespace vumara::bench;  // the runs of whole commands

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 1024;
// The repaint period of the live commands, and so the frames a second of
// their levels.
constexpr int kRepaintMs = 20;

// Drains a FIFO of levels as a script feeding an LED strip would: opens it,
// reads until its writer closes it, and counts the frames (lines of ascii
// values) and the values in the first.
class FifoReader {
 public:
  explicit FifoReader(fs::path path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      const int fd = open(path_.c_str(), O_RDONLY);
      if (fd >= 0) {
        std::vector<char> buffer(65536);
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
          for (ssize_t i = 0; i < n; ++i) {
            if (buffer[static_cast<size_t>(i)] == '\n') ++frames_;
            if (frames_ == 0 && buffer[static_cast<size_t>(i)] == ';') ++values_;
          }
        }
        close(fd);
      }
      finished_ = true;
    });
  }
  // Once the writer's process has ended: lets a reader still waiting for a
  // writer that never came go, and waits for it.
  void Finish() {
    while (!finished_) {
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread_.join();
  }
  ~FifoReader() {
    if (thread_.joinable()) Finish();
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  size_t frames() const { return frames_; }
  size_t values() const { return values_; }

 private:
  fs::path path_;
  std::atomic<size_t> frames_ = 0;
  std::atomic<size_t> values_ = 0;
  std::atomic<bool> finished_ = false;
  std::thread thread_;
};

// A run's usage and what a reader of its levels got.
struct Turn {
  Usage usage;
  size_t frames = 0;
  size_t values = 0;  // in a frame
};

// A live command whose levels go to `fifo`, drained while it runs.
Turn WithLevelsReader(const std::vector<std::string>& args, const fs::path& fifo) {
  FifoReader reader(fifo);
  Turn turn;
  turn.usage = RunWhole(args);
  reader.Finish();
  turn.frames = reader.frames();
  turn.values = reader.values();
  return turn;
}

// cava reading `clip` from a FIFO, fed in real time as a player feeds it,
// its raw output drained from another FIFO; ended once the audio has all
// been fed, as it never ends by itself.
Turn Cava(const fs::path& config, const fs::path& input, const fs::path& output, const AudioClip& clip) {
  FifoReader reader(output);
  const double start = Now();
  const pid_t pid = Spawn({"cava", "-p", config.string()});
  std::atomic<bool> fed = false;
  std::thread feeder([&] {
    const int fd = open(input.c_str(), O_WRONLY);
    if (fd >= 0) {
      constexpr size_t kFrames = 1024;
      const size_t step = kFrames * static_cast<size_t>(clip.channels);
      const auto begin = std::chrono::steady_clock::now();
      for (size_t at = 0, block = 0; at < clip.samples.size(); at += step, ++block) {
        std::this_thread::sleep_until(begin + std::chrono::duration<double>(static_cast<double>(block * kFrames) /
                                                                            clip.sampleRate));
        const size_t count = std::min(step, clip.samples.size() - at);
        const auto* bytes = reinterpret_cast<const char*>(clip.samples.data() + at);
        size_t done = 0;
        for (ssize_t n; done < count * sizeof(int16_t) &&
                        (n = write(fd, bytes + done, count * sizeof(int16_t) - done)) > 0;) {
          done += static_cast<size_t>(n);
        }
        if (done < count * sizeof(int16_t)) break;
      }
      close(fd);
    }
    fed = true;
  });
  // A cava that failed to start never opens its input: let the feeder go.
  while (!fed) {
    siginfo_t ended{};
    if (pid < 0 || (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    ended.si_pid != 0)) {
      const int fd = open(input.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  feeder.join();
  if (pid > 0) kill(pid, SIGTERM);
  Turn turn;
  turn.usage = Reap(pid, start);
  reader.Finish();
  turn.frames = reader.frames();
  turn.values = reader.values();
  return turn;
}

bool WriteCavaConfig(const fs::path& path, size_t bars, const fs::path& input, const fs::path& output) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file,
               "[general]\nframerate = %d\nbars = %zu\n"
               "[input]\nmethod = fifo\nsource = %s\nsample_rate = %d\nsample_bits = 16\n"
               "[output]\nmethod = raw\nraw_target = %s\ndata_format = ascii\nascii_max_range = 1000\n"
               "bar_delimiter = 59\nframe_delimiter = 10\nchannels = mono\n",
               1000 / kRepaintMs, bars, input.c_str(), kRate, output.c_str());
  return std::fclose(file) == 0;
}

bool Cpu(const fs::path& dir, const Runs& runs) {
  const fs::path wav = dir / "music.wav";
  const AudioClip clip = LongClip(runs.seconds);
  const fs::path levels = dir / "levels.fifo";
  const fs::path cava_in = dir / "cava-in.fifo";
  const fs::path cava_out = dir / "cava-out.fifo";
  const fs::path cava_config = dir / "cava.conf";
  std::string error;
  if (!vumara::app::WriteWav(wav, clip, &error)) {
    std::fprintf(stderr, "live_bench: %s\n", error.c_str());
    return false;
  }
  if (mkfifo(levels.c_str(), 0600) != 0 || mkfifo(cava_in.c_str(), 0600) != 0 ||
      mkfifo(cava_out.c_str(), 0600) != 0) {
    std::fprintf(stderr, "live_bench: cannot make the FIFOs\n");
    return false;
  }
  const bool cava = std::system("command -v cava >/dev/null 2>&1") == 0;
  if (!cava) std::printf("  (cava is not installed: its turns are left out)\n");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::vector<std::string> play = {runs.tool, "play", wav.string(), "--size", "1280x720"};
  std::vector<std::string> play_levels = play;
  play_levels.insert(play_levels.end(), {"--levels-out", levels.string()});
  std::vector<std::string> mirror_levels = play_levels;
  mirror_levels.insert(mirror_levels.end(), {"--channels", "mirror"});
  std::vector<double> ours;
  std::vector<double> with_levels;
  std::vector<double> mirrored;
  std::vector<double> theirs;
  std::vector<double> cavas;
  for (int turn = 0; turn < runs.rounds; ++turn) {
    const Usage a = RunWhole(play);
    const Turn l = WithLevelsReader(play_levels, levels);
    const Usage b = RunWhole({"ffplay", "-hide_banner", "-loglevel", "quiet", "-autoexit", "-showmode", "1", "-x",
                              "1280", "-y", "720", wav});
    if (a.status != 0 || l.usage.status != 0 || b.status != 0 || l.frames == 0) {
      std::fprintf(stderr, "live_bench: a run failed (vumara %d, with levels out %d and %zu frames read, ffplay %d)\n",
                   a.status, l.usage.status, l.frames, b.status);
      return false;
    }
    ours.push_back(a.cpu / a.wall);
    with_levels.push_back(l.usage.cpu / l.usage.wall);
    theirs.push_back(b.cpu / b.wall);
    std::printf("  turn %d: vumara play %.1f%% of a core over %.1f s; with --levels-out %.1f%% over %.1f s "
                "(%.1f frames a second of %zu lines read); ffplay %.1f%% over %.1f s\n",
                turn + 1, 100.0 * a.cpu / a.wall, a.wall, 100.0 * l.usage.cpu / l.usage.wall, l.usage.wall,
                static_cast<double>(l.frames) / l.usage.wall, l.values, 100.0 * b.cpu / b.wall, b.wall);
    const Turn m = WithLevelsReader(mirror_levels, levels);
    if (m.usage.status != 0 || m.frames == 0) {
      std::fprintf(stderr, "live_bench: play --channels mirror failed (%d, %zu frames read)\n", m.usage.status,
                   m.frames);
      return false;
    }
    mirrored.push_back(m.usage.cpu / m.usage.wall);
    std::printf("          --channels mirror with --levels-out %.1f%% over %.1f s (%.1f frames a second of %zu values "
                "read)\n",
                100.0 * m.usage.cpu / m.usage.wall, m.usage.wall, static_cast<double>(m.frames) / m.usage.wall,
                m.values);
    if (!cava) continue;
    // As many bars as play gives lines, at its frame rate.
    if (turn == 0 && !WriteCavaConfig(cava_config, l.values, cava_in, cava_out)) {
      std::fprintf(stderr, "live_bench: cannot write cava's configuration\n");
      return false;
    }
    const Turn c = Cava(cava_config, cava_in, cava_out, clip);
    // cava ends only when told, by the signal sent once its input is fed.
    if (c.usage.status != 128 + SIGTERM || c.frames == 0) {
      std::fprintf(stderr, "live_bench: cava failed (status %d, %zu frames read)\n", c.usage.status, c.frames);
      return false;
    }
    cavas.push_back(c.usage.cpu / c.usage.wall);
    std::printf("          cava (fifo in, raw ascii out) %.1f%% over %.1f s (%.1f frames a second of %zu bars read)\n",
                100.0 * c.usage.cpu / c.usage.wall, c.usage.wall, static_cast<double>(c.frames) / c.usage.wall,
                c.values);
  }
  const double us = Median(ours);
  const double levelled = Median(with_levels);
  const double them = Median(theirs);
  std::printf("CPU at 1280x720, repaint %d ms, as a share of one core: vumara play %.1f%%, with --levels-out %.1f%%, "
              "ffplay -showmode 1 %.1f%%\n",
              kRepaintMs, 100.0 * us, 100.0 * levelled, 100.0 * them);
  Report("vumara play against ffplay (CPU)", us / them, "<=", 0.50);
  Report("play --levels-out against play alone (CPU)", levelled / us, "<=", 1.10);
  Report("play --channels mirror against one control", Median(mirrored) / levelled, "<=", 1.50);
  if (!cavas.empty()) {
    const double c = Median(cavas);
    std::printf("  %-44s %6.2fx   (cava %.1f%%; it draws no picture, play draws and shows 1280x720 each frame)\n",
                "play --levels-out against cava (CPU)", levelled / c, 100.0 * c);
  }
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
      "worst %.1f ms (target: repaint %d ms + device %.1f ms = %.1f ms)\n",
      latencies.size(), Median(latencies), *std::max_element(latencies.begin(), latencies.end()), kRepaintMs,
      device_ms, kRepaintMs + device_ms);
  std::printf("  of which from played to SendArray: median %.1f ms\n", Median(to_send));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Runs runs{3, 15.0, 6.0, VUMARA_TOOL};
  if (!ParseRuns(argc, argv, &runs)) return 2;
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "live_bench: needs an X display; run it under xvfb-run -a -s \"-screen 0 1920x1080x24\"\n");
    return 2;
  }
  // A reader of a FIFO gone is a failed write, not the end of this program.
  std::signal(SIGPIPE, SIG_IGN);
  const fs::path dir = fs::temp_directory_path() / ("vumara-live-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const bool ok =
      Latency(dir) && (std::getenv("LIVE_BENCH_LATENCY_ONLY") != nullptr || Cpu(dir, runs));
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
