// Where rendered frames go: an ffmpeg child encoding a video with the audio
// muxed in, a sequence of PNG files, or raw frames to a file descriptor.
//
// Every sink writes beside its target and moves the result into place only
// when the whole output is complete, so a failure leaves no partial file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vumara::app {

// Makes an interrupt (SIGINT, SIGTERM, SIGHUP) remove the temporary files of
// the sinks and of TempFile before the tool ends, so an interrupted render
// leaves nothing behind either.
void RemoveTemporariesOnInterrupt();

// A file removed when this goes out of scope (or the tool is interrupted).
class TempFile {
 public:
  explicit TempFile(std::string path);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int slot_;
};

// Frames are 32-bit pixels 0x00RRGGBB, rows top to bottom.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // False with a one-line cause in *error; the sink is then unusable and
  // Abandon removes what it wrote.
  virtual bool Write(const uint32_t* pixels, std::string* error) = 0;
  virtual bool Finish(std::string* error) = 0;
  virtual void Abandon() = 0;
};

// The ffmpeg program to run: `requested` when given (it must be an executable
// file), else the first "ffmpeg" on PATH. Nothing with a cause in *error.
std::optional<std::string> FindFfmpeg(const std::string& requested, std::string* error);

struct VideoSettings {
  std::string ffmpeg;  // path of the program
  std::string output;  // .mp4 or .mkv
  std::string audio;   // file whose audio is muxed in
  int32_t width = 0;
  int32_t height = 0;
  int32_t fpsNum = 30;
  int32_t fpsDen = 1;
  // The part of `audio` that the frames show (--start, --duration).
  double audioStart = 0.0;
  std::optional<double> audioDuration;
};

// Spawns ffmpeg with an argument vector (no shell) and pipes raw frames to
// its standard input; ffmpeg writes to a temporary name in the output's
// directory, renamed onto the output once ffmpeg has succeeded.
class VideoSink final : public FrameSink {
 public:
  ~VideoSink() override;
  static std::unique_ptr<VideoSink> Start(const VideoSettings& settings, std::string* error);

  bool Write(const uint32_t* pixels, std::string* error) override;
  bool Finish(std::string* error) override;
  void Abandon() override;

  // The argument vector Start runs (for tests and messages).
  static std::vector<std::string> Arguments(const VideoSettings& settings, const std::string& temp_output);

 private:
  VideoSink() = default;
  bool Wait(std::string* error);
  std::string FfmpegMessage() const;

  VideoSettings settings_;
  std::unique_ptr<TempFile> temp_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int log_fd_ = -1;  // ffmpeg's standard error, read back for its message
  size_t frame_bytes_ = 0;
};

// One PNG per frame: `pattern` holds one %d (optionally %0Nd) for the frame
// number, counted from 0.
class PngSequenceSink final : public FrameSink {
 public:
  PngSequenceSink(std::string pattern, int32_t width, int32_t height);
  bool Write(const uint32_t* pixels, std::string* error) override;
  bool Finish(std::string* error) override;
  void Abandon() override;

 private:
  std::string pattern_;
  int32_t width_;
  int32_t height_;
  int64_t next_ = 0;
  std::vector<std::string> written_;
};

// Checks that `pattern` has exactly one frame-number field (%d or %0Nd, N up
// to 9) and no other conversion except "%%".
bool ValidFramePattern(const std::string& pattern);
// The pattern with the frame number filled in.
std::string FrameFileName(const std::string& pattern, int64_t frame);

// Raw frames written to a file descriptor (the benchmark's "nowhere").
class RawSink final : public FrameSink {
 public:
  RawSink(int fd, size_t frame_bytes) : fd_(fd), frame_bytes_(frame_bytes) {}
  bool Write(const uint32_t* pixels, std::string* error) override;
  bool Finish(std::string*) override { return true; }
  void Abandon() override {}

 private:
  int fd_;
  size_t frame_bytes_;
};

// A temporary name beside `path` (same directory, so a rename is atomic).
std::string TempNameBeside(const std::string& path);
// Writes `bytes` to `path` through a temporary file and a rename.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace vumara::app
