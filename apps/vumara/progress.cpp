#include "apps/vumara/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "apps/vumara/output_file.h"

namespace vumara::app {
namespace {

// h:mm:ss, or m:ss.cc for positions in the audio.
std::string Clock(double seconds, bool hundredths) {
  // The negated test also catches NaN. Times beyond 99:59:59 show as zero as well. With
  // hundredths, 75.5 becomes 7550 and prints "1:15.50"; without, 3725 prints "1:02:05".
  if (!(seconds >= 0.0) || seconds > 359999.0) seconds = 0.0;
  const auto total = static_cast<int64_t>(hundredths ? std::floor(seconds * 100.0) : std::floor(seconds));
  char text[32];
  if (hundredths) {
    const int64_t cs = total % 100;
    const int64_t s = total / 100;
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60), static_cast<long long>(cs));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  }
  return text;
}

size_t TerminalWidth(FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

namespace {

std::string SpeedText(double speed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3gx", speed);
  return text;
}

// The summary gives up words rather than being cut inside a number.
std::string FinalLine(const ProgressFigures& f, size_t width, const std::string& speed) {
  char spent[32];
  if (f.elapsed < 60.0) {
    std::snprintf(spent, sizeof spent, "%.1f s", f.elapsed);
  } else {
    std::snprintf(spent, sizeof spent, "%s", Clock(f.elapsed, false).c_str());
  }
  const std::string frames = std::to_string(f.frames) + " frames";
  const std::string tail = std::string(" in ") + spent + " (" + speed + ")";
  const double audio = f.duration >= 0.0 ? f.duration : f.position;
  for (const std::string& line : {"vumara: " + frames + ", " + Clock(audio, true) + " of audio" + tail,
                                  "vumara: " + frames + tail, "vumara: done" + tail}) {
    if (line.size() < width) return line;
  }
  return "vumara: done";
}

}  // namespace

std::string ProgressLine(const ProgressFigures& f, size_t width, bool final) {
  const double speed = f.elapsed > 0.0 ? f.position / f.elapsed : 0.0;
  if (final) return FinalLine(f, width, SpeedText(speed));
  // In the order they are given up when the line does not fit: the frame
  // count first, the position last.
  struct Field {
    std::string text;
    int dropOrder;
  };
  const bool known = f.duration >= 0.0;
  const std::vector<Field> fields = {
      {"time=" + Clock(f.position, true) + (known ? "/" + Clock(f.duration, true) : std::string()), 4},
      {"speed=" + SpeedText(speed), 2},
      {"eta=" + (known && speed > 0.0 ? Clock((f.duration - f.position) / speed, false) : std::string("?")), 3},
      {"elapsed=" + Clock(f.elapsed, false), 1},
      {"frame=" + std::to_string(f.frames), 0},
  };
  for (int drop = 0; drop <= 4; ++drop) {
    std::string line;
    for (const Field& field : fields) {
      if (field.dropOrder < drop) continue;
      if (!line.empty()) line += ' ';
      line += field.text;
    }
    if (line.size() < width || drop == 4) return line.substr(0, width > 1 ? width - 1 : 0);
  }
  return "";
}

Progress::Progress(ProgressMode mode, double framesPerSecond, double duration, FILE* stream)
    : mode_(mode),
      live_(mode == ProgressMode::kAlways || (mode == ProgressMode::kAuto && isatty(fileno(stream)))),
      framesPerSecond_(framesPerSecond),
      duration_(duration),
      stream_(stream),
      start_(std::chrono::steady_clock::now()) {}

// A run left early, without Finish, counts as failed, so its live line is cleared.
Progress::~Progress() {
  if (!finished_) Finish(false);
}

ProgressFigures Progress::Figures(int64_t framesDone) const {
  ProgressFigures f;
  f.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  f.duration = duration_;
  f.position = framesPerSecond_ > 0.0 ? static_cast<double>(framesDone) / framesPerSecond_ : 0.0;
  // The last frame may reach past the end of the audio: 301 frames at 30 a second make 10.03
  // seconds, held to a duration of 10.01.
  if (duration_ >= 0.0) f.position = std::min(f.position, duration_);
  f.frames = framesDone;
  return f;
}

void Progress::Draw(const std::string& line) {
  // Carriage return, the line, and clear what an earlier, longer line left.
  std::fprintf(stream_, "\r%s\033[K", line.c_str());
  std::fflush(stream_);
  drawn_ = true;
  // An interrupt ends the line, so that the shell's prompt starts on a line
  // of its own.
  if (stream_ == stderr) SetLineOpenOnStandardError(true);
}

void Progress::Update(int64_t framesDone) {
  // Kept even when nothing is drawn, because the summary in Finish reads it.
  done_ = framesDone;
  if (!live_) return;
  const auto now = std::chrono::steady_clock::now();
  const ProgressFigures figures = Figures(framesDone);
  // A few times a second, and the end of the audio when its length is known.
  const bool end = duration_ >= 0.0 && figures.position >= duration_;
  // The first call draws at once, since nothing has been drawn yet.
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(250) && !end) return;
  lastDraw_ = now;
  Draw(ProgressLine(figures, TerminalWidth(stream_), false));
}

void Progress::Finish(bool succeeded) {
  if (finished_) return;
  finished_ = true;
  if (drawn_) {
    std::fputs("\r\033[K", stream_);
    drawn_ = false;
    if (stream_ == stderr) SetLineOpenOnStandardError(false);
  }
  if (succeeded && mode_ != ProgressMode::kQuiet) {
    const size_t width = isatty(fileno(stream_)) ? TerminalWidth(stream_) : 200;
    // The audio drawn (at most the length announced): a source that ends
    // early, or shrinks while it is read, is not reported at its header's length.
    ProgressFigures figures = Figures(done_);
    figures.duration = figures.position;
    std::fprintf(stream_, "%s\n", ProgressLine(figures, width, true).c_str());
  }
  std::fflush(stream_);
}

}  // namespace vumara::app
