/*
 * Turns line readings into byte records and writes them from a thread of its own to standard
 * output, a FIFO or a file. Write encodes a frame into a single slot, replacing one not yet taken;
 * Run empties the slot and hands the bytes to WriteAll. The mutex covers the slot and the stop
 * flag, while the descriptor and error_ belong to the writer until Finish has joined it.
 * CheckLevelsOut should pass before options are used, since EncodeLevels treats a format it does
 * not know as 16bit.
 */
#include "apps/vumara/live/levels_out.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace vumara::app::live {
namespace {

constexpr float kFloor = -91.0f;
// How often a waiting writer looks whether it should stop.
constexpr int kPollMs = 50;

// A level of -91 gives 0, -45.5 gives 0.5 and 0 gives 1; anything beyond is clamped, which keeps
// the scaled values within their integer types.
double Height(float level) { return std::clamp((static_cast<double>(level) - kFloor) / -kFloor, 0.0, 1.0); }

}  // namespace

bool CheckLevelsOut(const LevelsOutOptions& options, std::string* cause) {
  if (options.format != "ascii" && options.format != "8bit" && options.format != "16bit") {
    *cause = "--levels-format takes ascii, 8bit or 16bit, not \"" + options.format + "\"";
    return false;
  }
  if (options.range < 1 || options.range > 65535) {
    *cause = "--levels-range takes 1 to 65535, not " + std::to_string(options.range);
    return false;
  }
  // A digit would run into the numbers, and a newline would look like the end of a frame.
  if (options.delimiter.empty() || options.delimiter.find_first_of("0123456789\n") != std::string::npos) {
    *cause = "--levels-delimiter takes characters other than digits and newlines";
    return false;
  }
  return true;
}

std::string EncodeLevels(const std::vector<vumara::LineReading>& lines, const LevelsOutOptions& options) {
  std::string out;
  if (options.format == "ascii") {
    for (const vumara::LineReading& line : lines) {
      out += std::to_string(std::lround(Height(line.level) * options.range));
      out += options.delimiter;
    }
    out += '\n';
  } else if (options.format == "8bit") {
    for (const vumara::LineReading& line : lines) out += static_cast<char>(std::lround(Height(line.level) * 255.0));
  } else {
    for (const vumara::LineReading& line : lines) {
      // At -45.5 the value is 32768 (32767.5 rounded away from zero), sent as the bytes 0x00 0x80.
      const auto value = static_cast<uint16_t>(std::lround(Height(line.level) * 65535.0));
      out += static_cast<char>(value & 0xFF);
      out += static_cast<char>(value >> 8);
    }
  }
  return out;
}

std::unique_ptr<LevelsOut> LevelsOut::Open(const LevelsOutOptions& options, const OverwriteOptions& overwrite,
                                           const std::vector<std::string>& inputs, std::string* error) {
  std::unique_ptr<LevelsOut> out(new LevelsOut());
  out->options_ = options;
  struct stat st {};
  if (options.path == "-") {
    out->fd_ = STDOUT_FILENO;
  } else if (stat(options.path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    out->fifo_ = true;  // opened by the writer, once a reader is there
  } else {
    out->file_ = OutputFile::Open(options.path, overwrite, inputs, error);
    if (!out->file_) return nullptr;
    out->fd_ = out->file_->fd();
  }
  // Started last, as the writer reads the options and the descriptor without a lock.
  out->writer_ = std::thread([raw = out.get()] { raw->Run(); });
  return out;
}

LevelsOut::~LevelsOut() {
  std::string ignored;
  Finish(&ignored);
}

void LevelsOut::Write(const std::vector<vumara::LineReading>& lines) {
  std::string frame = EncodeLevels(lines, options_);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    next_ = std::move(frame);
    has_next_ = true;
  }
  changed_.notify_one();
}

bool LevelsOut::Finish(std::string* error) {
  if (writer_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    changed_.notify_one();
    writer_.join();
  }
  if (fifo_ && fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  // O_NONBLOCK sits on the open file description, which standard output may share with other
  // processes such as the shell, so the old flags are put back.
  if (!fifo_ && fd_ >= 0 && saved_flags_ >= 0) fcntl(fd_, F_SETFL, saved_flags_);
  if (file_) {
    std::unique_ptr<OutputFile> file = std::move(file_);
    if (error_ != 0) {
      *error = "cannot write the levels to \"" + file->name() + "\": " + std::strerror(error_);
      file->Abandon();
      return false;
    }
    return file->Commit(error);
  }
  // A reader that leaves shows up as EPIPE only where SIGPIPE is ignored or blocked; otherwise the
  // signal ends the process.
  if (error_ != 0 && error_ != EPIPE && !fifo_) {
    *error = std::string("cannot write the levels to standard output: ") + std::strerror(error_);
    return false;
  }
  return true;
}

bool LevelsOut::OpenFifo() {
  // Without a reader the open fails at once (ENXIO): it is tried again
  // until one comes or the session ends.
  while (true) {
    fd_ = open(options_.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) return true;
    std::unique_lock<std::mutex> hold(mutex_);
    // Waiting releases the mutex, so Write goes on meanwhile; a stop ends the wait early.
    if (changed_.wait_for(hold, std::chrono::milliseconds(kPollMs), [this] { return stop_; })) return false;
    // Frames that came while no one listened are not kept.
    has_next_ = false;
  }
}

bool LevelsOut::WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full pipe: wait for room, or for the end of the session.
      pollfd p{fd_, POLLOUT, 0};
      // The result is not needed: unless stopped, write is tried again either way, and the timeout
      // bounds how late a stop is noticed.
      poll(&p, 1, kPollMs);
      std::lock_guard<std::mutex> hold(mutex_);
      if (stop_) return true;
      continue;
    }
    error_ = n < 0 ? errno : EIO;
    return false;
  }
  return true;
}

void LevelsOut::Run() {
  if (fd_ >= 0) {
    // The writer waits in poll, never in write, so that it can stop.
    saved_flags_ = fcntl(fd_, F_GETFL);
    if (saved_flags_ >= 0) fcntl(fd_, F_SETFL, saved_flags_ | O_NONBLOCK);
  }
  while (true) {
    if (fifo_ && fd_ < 0 && !OpenFifo()) return;
    std::string frame;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      changed_.wait(hold, [this] { return stop_ || has_next_; });
      // A frame still in the slot when the stop comes is taken first; the thread ends on a later
      // round, once the slot is empty.
      if (!has_next_) return;  // stopped
      frame = std::move(next_);
      has_next_ = false;
    }
    if (WriteAll(frame)) continue;
    if (fifo_ && error_ == EPIPE) {
      // The reader has gone: wait for the next one.
      close(fd_);
      fd_ = -1;
      error_ = 0;
      continue;
    }
    // error_ stays set for Finish to look at; later frames just replace each other in the slot.
    return;
  }
}

}  // namespace vumara::app::live
