// Where the tool's output goes, through its command line: regular files,
// links, FIFOs, devices, standard output, an input named as the output, and
// what exists already; the frames of a lossless video against the PNG
// frames; and a link put in place of a temporary file.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control/persistence.h"
#include "gtest/gtest.h"
#include "platform/portable/raster.h"
#include "tests/apps/tool_runner.h"

namespace {

namespace fs = std::filesystem;

using vumara::tool_test::ReadFile;
using vumara::tool_test::Result;

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next call. A file already there is truncated.
void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

Result RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return vumara::tool_test::RunProgram(program, args);
}
// Runs the tool under test. The terminal test passes a descriptor for standard input; the other
// callers leave the default.
Result Tool(const std::vector<std::string>& args, int stdin_fd = -1) {
  return vumara::tool_test::RunProgram(VUMARA_TOOL, args, "", stdin_fd);
}

// A 16-bit mono WAV of a sine, written by hand (the header is 44 bytes).
void WriteTone(const fs::path& path, double seconds) {
  const int rate = 44100;
  // Fractions of a frame are cut off: 0.5 s gives 22050 frames and, at two bytes each, 44100 bytes
  // of samples.
  const auto frames = static_cast<uint32_t>(seconds * rate);
  std::string bytes;
  // Copies the value in the machine's own byte order. WAV is little-endian, so this relies on a
  // little-endian host.
  auto put32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
  bytes += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples. For 0.5 s that
  // is 44136 in a file of 44144 bytes.
  put32(36 + frames * 2);
  bytes += "WAVEfmt ";
  // The format chunk: 16 bytes long, PCM, one channel, the sample rate, bytes per second, bytes
  // per frame and bits per sample. With one 16-bit channel a frame is 2 bytes.
  put32(16);
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  bytes += "data";
  put32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // The value goes through int16_t first, because converting a negative double straight to an
    // unsigned type is undefined. The peak of 12000 stays well inside 16 bits.
    put16(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000.0 * i / rate))));
  }
  WriteFile(path, bytes);
}

// Names directly in the directory, without those in subdirectories. Tests compare such sets to
// find files a command left behind.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

constexpr size_t kRecordBytes = vumara::persist::kRecordSize;

// Gives each test its own new directory holding a mono tone of 0.5 s. The frame counts in the
// tests follow from that length: 10 frames at 20 a second, 15 at 30.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char name[] = "/tmp/vumara-output-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    tone_ = Path("tone.wav");
    WriteTone(tone_, 0.5);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An empty name gives the directory itself with a trailing slash, which the directory case uses
  // as its output.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string tone_;
};

// Reads everything written into a FIFO while a command runs.
class FifoReader {
 public:
  // Starts reading at once on a thread of its own, since opening a FIFO for reading blocks until a
  // writer opens it. The loop ends when the last writer has closed and read returns 0.
  explicit FifoReader(const std::string& path)
      : path_(path), thread_([this, path] {
          const int fd = open(path.c_str(), O_RDONLY);
          char buffer[65536];
          for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) bytes_.append(buffer, n);
          if (fd >= 0) close(fd);
        }) {}
  // After the command: a reader still waiting for a writer (the command
  // failed before it opened the FIFO) is let go.
  std::string Join() {
    // If the reader is still blocked in open, this releases it, and the close then gives it an end
    // of file. If the reader has already finished, the open fails at once because of O_NONBLOCK,
    // and nothing is left to do.
    const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    // The bytes are read only after the join, so they need no lock.
    thread_.join();
    return bytes_;
  }

 private:
  std::string path_;
  std::string bytes_;
  // Declared last so that it is constructed last: the thread appends to bytes_, which has to exist
  // before the thread starts.
  std::thread thread_;
};

