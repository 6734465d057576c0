#include "apps/vumara/video_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/portable/raster.h"

extern char** environ;

namespace vumara::app {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes all of `size` bytes, across partial writes and interruptions.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// ffmpeg's "file:" protocol makes it take a name as a local file whatever it
// looks like (a name such as "http://x" or "concat:a|b" would otherwise pick
// another protocol).
std::string LocalFile(const std::string& path) { return "file:" + path; }

// Paths the interrupt handler removes. Plain arrays: a handler may only
// touch what needs no allocation or lock.
constexpr int kTempSlots = 4;
constexpr size_t kTempPathBytes = 4096;
char g_temp_paths[kTempSlots][kTempPathBytes];
std::atomic<bool> g_temp_used[kTempSlots];

void RemoveTemporariesAndExit(int signal_number) {
  for (int i = 0; i < kTempSlots; ++i) {
    if (g_temp_used[i].load()) unlink(g_temp_paths[i]);
  }
  _exit(128 + signal_number);
}

}  // namespace

void RemoveTemporariesOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndExit;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

TempFile::TempFile(std::string path) : path_(std::move(path)), slot_(-1) {
  if (path_.size() >= kTempPathBytes) return;
  for (int i = 0; i < kTempSlots; ++i) {
    if (g_temp_used[i].load()) continue;
    std::memcpy(g_temp_paths[i], path_.c_str(), path_.size() + 1);
    g_temp_used[i].store(true);
    slot_ = i;
    return;
  }
}

TempFile::~TempFile() {
  unlink(path_.c_str());
  if (slot_ >= 0) g_temp_used[slot_].store(false);
}

std::optional<std::string> FindFfmpeg(const std::string& requested, std::string* error) {
  if (!requested.empty() && requested.find('/') != std::string::npos) {
    if (IsExecutableFile(requested)) return requested;
    *error = "ffmpeg \"" + requested + "\" is not an executable file";
    return std::nullopt;
  }
  const std::string name = requested.empty() ? "ffmpeg" : requested;
  const char* path_env = std::getenv("PATH");
  const std::string path = path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = end > start ? path.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  *error = "no " + name + " found on PATH (install ffmpeg, or name it with --ffmpeg PATH)";
  return std::nullopt;
}

