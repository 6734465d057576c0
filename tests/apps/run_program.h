// Helpers of the command-line tests: running a program as a user would,
// with its output streams captured, writing a test tone, reading a picture.
#pragma once

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/portable/raster.h"

extern char** environ;

namespace vumara::test {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `program` with `args` (no shell), standard input empty. Standard
// error is captured; standard output too, unless `stdoutPath` names where it
// goes instead (such as /dev/full).
inline Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdoutPath = "") {
  char out_name[] = "/tmp/vumara-test-out-XXXXXX";
  char err_name[] = "/tmp/vumara-test-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdoutPath.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  std::vector<std::string> full = {program};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  Result result;
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out_fd);
  close(err_fd);
  result.out = ReadFile(out_name);
  result.err = ReadFile(err_name);
  unlink(out_name);
  unlink(err_name);
  return result;
}

// A sine of `frequency` Hz at `amplitude` of full scale, as a 16-bit WAV.
inline void WriteSine(const std::filesystem::path& path, double frequency, double seconds, int rate = 44100,
                      int channels = 1, double amplitude = 0.5) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const auto frames = static_cast<sf_count_t>(seconds * rate);
  std::vector<short> samples(static_cast<size_t>(frames * channels));
  for (sf_count_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(i * channels + c)] = static_cast<short>(v * 32767);
  }
  sf_writef_short(file, samples.data(), frames);
  sf_close(file);
}

struct Picture {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};

inline Picture LoadPng(const std::string& path) {
  Picture p;
  std::string error;
  EXPECT_TRUE(vumara::gfx::ReadPng(path, &p.pixels, &p.width, &p.height, &error)) << path << ": " << error;
  return p;
}

}  // namespace vumara::test
