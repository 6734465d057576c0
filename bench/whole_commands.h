// What the benchmarks that time commands whole share: a command run as a
// user runs it (no shell, its streams on the null device) with its wall and
// CPU time, rounds of several commands interleaved so that a change in the
// machine's load falls on all of them alike, medians, the demo's material
// as long as a run needs, and the line that sets a ratio against its target.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/vumara/audio_source.h"

extern char** environ;

namespace vumara::bench {

// The options these benchmarks take: --quick (one round of `quick_seconds`
// of audio), --rounds N, --seconds S (of audio) and --tool PATH.
struct Runs {
  int rounds;
  double seconds;
  double quick_seconds;
  std::string tool;
  bool quick = false;
};

// False, with the usage on standard error, for an option it does not know.
inline bool ParseRuns(int argc, char** argv, Runs* runs) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      runs->quick = true;
      runs->rounds = 1;
      runs->seconds = runs->quick_seconds;
    } else if (a == "--rounds" && i + 1 < argc) {
      runs->rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--seconds" && i + 1 < argc) {
      runs->seconds = std::max(1.0, std::atof(argv[++i]));
    } else if (a == "--tool" && i + 1 < argc) {
      runs->tool = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--rounds N] [--seconds S] [--tool PATH]\n", argv[0]);
      return false;
    }
  }
  return true;
}

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Usage {
  double cpu = 0.0;   // seconds of user and system time
  double wall = 0.0;  // seconds
  int status = -1;    // the exit status, 128 + the signal that ended it, or -1 when it never started
};

// A command started with no shell, its streams on the null device; the
// process, or -1 when it could not be started.
inline pid_t Spawn(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for a process Spawn started at `start` (by Now()).
inline Usage Reap(pid_t pid, double start) {
  Usage usage;
  if (pid < 0) return usage;
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  usage.wall = Now() - start;
  usage.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return usage;
}

inline Usage RunWhole(const std::vector<std::string>& args) {
  const double start = Now();
  return Reap(Spawn(args), start);
}

// The wall time in seconds, or a negative value when the command failed.
inline double TimeCommand(const std::vector<std::string>& args) {
  const Usage usage = RunWhole(args);
  return usage.status == 0 ? usage.wall : -1.0;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The demo's material repeated to `seconds`.
inline vumara::app::AudioClip LongClip(double seconds) {
  const vumara::app::AudioClip demo = vumara::app::DemoClip();
  vumara::app::AudioClip clip;
  clip.sampleRate = demo.sampleRate;
  clip.channels = demo.channels;
  const size_t total = static_cast<size_t>(seconds * demo.sampleRate) * static_cast<size_t>(demo.channels);
  while (clip.samples.size() < total) {
    const size_t take = std::min(total - clip.samples.size(), demo.samples.size());
    clip.samples.insert(clip.samples.end(), demo.samples.begin(),
                        demo.samples.begin() + static_cast<std::ptrdiff_t>(take));
  }
  return clip;
}

// LongClip as a 16-bit WAV; false, said on standard error, when it cannot be written.
inline bool WriteClip(const std::string& path, double seconds) {
  std::string error;
  if (vumara::app::WriteWav(path, LongClip(seconds), &error)) return true;
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

struct Command {
  std::string name;
  std::vector<std::string> args;
  std::vector<double> times = {};  // wall seconds, one a round
};

// One run of every command per round; false, said on standard error, when one fails.
inline bool RunRounds(std::vector<Command>& commands, int rounds) {
  for (int r = 0; r < rounds; ++r) {
    for (Command& c : commands) {
      const double t = TimeCommand(c.args);
      if (t < 0) {
        std::fprintf(stderr, "failed: %s\n", c.name.c_str());
        return false;
      }
      c.times.push_back(t);
    }
  }
  return true;
}

inline std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// A ratio against its target: `relation` is ">=" or "<=".
inline void Report(const char* what, double ratio, const char* relation, double target) {
  const bool met = relation[0] == '>' ? ratio >= target : ratio <= target;
  std::printf("  %-44s %6.2fx   target %s %.2fx   %s\n", what, ratio, relation, target, met ? "met" : "NOT MET");
}

}  // namespace vumara::bench