std::string TempNameBeside(const std::string& path) {
  static std::atomic<int> counter{0};
  return Directory(path) + "/." + BaseName(path) + ".part-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string temp = TempNameBeside(path);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  const bool written = WriteAll(fd, bytes.data(), bytes.size());
  const int saved = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    unlink(temp.c_str());
    *error = "cannot write \"" + path + "\": " + std::strerror(written ? errno : saved);
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> VideoSink::Arguments(const VideoSettings& s, const std::string& temp_output) {
  const bool mp4 = s.output.size() >= 4 && s.output.compare(s.output.size() - 4, 4, ".mp4") == 0;
  std::vector<std::string> args = {s.ffmpeg, "-hide_banner", "-nostats", "-loglevel", "error", "-y",
                                   // The frames: 0x00RRGGBB in memory order is B, G, R, unused.
                                   "-f", "rawvideo", "-pix_fmt", "bgr0", "-video_size",
                                   std::to_string(s.width) + "x" + std::to_string(s.height), "-framerate",
                                   std::to_string(s.fpsNum) + "/" + std::to_string(s.fpsDen), "-i", "pipe:0"};
  // Cut on the input, so ffmpeg decodes up to the start and the track
  // begins on the frames' first instant.
  char seconds[40];
  if (s.audioStart > 0.0) {
    std::snprintf(seconds, sizeof seconds, "%.6f", s.audioStart);
    args.insert(args.end(), {"-ss", seconds});
  }
  if (s.audioDuration) {
    std::snprintf(seconds, sizeof seconds, "%.6f", *s.audioDuration);
    args.insert(args.end(), {"-t", seconds});
  }
  args.insert(args.end(), {"-i", LocalFile(s.audio), "-map", "0:v:0", "-map", "1:a:0",
                           // 4:2:0 video needs even sizes; an odd edge gets one row or column of
                           // black rather than a refusal.
                           "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-preset", "medium", "-crf", "18",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"});
  if (mp4) {
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
  } else {
    args.insert(args.end(), {"-f", "matroska"});
  }
  args.push_back(LocalFile(temp_output));
  return args;
}

std::unique_ptr<VideoSink> VideoSink::Start(const VideoSettings& settings, std::string* error) {
  std::unique_ptr<VideoSink> sink(new VideoSink());
  sink->settings_ = settings;
  sink->temp_ = std::make_unique<TempFile>(TempNameBeside(settings.output));
  sink->frame_bytes_ = static_cast<size_t>(settings.width) * settings.height * 4;

  // ffmpeg's messages go to an unnamed file, so a chatty child can never fill
  // a pipe that nobody reads while frames are being written.
  FILE* log = std::tmpfile();
  if (log == nullptr) {
    *error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return nullptr;
  }
  sink->log_fd_ = dup(fileno(log));
  std::fclose(log);
  fcntl(sink->log_fd_, F_SETFD, FD_CLOEXEC);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, sink->log_fd_, STDERR_FILENO);

  const std::vector<std::string> args = Arguments(settings, sink->temp_->path());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, settings.ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    *error = "cannot run \"" + settings.ffmpeg + "\": " + std::strerror(rc);
    return nullptr;
  }
  sink->pid_ = pid;
  sink->stdin_fd_ = fds[1];
  return sink;
}

VideoSink::~VideoSink() {
  Abandon();
  if (log_fd_ >= 0) close(log_fd_);
}

bool VideoSink::Write(const uint32_t* pixels, std::string* error) {
  if (stdin_fd_ < 0) {
    *error = "ffmpeg is not running";
    return false;
  }
  if (WriteAll(stdin_fd_, pixels, frame_bytes_)) return true;
  // The pipe broke: ffmpeg has ended; its own message tells why.
  Wait(error);
  if (error->empty()) *error = "ffmpeg stopped reading frames";
  return false;
}

bool VideoSink::Wait(std::string* error) {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ < 0) return false;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  const std::string message = FfmpegMessage();
  if (WIFSIGNALED(status)) {
    *error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    *error = "ffmpeg failed with exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (!message.empty()) *error += ": " + message;
  unlink(temp_->path().c_str());
  return false;
}

bool VideoSink::Finish(std::string* error) {
  if (!Wait(error)) return false;
  if (rename(temp_->path().c_str(), settings_.output.c_str()) != 0) {
    *error = "cannot write \"" + settings_.output + "\": " + std::strerror(errno);
    return false;
  }
  return true;
}

void VideoSink::Abandon() {
  if (pid_ >= 0) {
    kill(pid_, SIGKILL);
    std::string ignored;
    Wait(&ignored);
  }
  if (temp_) unlink(temp_->path().c_str());
}

std::string VideoSink::FfmpegMessage() const {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(log_fd_, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
    if (text.size() > 65536) text.erase(0, text.size() - 65536);
  }
  // The last line that says something, on one line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const size_t nl = text.find_last_of("\r\n");
  std::string line = nl == std::string::npos ? text : text.substr(nl + 1);
  if (line.size() > 300) line = line.substr(0, 300) + "...";
  return line;
}

bool ValidFramePattern(const std::string& pattern) {
  int fields = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    ++i;
    if (i < pattern.size() && pattern[i] == '%') continue;
    if (i < pattern.size() && pattern[i] == '0') ++i;
    const size_t digits_start = i;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i;
    if (i - digits_start > 1 || i >= pattern.size() || pattern[i] != 'd') return false;
    ++fields;
  }
  return fields == 1;
}

std::string FrameFileName(const std::string& pattern, int64_t frame) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    ++i;
    if (pattern[i] == '%') {
      out += '%';
      continue;
    }
    size_t width = 0;
    if (pattern[i] == '0') ++i;
    while (pattern[i] >= '0' && pattern[i] <= '9') width = width * 10 + static_cast<size_t>(pattern[i++] - '0');
    std::string number = std::to_string(frame);
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    out += number;
  }
  return out;
}

PngSequenceSink::PngSequenceSink(std::string pattern, int32_t width, int32_t height)
    : pattern_(std::move(pattern)), width_(width), height_(height) {}

bool PngSequenceSink::Write(const uint32_t* pixels, std::string* error) {
  const std::string name = FrameFileName(pattern_, next_);
  std::string cause;
  if (!gfx::WritePng(name, pixels, width_, height_, &cause)) {
    *error = "cannot write \"" + name + "\": " + cause;
    return false;
  }
  written_.push_back(name);
  ++next_;
  return true;
}

bool PngSequenceSink::Finish(std::string*) { return true; }

void PngSequenceSink::Abandon() {
  for (const std::string& name : written_) unlink(name.c_str());
  written_.clear();
}

bool RawSink::Write(const uint32_t* pixels, std::string* error) {
  if (WriteAll(fd_, pixels, frame_bytes_)) return true;
  *error = std::string("cannot write frames: ") + std::strerror(errno);
  return false;
}

}  // namespace vumara::app
