// Progress of a render on standard error, in the manner of ffmpeg: the time
// spent, the position in the audio, the speed as a multiple of real time and
// an estimate of the time left, on one line that is redrawn in place and cut
// to the terminal's width so it never wraps. When standard error is not a
// terminal only the final line is written; --quiet writes nothing and
// --progress draws the live line even when standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vumara::app {

enum class ProgressMode { kAuto, kAlways, kQuiet };

struct ProgressFigures {
  double elapsed = 0.0;   // seconds of wall-clock time so far
  double position = 0.0;  // seconds of audio done
  double duration = 0.0;  // seconds of audio in all; negative when not known
  int64_t frames = 0;     // frames done
};

// The status line for `figures`, at most `width` columns: the fields that do
// not fit are left out, the least useful first. `final` gives the summary of
// a finished run.
std::string ProgressLine(const ProgressFigures& figures, size_t width, bool final);

class Progress {
 public:
  // Frames come `framesPerSecond` to a second of audio, which lasts
  // `duration` seconds (negative: not known before its end).
  Progress(ProgressMode mode, double framesPerSecond, double duration, FILE* stream = stderr);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // After each frame; redraws at most a few times a second.
  void Update(int64_t framesDone);
  // The run ended: on success the final line; on failure the live line is
  // cleared and nothing more is written (the error has the last word).
  void Finish(bool succeeded);

 private:
  ProgressFigures Figures(int64_t framesDone) const;
  void Draw(const std::string& line);

  ProgressMode mode_;
  bool live_;
  double framesPerSecond_;
  double duration_;
  FILE* stream_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
  int64_t done_ = 0;
  bool drawn_ = false;
  bool finished_ = false;
};

}  // namespace vumara::app
