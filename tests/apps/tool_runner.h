// Running the vumara tool and its peers (ffmpeg) as a user runs them, in a
// temporary directory of each test's own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/portable/raster.h"

extern char** environ;

namespace vumara::tool_test {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  long max_rss_kb = 0;  // the program's peak resident memory
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A user's own default look ($XDG_CONFIG_HOME/vumara/default.look) would
// change every picture these tests compare: the programs they run look for
// their configuration under a folder that can hold none.
inline constexpr const char* kNoUserConfig = "/dev/null";
inline const bool kNoUserConfigSet = setenv("XDG_CONFIG_HOME", kNoUserConfig, 1) == 0;

// This process's environment changed by `changes`: "NAME=value" sets NAME,
// a bare "NAME" removes it.
inline std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes) {
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> result;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const bool changed =
        std::any_of(changes.begin(), changes.end(), [&](const std::string& c) { return nameOf(c) == nameOf(entry); });
    if (!changed) result.push_back(entry);
  }
  for (const std::string& c : changes) {
    if (c.find('=') != std::string::npos) result.push_back(c);
  }
  return result;
}

// Runs `program` with `args` (no shell), standard input from `stdinFd`
// (-1: /dev/null), capturing both output streams; standard output goes to
// `stdoutPath` instead when one is given (such as /dev/full). `environment`
// changes the environment the program gets (ChangedEnvironment).
inline Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdoutPath = "", int stdinFd = -1,
                         const std::vector<std::string>& environment = {}) {
  char out_name[] = "/tmp/vumara-test-out-XXXXXX";
  char err_name[] = "/tmp/vumara-test-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd < 0) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  }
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
  std::vector<std::string> variables = ChangedEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  Result result;
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.max_rss_kb = usage.ru_maxrss;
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

// A command's arguments as one line, to say which case failed.
inline std::string Joined(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += a + " ";
  return line;
}

inline Result Tool(const std::vector<std::string>& args) { return RunProgram(VUMARA_TOOL, args); }

// ffmpeg quiet, overwriting, with the given arguments; the test fails when it does.
inline void Ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"-hide_banner", "-nostdin", "-v", "error", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  const Result r = RunProgram("ffmpeg", full);
  ASSERT_EQ(r.status, 0) << "ffmpeg failed: " << r.err;
}

// Writes `bytes` into the FIFO at `path` from a thread of its own, once a
// reader has opened it (waiting at most 20 s for one). A reader that stops
// early ends the writing (the broken pipe is not a signal here).
inline std::thread FeedFifo(const std::string& path, std::string bytes) {
  signal(SIGPIPE, SIG_IGN);
  return std::thread([path, bytes = std::move(bytes)] {
    int fd = -1;
    for (int tries = 0; tries < 2000 && fd < 0; ++tries) {
      fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) usleep(10000);
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
}

// Runs `program` with `bytes` written into its standard input through a
// pipe while it runs; a program that stops reading early (or never reads)
// ends the writing when it exits.
inline Result RunWithInput(const std::string& program, const std::vector<std::string>& args, std::string bytes) {
  signal(SIGPIPE, SIG_IGN);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Result{};
  std::thread writer([fd = ends[1], bytes = std::move(bytes)] {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  Result result = RunProgram(program, args, "", ends[0]);
  close(ends[0]);  // a writer blocked on a full pipe now fails and ends
  writer.join();
  return result;
}

inline bool HasFfmpeg() { return RunProgram("ffmpeg", {"-hide_banner", "-version"}).status == 0; }

inline std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().lexically_relative(dir));
  return names;
}

// A command that must fail: its exit status, and a word of its one line.
struct FailureCase {
  std::vector<std::string> args;
  int status;
  std::string message;
};

// Runs each case: it exits with its status, says one line "vumara: ..." that
// holds its message, and leaves `dir` as it was.
inline void ExpectFailures(const std::vector<FailureCase>& cases, const fs::path& dir) {
  const std::set<std::string> before = Listing(dir);
  for (const FailureCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind("vumara: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Listing(dir), before);
  }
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

// A fresh temporary directory, removed with everything in it.
class InTempDirFor {
 public:
  InTempDirFor() {
    char name[] = "/tmp/vumara-tool-test-XXXXXX";
    if (mkdtemp(name) != nullptr) dir_ = name;
    EXPECT_FALSE(dir_.empty()) << "cannot make a temporary directory";
  }
  ~InTempDirFor() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  InTempDirFor(const InTempDirFor&) = delete;
  InTempDirFor& operator=(const InTempDirFor&) = delete;

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// A fixture with a fresh temporary directory.
class InTempDir : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return temp_.Path(name); }

  InTempDirFor temp_;
  const fs::path& dir_ = temp_.dir();
};

}  // namespace vumara::tool_test