// Each kind of output: what the command does with it, and what is on disk
// afterwards. The writer is `record` (a 162-byte record) unless a case names
// its own command.
TEST_F(OutputTest, EachKindOfOutputIsWrittenByItsRule) {
  const std::string old_bytes = "the old contents\n";
  struct Case {
    std::string name;
    std::function<std::string()> setup;  // makes the fixture; gives the -o argument
    std::vector<std::string> flags;
    int status;
    std::string message;  // in the error line; empty: none expected
    std::function<void(const Result&)> check;
  };
  auto record_at = [&](const std::string& path) {
    return [this, path] {
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(fs::file_size(path), kRecordBytes);
    };
  };
  auto unchanged = [&](const std::string& path) {
    return [path, old_bytes] { EXPECT_EQ(ReadFile(path), old_bytes) << path; };
  };
  const bool root = geteuid() == 0;
  std::vector<Case> cases = {
      {"new file", [&] { return Path("new.rec"); }, {}, 0, "", [&](const Result&) { record_at(Path("new.rec"))(); }},
      {"new file with -n",
       [&] { return Path("new.rec"); },
       {"-n"},
       0,
       "",
       [&](const Result&) { record_at(Path("new.rec"))(); }},
      {"existing file, no -y, no terminal",
       [&] {
         WriteFile(Path("old.rec"), old_bytes);
         return Path("old.rec");
       },
       {},
       1,
       "already exists (give -y to overwrite it)",
       [&](const Result&) { unchanged(Path("old.rec"))(); }},
      {"existing file with -n",
       [&] {
         WriteFile(Path("old.rec"), old_bytes);
         return Path("old.rec");
       },
       {"-n"},
       1,
       "-n keeps it",
       [&](const Result&) { unchanged(Path("old.rec"))(); }},
      {"existing file with -y keeps its permissions",
       [&] {
         WriteFile(Path("old.rec"), old_bytes);
         chmod(Path("old.rec").c_str(), 0600);
         return Path("old.rec");
       },
       {"-y"},
       0,
       "",
       [&](const Result&) {
         record_at(Path("old.rec"))();
         EXPECT_EQ(fs::status(Path("old.rec")).permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"link to a file is followed",
       [&] {
         WriteFile(Path("target.rec"), old_bytes);
         fs::create_symlink("target.rec", Path("link.rec"));
         return Path("link.rec");
       },
       {"-y"},
       0,
       "",
       [&](const Result&) {
         EXPECT_TRUE(fs::is_symlink(Path("link.rec")));
         record_at(Path("target.rec"))();
       }},
      {"link to a file, no -y",
       [&] {
         WriteFile(Path("target.rec"), old_bytes);
         fs::create_symlink("target.rec", Path("link.rec"));
         return Path("link.rec");
       },
       {},
       1,
       "give -y",
       [&](const Result&) { unchanged(Path("target.rec"))(); }},
      {"dangling link creates its target",
       [&] {
         fs::create_directory(Path("sub"));
         fs::create_symlink("sub/made.rec", Path("link.rec"));
         return Path("link.rec");
       },
       {},
       0,
       "",
       [&](const Result&) {
         EXPECT_TRUE(fs::is_symlink(Path("link.rec")));
         record_at(Path("sub/made.rec"))();
       }},
      {"standard output",
       [&] { return std::string("-"); },
       {},
       0,
       "",
       [&](const Result& r) { EXPECT_EQ(r.out.size(), kRecordBytes); }},
      {"a directory", [&] { return Path(""); }, {"-y"}, 1, "it is a directory", [&](const Result&) {}},
      {"no such directory", [&] { return Path("none/x.rec"); }, {}, 1, "no such directory", [&](const Result&) {}},
      {"levels into its own input",
       [&] { return tone_; },
       {"-y"},
       1,
       "is the input",
       [&](const Result&) { EXPECT_EQ(fs::file_size(tone_), 44u + 22050u * 2); }},
      {"levels into a link to its input",
       [&] {
         fs::create_symlink("tone.wav", Path("alias.csv"));
         return Path("alias.csv");
       },
       {"-y"},
       1,
       "is the input",
       [&](const Result&) { EXPECT_EQ(fs::file_size(tone_), 44u + 22050u * 2); }},
      {"levels with /dev/null as its record and its output",
       [&] { return std::string("/dev/null"); },
       {"--props", "/dev/null"},
       1,
       "is not a property record",  // a device is not "the same file": the record is what fails
       [&](const Result&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
      {"a still into its own record",
       [&] {
         WriteFile(Path("look.png"), old_bytes);
         return Path("look.png");
       },
       {"-y"},
       1,
       "is the input",
       [&](const Result&) { unchanged(Path("look.png"))(); }},
      {"dump into a file",
       [&] {
         EXPECT_EQ(Tool({"record", "--set", "LineCount=24", "-o", Path("look.rec")}).status, 0);
         return Path("look.txt");
       },
       {},
       0,
       "",
       [&](const Result&) { EXPECT_NE(ReadFile(Path("look.txt")).find("LineCount=24\n"), std::string::npos); }},
      {"dump into its own record",
       [&] {
         EXPECT_EQ(Tool({"record", "--set", "LineCount=24", "-o", Path("look.rec")}).status, 0);
         return Path("look.rec");
       },
       {"-y"},
       1,
       "is the input",
       [&](const Result&) { EXPECT_EQ(fs::file_size(Path("look.rec")), kRecordBytes); }},
      {"dump to standard output",
       [&] {
         EXPECT_EQ(Tool({"record", "--set", "LineCount=24", "-o", Path("look.rec")}).status, 0);
         return std::string("-");
       },
       {},
       0,
       "",
       [&](const Result& r) { EXPECT_NE(r.out.find("LineCount=24\n"), std::string::npos); }},
      {"levels to standard output",
       [&] { return std::string("-"); },
       {},
       0,
       "",
       [&](const Result& r) { EXPECT_EQ(r.out.rfind("block,time,line,level,tick", 0), 0u); }},
  };
  if (root) {
    cases.push_back({"a character device is written in place",
                     [&] {
                       EXPECT_EQ(mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                       return Path("null");
                     },
                     {},
                     0,
                     "",
                     [&](const Result&) { EXPECT_TRUE(fs::is_character_file(Path("null"))); }});
    cases.push_back({"a full device fails and stays a device",
                     [&] {
                       EXPECT_EQ(mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
                       return Path("full");
                     },
                     {},
                     1,
                     "No space left on device",
                     [&](const Result&) { EXPECT_TRUE(fs::is_character_file(Path("full"))); }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    WriteTone(tone_, 0.5);
    const std::string output = c.setup();
    std::vector<std::string> args;
    if (c.name.rfind("levels", 0) == 0) {
      args = {"levels", tone_, "-o", output};
    } else if (c.name.rfind("dump", 0) == 0) {
      args = {"record", "--dump", Path("look.rec"), "-o", output};
    } else if (c.name.rfind("a still", 0) == 0) {
      args = {"render", tone_, "--props", output, "--at", "0.1", "-o", output};
    } else {
      args = {"record", "--set", "LineCount=32", "-o", output};
    }
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const std::set<std::string> before = Listing(dir_);
    const Result r = Tool(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    c.check(r);
    // Nothing but the output itself is left: no temporary beside it.
    for (const std::string& name : Listing(dir_)) {
      EXPECT_TRUE(before.count(name) || name == fs::path(output).filename()) << name;
    }
  }
}

// Half a second of silence, then half a second of loud noise (a fixed
// sequence), 16-bit mono: the frames of the silence make smaller PNG files
// than those of the noise.
void WriteSilenceThenNoise(const fs::path& path) {
  WriteTone(path, 1.0);
  std::string bytes = ReadFile(path);
  uint32_t state = 12345;
  for (size_t i = 0; i < 22050; ++i) {
    const size_t at = 44 + 2 * i;
    bytes[at] = bytes[at + 1] = 0;
  }
  for (size_t i = 22050; i < 44100; ++i) {
    state = state * 1664525u + 1013904223u;
    const auto sample = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768);
    std::memcpy(&bytes[44 + 2 * i], &sample, 2);
  }
  WriteFile(path, bytes);
}

// Every file under `dir`, hidden ones included, with its bytes.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    files[name] = entry.is_regular_file() ? ReadFile(entry.path()) : std::string("(not a file)");
  }
  return files;
}

// A sequence of frames appears whole or not at all: a write that fails part
// of the way (each file limited to fewer bytes than a frame of the noise
// takes, the way a full disk fails a write) leaves the sequence of an
// earlier run as it was, and a directory that did not exist does not
// appear. A sequence that replaces a longer one leaves none of its frames.
TEST_F(OutputTest, SequenceAppearsWholeOrNotAtAll) {
  WriteSilenceThenNoise(tone_);
  const std::vector<std::string> look = {"--size", "320x240", "--set", "LineCount=80", "-q"};
  const auto render = [&](const std::string& output, std::vector<std::string> extra, bool limited) {
    std::vector<std::string> args = {"render", tone_, "-o", output};
    args.insert(args.end(), look.begin(), look.end());
    args.insert(args.end(), extra.begin(), extra.end());
    if (!limited) return Tool(args);
    // The silence's frames take under 1000 bytes, the noise's over 1100.
    args.insert(args.begin(), {"--fsize=1050", VUMARA_TOOL});
    signal(SIGXFSZ, SIG_IGN);  // inherited: the write fails instead of killing
    const Result r = RunProgram("prlimit", args);
    signal(SIGXFSZ, SIG_DFL);
    return r;
  };
  fs::create_directory(Path("pattern"));
  for (const std::string& output : {Path("frames") + "/", Path("pattern/%04d.png")}) {
    SCOPED_TRACE(output);
    ASSERT_EQ(render(output, {}, false).status, 0);
    const std::map<std::string, std::string> before = Contents(dir_);
    const Result failed = render(output, {"-y"}, true);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("File too large"), std::string::npos) << failed.err;
    EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
    EXPECT_TRUE(Contents(dir_) == before) << "the earlier sequence changed";

    // Shorter, and complete: none of the earlier frames stays.
    ASSERT_EQ(render(output, {"-y", "-t", "0.5"}, false).status, 0);
    const std::string frames = output.back() == '/' ? Path("frames") : Path("pattern");
    EXPECT_EQ(std::distance(fs::directory_iterator(frames), fs::directory_iterator()), 15);
  }
  const Result fresh = render(Path("new") + "/", {}, true);
  EXPECT_EQ(fresh.status, 1);
  EXPECT_FALSE(fs::exists(Path("new")));
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"frames", "pattern", "tone.wav"}));

  // A disk that really fills: a small tmpfs, mounted in a mount namespace of
  // the test's own where the system lets a user make one. Each small file
  // takes a page (25 fit): the half-second sequence fits, and the whole
  // second's does not.
  if (RunProgram("unshare", {"-rm", "true"}).status != 0) return;
  fs::create_directory(Path("disk"));
  const std::string script =
      "disk=$1; shift\n"
      "mount -t tmpfs -o size=100k tmpfs \"$disk\" || exit 9\n"
      "\"$@\" -q -t 0.5 || exit 8\n"
      "sums() { (cd \"$disk\" && find . | sort && find . -type f -exec cksum {} + | sort); }\n"
      "before=$(sums); \"$@\" -q -y; status=$?\n"
      "[ \"$before\" = \"$(sums)\" ] || exit 7\n"
      "exit $status\n";
  std::vector<std::string> args = {"-rm", "sh", "-c", script, "sh", Path("disk"), VUMARA_TOOL, "render", tone_, "-o",
                                   Path("disk/frames") + "/"};
  args.insert(args.end(), look.begin(), look.end() - 1);  // -q comes from the script
  const Result full = RunProgram("unshare", args);
  EXPECT_EQ(full.status, 1) << "7: the earlier sequence changed; 8, 9: the fixture failed\n" << full.err;
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

// An interrupt in the middle of a sequence leaves the earlier one as it was
// and no staged frame, and ends the progress line it cut short.
TEST_F(OutputTest, InterruptedSequenceLeavesTheEarlierOne) {
  WriteTone(tone_, 0.5);
  ASSERT_EQ(Tool({"render", tone_, "-o", Path("frames") + "/", "--size", "32x24", "-q"}).status, 0);
  const std::map<std::string, std::string> before = Contents(dir_);
  const std::string longer = Path("long.wav");
  WriteTone(longer, 120.0);
  const std::string err_path = Path("err.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {VUMARA_TOOL, "render", longer,     "-o", Path("frames") + "/", "--size",
                                   "32x24",     "-y",     "--progress", "--set", "BackColor=#203040"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, VUMARA_TOOL, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Well into the frames: the progress line has been drawn a few times.
  for (int i = 0; i < 3000; ++i) {
    const std::string so_far = ReadFile(err_path);
    if (std::count(so_far.begin(), so_far.end(), '\r') >= 3) break;
    usleep(10000);
  }
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  const std::string err = ReadFile(err_path);
  EXPECT_NE(err.find("\rtime="), std::string::npos) << err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n') << err;
  fs::remove(err_path);
  fs::remove(longer);
  EXPECT_TRUE(Contents(dir_) == before) << "the earlier sequence changed";
}

// A FIFO is written in place by every kind of output, read by a reader as
// it is written; it stays a FIFO.
TEST_F(OutputTest, FifoIsWrittenInPlaceForEveryCommand) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const std::string&)> check;
  };
  // Each check looks at the size or the opening bytes, enough to tell which kind of output
  // arrived. The video cases name their container with -f, because "pipe" has no extension to
  // choose one by.
  const std::vector<Case> cases = {
      {{"record", "--set", "LineCount=32"}, [](const std::string& b) { EXPECT_EQ(b.size(), kRecordBytes); }},
      {{"levels", tone_}, [](const std::string& b) { EXPECT_EQ(b.rfind("block,time", 0), 0u); }},
      {{"render", tone_, "--at", "0.2", "--size", "32x16"},
       [](const std::string& b) { EXPECT_EQ(b.substr(1, 3), "PNG"); }},
      {{"render", tone_, "-f", "matroska", "--size", "32x16"},
       [](const std::string& b) { EXPECT_EQ(b.substr(0, 4), "\x1a\x45\xdf\xa3"); }},
      {{"render", tone_, "-f", "mp4", "--size", "32x16"},
       [](const std::string& b) { EXPECT_EQ(b.substr(4, 4), "ftyp"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const std::string fifo = Path("pipe");
    // Clears the FIFO of the round before, since mkfifo fails if the name is taken. On the first
    // round there is nothing to remove, which is no error.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Has to start before the tool, because opening a FIFO for writing waits for a reader. Until
    // Join is called no ASSERT may leave the loop body: destroying a thread that was not joined
    // ends the process.
    FifoReader reader(fifo);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", fifo});
    const Result r = Tool(args);
    // Called whether or not the tool succeeded, so a command that failed before it opened the FIFO
    // fails the test instead of hanging it.
    const std::string bytes = reader.Join();
    EXPECT_EQ(r.status, 0) << r.err;
    c.check(bytes);
    EXPECT_TRUE(fs::is_fifo(fifo));
    // The exact listing shows that no temporary file was left beside the FIFO.
    EXPECT_EQ(Listing(dir_), (std::set<std::string>{"pipe", "tone.wav"}));
  }
}

// At a terminal the tool asks before it replaces a file, and does what the
// answer says.
TEST_F(OutputTest, TerminalIsAskedBeforeAFileIsReplaced) {
  for (const char* answer : {"y\n", "n\n"}) {
    SCOPED_TRACE(answer);
    // Written again for each answer, because the "y" round replaces the file.
    WriteFile(Path("old.rec"), "old");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The answer is typed ahead: it waits in the terminal's input buffer until the tool reads it.
    // The newline is part of it, since a terminal hands over input a line at a time by default.
    ASSERT_EQ(write(master, answer, 2), 2);
    // The slave end becomes standard input, which makes the tool see a terminal there. No -y or -n
    // is given, so the answer alone decides.
    const Result r = Tool({"record", "-o", Path("old.rec")}, slave);
    close(slave);
    close(master);
    EXPECT_NE(r.err.find("already exists. Overwrite? [y/N]"), std::string::npos) << r.err;
    if (answer[0] == 'y') {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(fs::file_size(Path("old.rec")), kRecordBytes);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(ReadFile(Path("old.rec")), "old");
    }
  }
}

// A decoded PNG in the form ReadPng gives it; its pixels are compared directly with a frame from
// DecodeFrames.
struct Picture {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};

// The frames of a video decoded by ffmpeg as 0x00RRGGBB pixels, one vector a
// frame, every frame as stored (none repeated or dropped for a frame rate).
std::vector<std::vector<uint32_t>> DecodeFrames(const std::string& path, int32_t width, int32_t height) {
  // Raw rgb24 has no header and no padding, so the output is simply frames of width x height x 3
  // bytes: 18432 for 96 x 64 and 8883 for 63 x 47.
  const Result r = RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-fps_mode", "passthrough", "-f",
                                         "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3;
  std::vector<std::vector<uint32_t>> frames;
  // Takes whole frames only; bytes left over at the end are caught by the remainder check after
  // the loop.
  for (size_t at = 0; at + frame_bytes <= r.out.size(); at += frame_bytes) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
      // Read as unsigned bytes: with a signed char, values above 127 would turn negative and spill
      // into the other colours.
      const auto* p = reinterpret_cast<const unsigned char*>(r.out.data() + at + i * 3);
      pixels[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    frames.push_back(std::move(pixels));
  }
  EXPECT_EQ(r.out.size() % frame_bytes, 0u);
  return frames;
}

// A lossless video holds exactly the frames of the PNG sequence, byte for
// byte, at an even and an odd size, through FFV1 and raw frames alike.
TEST_F(OutputTest, LosslessVideoHoldsThePngFrames) {
  if (RunProgram("ffmpeg", {"-hide_banner", "-version"}).status != 0) GTEST_SKIP() << "no ffmpeg to decode with";
  const std::vector<std::string> look = {"--fps",        "20",    "--look", "control", "--set",
                                         "LineCount=24", "--set", "LineType=ltColorTransformTick"};
  struct Case {
    std::string size;
    std::vector<std::string> video;  // output options
    std::string file;
  };
  const Case cases[] = {
      {"96x64", {"-c", "ffv1"}, "v.mkv"},
      {"63x47", {"-c", "ffv1"}, "odd.mkv"},
      {"96x64", {"-c", "raw", "-f", "nut"}, "raw.nut"},
      // One palette for the whole GIF, from the colours the control is set to
      // draw and the first frame's: a look of few colours comes out exact.
      {"96x64", {}, "anim.gif"},
      {"63x47", {}, "odd.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string frames_dir = Path("frames-" + c.file) + "/";
    std::vector<std::string> png_args = {"render", tone_, "-o", frames_dir, "--size", c.size};
    png_args.insert(png_args.end(), look.begin(), look.end());
    ASSERT_EQ(Tool(png_args).status, 0);
    std::vector<std::string> video_args = {"render", tone_, "-o", Path(c.file), "--size", c.size};
    video_args.insert(video_args.end(), look.begin(), look.end());
    video_args.insert(video_args.end(), c.video.begin(), c.video.end());
    const Result r = Tool(video_args);
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(frames_dir)) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 10u);  // 0.5 s at 20 frames a second
    Picture first;
    std::string error;
    ASSERT_TRUE(vumara::gfx::ReadPng(names[0], &first.pixels, &first.width, &first.height, &error)) << error;
    const auto frames = DecodeFrames(Path(c.file), first.width, first.height);
    ASSERT_EQ(frames.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      Picture png;
      ASSERT_TRUE(vumara::gfx::ReadPng(names[i], &png.pixels, &png.width, &png.height, &error)) << error;
      EXPECT_TRUE(png.pixels == frames[i]) << "frame " << i;
    }
    EXPECT_NE(frames.front(), frames.back()) << "the tone should light bars that silence does not";
  }
}

// --transparent keys out the background: each output that keeps alpha,
// decoded by ffmpeg, holds alpha 0 exactly where the opaque still shows the
// background colour and 255 elsewhere (VP9's alpha plane is lossy: nearly
// every pixel), with the opaque still's colours where the codec is lossless.
// A codec without alpha is refused before any work.
TEST_F(OutputTest, TransparentOutputsKeyOutTheBackground) {
  if (RunProgram("ffmpeg", {"-hide_banner", "-version"}).status != 0) GTEST_SKIP() << "no ffmpeg to decode with";
  const uint32_t back = 0x203040;  // 0x00RRGGBB of #203040
  const std::vector<std::string> look = {"--size", "96x64", "--fps", "20", "--set", "LineCount=24",
                                         "--set",  "BackColor=#203040"};
  const auto rgba = [&](const std::string& file, const std::vector<std::string>& before) {
    std::vector<std::string> args = {"-v", "error", "-nostdin"};
    args.insert(args.end(), before.begin(), before.end());
    args.insert(args.end(), {"-i", file});
    // A video's frame 5 (20 a second) is the still at 0.25 s.
    if (!file.ends_with(".png")) args.insert(args.end(), {"-vf", "select=eq(n\\,5)"});
    args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    return RunProgram("ffmpeg", args).out;
  };
  std::vector<std::string> still = {"render", tone_, "-o", Path("opaque.png"), "--at", "0.25"};
  still.insert(still.end(), look.begin(), look.end());
  ASSERT_EQ(Tool(still).status, 0);
  const std::string opaque = rgba(Path("opaque.png"), {});
  ASSERT_EQ(opaque.size(), 96u * 64 * 4);
  struct Case {
    std::string file;
    std::vector<std::string> options;
    std::vector<std::string> decoder;  // ffmpeg's options before its input
    bool lossless;
  };
  const Case cases[] = {
      {"t.png", {"--at", "0.25"}, {}, true},
      {"t.mkv", {"-c", "ffv1"}, {}, true},
      {"t.mov", {"-c", "prores"}, {}, false},
      {"t.webm", {}, {"-c:v", "libvpx-vp9"}, false},  // the decoder that reads VP9's alpha
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"render", tone_, "-o", Path(c.file), "--transparent", "-q"};
    args.insert(args.end(), look.begin(), look.end());
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string keyed = rgba(Path(c.file), c.decoder);
    ASSERT_EQ(keyed.size(), opaque.size());
    size_t clear = 0;
    size_t wrong = 0;
    size_t recoloured = 0;
    for (size_t i = 0; i < opaque.size(); i += 4) {
      const auto* o = reinterpret_cast<const unsigned char*>(opaque.data() + i);
      const auto* k = reinterpret_cast<const unsigned char*>(keyed.data() + i);
      const bool background = (uint32_t{o[0]} << 16 | uint32_t{o[1]} << 8 | o[2]) == back;
      clear += background;
      wrong += std::abs(int{k[3]} - (background ? 0 : 255)) > 8;
      recoloured += !background && !std::equal(o, o + 3, k);
    }
    EXPECT_GT(clear, 96u * 64 / 4) << "the background shows";
    EXPECT_LT(clear, 96u * 64) << "the bars show";
    if (c.lossless) {
      EXPECT_EQ(wrong, 0u);
      EXPECT_EQ(recoloured, 0u);
    } else {
      EXPECT_LT(wrong, 96u * 64 / 100);
    }
  }
  vumara::tool_test::ExpectFailures({{{"render", tone_, "-o", Path("x.mp4"), "--transparent"}, 2, "--transparent needs a codec"},
                  {{"render", tone_, "-o", Path("x.mkv"), "-c", "ffv1", "--pix-fmt", "bgr0", "--transparent"},
                   2,
                   "--transparent needs a pixel format with alpha"}},
                 dir_);
}

// --overlay draws the spectrum over a video's frames: the output has the
// footage's size and (unless --fps) rate and its audio (unless one is named);
// outside the spectrum's rectangle, and where the spectrum shows its
// background, the footage shows; inside, the spectrum's pixels are the still's
// of the same size and instant, blended by the opacity (within rounding).
TEST_F(OutputTest, OverlayDrawsOverTheFootage) {
  if (RunProgram("ffmpeg", {"-hide_banner", "-version"}).status != 0) GTEST_SKIP() << "no ffmpeg to make footage";
  const std::string clip = Path("footage.mkv");  // 2 s of one blue at 25 a second, 160x90, with a tone
  ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=c=0x3366cc:s=160x90:r=25:d=2",
                                  "-f", "lavfi", "-i", "sine=f=1000:d=2", "-c:v", "ffv1", "-pix_fmt", "bgr0", "-c:a",
                                  "pcm_s16le", "-shortest", clip})
                .status,
            0);
  const uint32_t footage = DecodeFrames(clip, 160, 90).at(0).at(0);  // the blue as lavfi's YUV gives it
  const std::vector<std::string> look = {"--set", "LineCount=24", "--overlay-size", "96x64"};
  struct Case {
    std::vector<std::string> options;
    double opacity;
    int32_t x, y;             // where the spectrum lands
    size_t frames;            // the output's length
    size_t compared;          // the frame compared with the still
    std::string audio, at;    // the still's audio and instant
  };
  const Case cases[] = {
      {{"--overlay-position", "20,10", "--overlay-opacity", "1"}, 1.0, 20, 10, 50, 25, clip, "1"},
      {{"--overlay-position", "bottom-right", "--overlay-opacity", "0.5"}, 0.5, 64, 26, 50, 25, clip, "1"},
      // Partly outside the frame: the part inside is drawn.
      {{"--overlay-position", "-30,50"}, 1.0, -30, 50, 50, 25, clip, "1"},
      // A named input's audio is drawn, at --fps: 0.5 s at 20 a second.
      {{tone_, "--fps", "20", "--overlay-position", "centre"}, 1.0, 32, 13, 10, 5, tone_, "0.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1]);
    std::vector<std::string> args = {"render", "-q", "-y", "--overlay", clip, "-c", "ffv1", "-o", Path("o.mkv")};
    args.insert(args.end(), look.begin(), look.end());
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Tool({"render", "-q", "-y", c.audio, "--at", c.at, "--size", "96x64", "--set", "LineCount=24", "-o",
                    Path("still.png")})
                  .status,
              0);
    Picture still;
    std::string error;
    ASSERT_TRUE(vumara::gfx::ReadPng(Path("still.png"), &still.pixels, &still.width, &still.height, &error)) << error;
    const auto frames = DecodeFrames(Path("o.mkv"), 160, 90);
    ASSERT_EQ(frames.size(), c.frames);
    const std::vector<uint32_t>& frame = frames[c.compared];
    const uint32_t back = still.pixels[0];
    size_t bars = 0;
    for (int32_t y = 0; y < 90; ++y) {
      for (int32_t x = 0; x < 160; ++x) {
        const uint32_t got = frame[static_cast<size_t>(y) * 160 + x];
        const bool inside = x >= c.x && x < c.x + 96 && y >= c.y && y < c.y + 64;
        const uint32_t over = inside ? still.pixels[static_cast<size_t>(y - c.y) * 96 + (x - c.x)] : back;
        if (over == back) {
          ASSERT_EQ(got, footage) << x << "," << y;
          continue;
        }
        ++bars;
        for (int shift = 0; shift < 24; shift += 8) {
          const double want = c.opacity * (over >> shift & 0xFF) + (1 - c.opacity) * (footage >> shift & 0xFF);
          ASSERT_NEAR(static_cast<double>(got >> shift & 0xFF), want, 1.0) << x << "," << y;
        }
      }
    }
    EXPECT_GT(bars, 96u * 64 / 50) << "the spectrum shows";
  }
  // A name is a file (or "-"), never another of libavformat's protocols:
  // each of these would read the clip, or the network, if it were one.
  vumara::tool_test::ExpectFailures(
      {{{"render", tone_, "--overlay", "concat:" + clip + "|" + clip, "-o", Path("x.mkv")}, 1, "No such file"},
       {{"render", tone_, "--overlay", "subfile,,start,0,end,0,,:" + clip, "-o", Path("x.mkv")}, 1, "No such file"},
       {{"render", tone_, "--overlay", "file:" + clip, "-o", Path("x.mkv")}, 1, "No such file"},
       {{"render", tone_, "--overlay", "http://127.0.0.1:9/footage.mkv", "-o", Path("x.mkv")}, 1, "No such file"},
       {{"render", tone_, "--overlay", dir_.string(), "-o", Path("x.mkv")}, 1, "it is a directory"},
       {{"render", "--overlay", Path("none.mkv"), "-o", Path("x.mkv")}, 1, "cannot open the overlay"},
       {{"render", tone_, "--overlay", tone_, "-o", Path("x.mkv")}, 1, "has no video"},
       {{"render", "--overlay", clip, "--overlay-position", "middle", "-o", Path("x.mkv")}, 2, "--overlay-position"},
       {{"render", "--overlay", clip, "--overlay-size", "0x9", "-o", Path("x.mkv")}, 2, "--size"},
       {{"render", "--overlay", clip, "--transparent", "-c", "ffv1", "-o", Path("x.mkv")}, 2, "--transparent is not"}},
      dir_);
}

