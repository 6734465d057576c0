#include "apps/vumara/levels_output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/output_file.h"
#include "control/control.h"
#include "platform/clock.h"

namespace vumara::app {
namespace {

struct LineValues {
  std::vector<float> levels;
  std::vector<float> ticks;
};

LineValues ReadLines(CVumara2& control) {
  LineValues values;
  platform::LockGuard hold(control.Lines().LineListLock());
  const int32_t count = control.Lines().Count();
  values.levels.resize(static_cast<size_t>(count));
  values.ticks.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const LineState* line = control.Lines().GetLine(i);
    values.levels[static_cast<size_t>(i)] = line->level;
    values.ticks[static_cast<size_t>(i)] = line->tick;
  }
  return values;
}

// Text goes out in pieces so a long clip never needs all rows in memory when
// it is written to standard output.
class TextOut {
 public:
  explicit TextOut(bool to_stdout) : to_stdout_(to_stdout) {}
  void Add(const std::string& text) {
    buffer_ += text;
    if (to_stdout_ && buffer_.size() > (1u << 16)) Flush();
  }
  // False once standard output has refused a write; later text is dropped.
  bool Flush() {
    if (!to_stdout_) return true;
    if (ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
      ok_ = false;
      error_ = errno;
    }
    buffer_.clear();
    return ok_;
  }
  // A reader that stopped reading (`vumara levels | head`) is not a failure.
  bool ReaderLeft() const { return !ok_ && error_ == EPIPE; }
  const std::string& Text() const { return buffer_; }

 private:
  bool to_stdout_;
  bool ok_ = true;
  int error_ = 0;
  std::string buffer_;
};

}  // namespace

std::string FloatText(float value) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

int RunLevels(const LevelsOptions& options) {
  std::string error;
  if (options.format != "csv" && options.format != "json") {
    return Fail("--format takes csv or json, not \"" + options.format + "\"");
  }
  const bool to_stdout = options.output.empty() || options.output == "-";
  // The output is settled (and any question asked) before the audio is read.
  std::unique_ptr<OutputFile> file;
  if (!to_stdout) {
    file = OutputFile::Open(options.output, options.overwrite, {options.control.audio, options.control.props}, &error);
    if (!file) return Fail(error);
  }
  AudioClip clip;
  if (!LoadClip(options.control, &clip, &error)) return Fail(error);

  platform::ManualClock clock;
  CVumara2 control(clock);
  if (!ConfigureControl(control, options.control.props, options.control.sets, &error)) return Fail(error);

  const bool json = options.format == "json";
  TextOut out(to_stdout);
  nlohmann::json blocks = nlohmann::json::array();
  if (!json) out.Add("block,time,line,level,tick\n");

  SpectrumRun run(control, clock, clip, options.control.block, [&](int64_t block, int64_t end_frame) {
    const LineValues values = ReadLines(control);
    const double time = static_cast<double>(end_frame) / clip.sampleRate;
    if (json) {
      nlohmann::json levels = nlohmann::json::array();
      nlohmann::json ticks = nlohmann::json::array();
      // Through the shortest float text, so a level of -20.1f reads -20.1
      // rather than the double nearest to the float.
      for (float v : values.levels) levels.push_back(std::stod(FloatText(v)));
      for (float v : values.ticks) ticks.push_back(std::stod(FloatText(v)));
      blocks.push_back({{"block", block}, {"time", time}, {"levels", levels}, {"ticks", ticks}});
      return;
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%lld,%.6f,", static_cast<long long>(block), time);
    for (size_t i = 0; i < values.levels.size(); ++i) {
      out.Add(prefix + std::to_string(i) + "," + FloatText(values.levels[i]) + "," + FloatText(values.ticks[i]) + "\n");
    }
  });
  run.RunTo(clip.frames());

  if (json) {
    int32_t lines = 0;
    control.get_LineCount(&lines);
    const nlohmann::json document = {{"sample_rate", clip.sampleRate},
                                     {"channels", clip.channels},
                                     {"block", options.control.block},
                                     {"lines", lines},
                                     {"blocks", blocks}};
    out.Add(document.dump() + "\n");
  }
  if (to_stdout) {
    if (out.Flush() && std::fflush(stdout) == 0) return 0;
    if (out.ReaderLeft() || errno == EPIPE) return 0;
    return Fail("cannot write the levels to standard output");
  }
  if (!file->Write(out.Text().data(), out.Text().size(), &error) || !file->Commit(&error)) return Fail(error);
  return 0;
}

}  // namespace vumara::app