// Footage whose frames change size in the middle (two clips of different
// sizes in one stream, as a camera or a stream that reinitialises gives) is
// followed: every frame is scaled to the first's size, or to --size, and the
// output keeps that one size.
TEST_F(OutputTest, OverlayFollowsFootageThatChangesSize) {
  if (RunProgram("ffmpeg", {"-hide_banner", "-version"}).status != 0) GTEST_SKIP() << "no ffmpeg to make footage";
  // 1 s of blue at 160x90, then 1 s of red at 96x54: H.264 carries each
  // size in the stream itself, so the two streams one after the other make
  // one stream that changes size; NUT gives its frames their times, beside
  // 2 s of a tone.
  std::string joined;
  for (const char* part : {"blue:s=160x90", "red:s=96x54"}) {
    ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                    std::string("color=c=") + part + ":r=25:d=1", "-c:v", "libx264", "-pix_fmt",
                                    "yuv420p", Path("part.h264")})
                  .status,
              0);
    joined += ReadFile(Path("part.h264"));
  }
  WriteFile(Path("joined.h264"), joined);
  const std::string clip = Path("resized.nut");
  ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-i", Path("joined.h264"), "-f", "lavfi", "-i",
                                  "sine=f=1000:d=2", "-c:v", "copy", "-bsf:v", "setts=pts=N/(25*TB):dts=N/(25*TB)",
                                  "-c:a", "pcm_s16le", clip})
                .status,
            0);
  const Result sizes = RunProgram("ffprobe", {"-v", "error", "-show_entries", "frame=width,height", "-of", "csv=p=0",
                                              clip});
  ASSERT_EQ(sizes.status, 0) << sizes.err;
  ASSERT_NE(sizes.out.find("160,90"), std::string::npos) << "the fixture starts at 160x90";
  ASSERT_NE(sizes.out.find("96,54"), std::string::npos) << "the fixture changes size";
  struct Case {
    std::vector<std::string> options;
    int32_t width, height;  // the output's
  };
  const Case cases[] = {{{}, 160, 90}, {{"--size", "64x36"}, 64, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<std::string> args = {"render", "-q", "-y", "--overlay", clip, "--overlay-size", "16x8",
                                     "--overlay-position", "bottom-right", "-c", "ffv1", "--fps", "10", "-o",
                                     Path("o.mkv"), "-t", "0.5"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Frames at 0 .. 0.4 s show the blue part; a second render from 1.2 s
    // the red.
    const auto first = DecodeFrames(Path("o.mkv"), c.width, c.height);
    ASSERT_EQ(first.size(), 5u);
    args.insert(args.end(), {"-ss", "1.2"});
    const Result later = Tool(args);
    ASSERT_EQ(later.status, 0) << later.err;
    const auto second = DecodeFrames(Path("o.mkv"), c.width, c.height);
    ASSERT_EQ(second.size(), 5u);
    const auto near = [](uint32_t pixel, uint32_t want) {
      for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>(pixel >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)) > 24) {
          return false;
        }
      }
      return true;
    };
    // Every pixel away from the spectrum and the edges (where scaling
    // blends in what lies beyond) is the part's colour.
    for (const auto& [frames, colour] : {std::pair{&first, 0x0000FFu}, std::pair{&second, 0xFF0000u}}) {
      for (const std::vector<uint32_t>& frame : *frames) {
        for (int32_t y = 2; y < c.height - 10; ++y) {
          for (int32_t x = 2; x < c.width - 2; ++x) {
            ASSERT_TRUE(near(frame[static_cast<size_t>(y) * c.width + x], colour)) << std::hex << colour << std::dec
                                                                                   << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// A raw stream's frames carry no times: they are timed by the stream's frame
// rate, so a still at an instant shows the frame of that instant, not the
// stream's last.
TEST_F(OutputTest, OverlayTimesRawFramesByTheirRate) {
  if (RunProgram("ffmpeg", {"-hide_banner", "-version"}).status != 0) GTEST_SKIP() << "no ffmpeg to make footage";
  std::string joined;  // 1 s of blue, then 1 s of red, as one H.264 stream
  for (const char* colour : {"blue", "red"}) {
    ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                    std::string("color=c=") + colour + ":s=64x36:r=25:d=1", "-c:v", "libx264",
                                    "-pix_fmt", "yuv420p", Path("part.h264")})
                  .status,
              0);
    joined += ReadFile(Path("part.h264"));
  }
  const std::string clip = Path("raw.h264");
  WriteFile(clip, joined);
  const std::string audio = Path("long.wav");
  WriteTone(audio, 2.0);
  for (const auto& [at, colour] : {std::pair{"0.3", 0x0000FFu}, std::pair{"1.5", 0xFF0000u}}) {
    SCOPED_TRACE(at);
    const Result r = Tool({"render", "-q", "-y", audio, "--overlay", clip, "--overlay-size", "16x8", "--at", at, "-o",
                           Path("still.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    Picture still;
    std::string error;
    ASSERT_TRUE(vumara::gfx::ReadPng(Path("still.png"), &still.pixels, &still.width, &still.height, &error)) << error;
    ASSERT_EQ(still.width, 64);
    const uint32_t pixel = still.pixels[static_cast<size_t>(20) * 64 + 40];
    for (int shift = 0; shift < 24; shift += 8) {
      EXPECT_NEAR(static_cast<int>(pixel >> shift & 0xFF), static_cast<int>(colour >> shift & 0xFF), 24) << std::hex
                                                                                                         << pixel;
    }
  }
}

// The encoder settings reach the file: each container and codec as named,
// by extension in any case or by -f, with the pixel format and audio asked
// for, and the defaults where nothing is asked.
TEST_F(OutputTest, EncoderSettingsReachTheFile) {
  if (RunProgram("ffprobe", {"-version"}).status != 0) GTEST_SKIP() << "no ffprobe to read the files with";
  struct Case {
    std::string file;
    std::vector<std::string> options;
    std::string format;  // ffprobe's format_name begins so
    std::string video;   // codec_name,pix_fmt
    std::string audio;   // codec_name,sample_rate,channels; empty: no audio track
  };
  const Case cases[] = {
      {"a.mp4", {}, "mov,mp4", "h264,yuv420p", "aac,44100,1"},
      {"b.MKV", {}, "matroska", "h264,yuv420p", "aac,44100,1"},
      {"c.webm", {}, "matroska,webm", "vp9,yuv420p", "opus,48000,1"},
      {"d.Mov", {"-c", "h265", "--preset", "fast", "--crf", "28"}, "mov,mp4", "hevc,yuv420p", "aac,44100,1"},
      {"e.mkv", {"--pix-fmt", "yuv444p", "--audio-codec", "flac"}, "matroska", "h264,yuv444p", "flac,44100,1"},
      {"f.out", {"-f", "nut", "-c", "ffv1", "--audio-codec", "pcm"}, "nut", "ffv1,bgr0", "pcm_s16le,44100,1"},
      {"g.mkv", {"-c", "av1", "--audio-codec", "none"}, "matroska", "av1,yuv420p", ""},
      {"h.mp4", {"--audio-codec", "opus", "--audio-bitrate", "96k"}, "mov,mp4", "h264,yuv420p", "opus,48000,1"},
      {"i.AVI", {}, "avi", "h264,yuv420p", "pcm_s16le,44100,1"},
      {"j.ts", {}, "mpegts", "h264,yuv420p", "aac,44100,1"},
      {"k.nut", {}, "nut", "h264,yuv420p", "aac,44100,1"},
      {"l.gif", {}, "gif", "gif,bgra", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // 64 x 64: the smallest frame every AV1 encoder takes.
    std::vector<std::string> args = {"render", tone_, "-o",    Path(c.file),  "--size",
                                     "64x64",  "-q",  "--set", "LineCount=16"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Result format =
        RunProgram("ffprobe", {"-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", Path(c.file)});
    // A name list with commas comes quoted.
    EXPECT_TRUE(format.out.rfind(c.format, 0) == 0 || format.out.rfind("\"" + c.format, 0) == 0) << format.out;
    const Result video = RunProgram("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                                "stream=codec_name,pix_fmt", "-of", "csv=p=0", Path(c.file)});
    // A transport stream's program lists its streams once more, after a blank line.
    const auto streams = [](const std::string& out) {
      const size_t blank = out.find("\n\n");
      return blank == std::string::npos ? out : out.substr(0, blank + 1);
    };
    EXPECT_EQ(streams(video.out), c.video + "\n");
    const Result audio =
        RunProgram("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                               "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", Path(c.file)});
    EXPECT_EQ(streams(audio.out), c.audio.empty() ? "" : c.audio + "\n");
  }
}

// A container is asked (libavformat's own codec query) whether it holds the
// codecs chosen before anything is written: a pair it does not hold is a
// usage error, never a file whose stream no player reads. A pair the muxer
// cannot answer for is taken only where the tool knows it holds.
TEST_F(OutputTest, ContainerAndCodecPairsAreCheckedBeforeAnyWork) {
  const std::string out = Path("x.ts");
  std::vector<vumara::tool_test::FailureCase> cases;
  for (const std::string codec : {"vp9", "raw", "av1", "ffv1"}) {
    cases.push_back({{"render", tone_, "-f", "mpegts", "-c", codec, "-o", out}, 2, "mpegts does not hold " + codec});
  }
  cases.push_back({{"render", tone_, "-f", "mpegts", "--audio-codec", "flac", "-o", out}, 2, "does not hold flac"});
  cases.push_back({{"render", tone_, "-c", "h264", "-o", Path("x.webm")}, 2, "webm does not hold h264"});
  cases.push_back({{"render", tone_, "-c", "ffv1", "-o", Path("x.mp4")}, 2, "mp4 does not hold ffv1"});
  cases.push_back({{"render", tone_, "--audio-codec", "pcm", "-o", Path("x.mp4")}, 2, "mp4 does not hold pcm"});
  cases.push_back({{"render", tone_, "-f", "ogg", "-o", out}, 2, "ogg does not hold h264"});
  vumara::tool_test::ExpectFailures(cases, dir_);

  if (RunProgram("ffprobe", {"-version"}).status != 0) GTEST_SKIP() << "no ffprobe to read the file with";
  const Result r = Tool({"render", tone_, "-f", "mpegts", "-o", out, "--size", "32x24", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Result probe =
      RunProgram("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0", out});
  // The transport stream's program lists its streams once more.
  EXPECT_EQ(probe.out.rfind("h264,video\naac,audio\n", 0), 0u) << probe.out;
}

// Video, stills and records reach standard output whole.
TEST_F(OutputTest, StandardOutputTakesVideoAndStills) {
  Result r = Tool({"render", tone_, "-f", "matroska", "-c", "ffv1", "--size", "32x16", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Saved to a file first, because DecodeFrames takes a path. Counting the decoded frames then
  // shows whether the piped video arrived complete.
  WriteFile(Path("piped.mkv"), r.out);
  EXPECT_EQ(DecodeFrames(Path("piped.mkv"), 32, 16).size(), 15u);  // 0.5 s at 30 frames a second
  r = Tool({"render", tone_, "--at", "0.3", "--size", "32x16", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  WriteFile(Path("piped.png"), r.out);
  // The same still is rendered to a file, and the comparison below requires standard output to
  // carry exactly the same bytes.
  ASSERT_EQ(Tool({"render", tone_, "--at", "0.3", "--size", "32x16", "-o", Path("file.png")}).status, 0);
  EXPECT_EQ(r.out, ReadFile(Path("file.png")));
}

// A link put in place of the temporary file while the video is written does
// not redirect the write: the file is written through the descriptor it was
// created with, never opened again by name.
TEST_F(OutputTest, LinkInPlaceOfTheTemporaryRedirectsNothing) {
  WriteTone(tone_, 3.0);
  const std::string victim = Path("victim.txt");
  WriteFile(victim, "precious\n");
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
  std::string swapped;
  std::atomic<bool> done{false};
  std::thread attacker([&] {
    alignas(inotify_event) char buffer[4096];
    while (!done.load()) {
      pollfd ready{watch, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      const ssize_t n = read(watch, buffer, sizeof buffer);
      if (n <= 0) continue;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string name = event->len > 0 ? event->name : "";
        if (name.rfind(".out.mp4.", 0) != 0) continue;
        // Replace the temporary with a link to the victim, as soon as it exists.
        unlink(Path(name).c_str());
        symlink(victim.c_str(), Path(name).c_str());
        swapped = name;
        return;
      }
    }
  });
  const Result r = Tool({"render", tone_, "-o", Path("out.mp4"), "--size", "64x32"});
  done.store(true);
  attacker.join();
  close(watch);
  EXPECT_FALSE(swapped.empty()) << "no temporary file was seen";
  EXPECT_EQ(ReadFile(victim), "precious\n") << r.err;
  // Nor is the planted link renamed into place as the output: the render
  // fails, and leaves neither output nor link.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("its temporary file was replaced while it was written"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("out.mp4"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path(swapped))));
}

}  // namespace
