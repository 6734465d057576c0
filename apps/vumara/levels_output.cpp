#include "apps/vumara/levels_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <nlohmann/json.hpp>

#include "apps/vumara/audio_stream.h"
#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/gain.h"
#include "apps/vumara/output_file.h"
#include "vumara/vumara.h"

namespace vumara::app {
namespace {

std::string DoubleText(double value) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

std::string TimeText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// Text goes out in pieces, so that no length of audio needs all its rows in
// memory. A file is written aside and renamed into place once complete.
class TextOut {
 public:
  // Standard output for no name or "-"; else by the rules of output_file.h.
  bool Open(const std::string& path, const OverwriteOptions& overwrite, const std::vector<std::string>& inputs,
            std::string* error) {
    if (path.empty() || path == "-") {
      fd_ = STDOUT_FILENO;
      return true;
    }
    file_ = OutputFile::Open(path, overwrite, inputs, error);
    if (!file_) return false;
    fd_ = file_->fd();
    return true;
  }

  void Add(const std::string& text) {
    buffer_ += text;
    if (buffer_.size() > (1u << 16)) Flush();
  }

  bool Good() const { return ok_; }

  // False once a write has failed; later text is dropped.
  bool Flush() {
    size_t done = 0;
    while (ok_ && done < buffer_.size()) {
      const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        error_ = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return ok_;
  }

  // Writes what is left and, for a file, moves it into place.
  int Finish() {
    const bool flushed = Flush();
    if (!file_) {
      // A reader that stopped reading (`vumara levels | head`) is not a failure.
      if (flushed || error_ == EPIPE) return 0;
      return Fail(std::string("cannot write the levels to standard output: ") + std::strerror(error_));
    }
    if (!flushed) return Fail("cannot write \"" + file_->name() + "\": " + std::strerror(error_));
    std::string error;
    if (!file_->Commit(&error)) return Fail(error);
    return 0;
  }

 private:
  int fd_ = -1;
  std::unique_ptr<OutputFile> file_;
  bool ok_ = true;
  int error_ = 0;
  std::string buffer_;
};

// Through the shortest float text, so a level of -20.1f reads -20.1 rather
// than the double nearest to the float.
nlohmann::json FloatArray(const std::vector<float>& values) {
  nlohmann::json array = nlohmann::json::array();
  for (float v : values) array.push_back(std::stod(FloatText(v)));
  return array;
}

// A run of neighbouring bins that no line averages.
struct BinRun {
  int32_t first;
  int32_t last;
};

// The analysed bins (1 .. N/2 - 1; bin 0 and N/2 are no levels) that no
// line's band holds, in runs. Every bin when no line has a band.
std::vector<BinRun> UncoveredBins(const std::vector<std::optional<vumara::LineBand>>& bands, int32_t n) {
  const int32_t last_bin = n / 2 - 1;
  std::vector<bool> covered(static_cast<size_t>(std::max(last_bin + 1, 0)), false);
  for (const std::optional<vumara::LineBand>& band : bands) {
    if (!band) continue;
    for (int32_t k = std::max(band->firstBin, 1); k <= std::min(band->lastBin, last_bin); ++k) covered[k] = true;
  }
  std::vector<BinRun> runs;
  for (int32_t k = 1; k <= last_bin; ++k) {
    if (covered[k]) continue;
    if (!runs.empty() && runs.back().last == k - 1) {
      runs.back().last = k;
    } else {
      runs.push_back({k, k});
    }
  }
  return runs;
}

// The edges of bins first .. last: half a bin below the first one's centre
// to half a bin above the last one's, so neighbouring bands meet.
std::pair<double, double> Edges(int32_t first, int32_t last, double bin_hz) {
  return {(first - 0.5) * bin_hz, (last + 0.5) * bin_hz};
}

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
  // The output is settled (and any question asked) before the audio is read.
  const bool both_to_stdout =
      options.uncovered == "-" && (options.output.empty() || options.output == "-");
  if (both_to_stdout) return Fail("the levels and --uncovered cannot both go to standard output");
  TextOut out;
  if (!out.Open(options.output, options.overwrite, {options.control.audio, options.control.props}, &error)) {
    return Fail(error);
  }
  TextOut uncovered_out;
  if (!options.uncovered.empty() &&
      !uncovered_out.Open(options.uncovered, options.overwrite, {options.control.audio, options.control.props},
                          &error)) {
    return Fail(error);
  }
  std::unique_ptr<AudioStream> stream = OpenClip(options.control, &error);
  if (!stream) return Fail(error);

  vumara::ManualTime clock(vumara::WorkerCalls::kInline);
  const std::unique_ptr<vumara::Control> made =
      ConfiguredControl(&clock, options.control.props, options.control.sets, &error);
  if (!made) return Fail(error);
  vumara::Control& control = *made;

  const int32_t block_frames = options.control.block;
  const int32_t rate = stream->SampleRate();
  const double start = StartSeconds(options.control);
  // The bins a line averages and their frequencies; absent for every line
  // when the block is too short for the line count (the control then shows
  // every line at the floor).
  std::vector<std::optional<vumara::LineBand>> bands;
  if (const vumara::Status status = control.LineBands(block_frames, rate, &bands); !status) {
    return Fail(status.message());
  }
  const bool json = options.format == "json";
  const int32_t transform = vumara::TransformLength(block_frames);
  const double bin_hz = transform > 0 ? static_cast<double>(rate) / transform : 0.0;
  const std::vector<BinRun> uncovered = UncoveredBins(bands, transform);
  // Each band's edges as CSV fields, or two empty ones.
  std::vector<std::string> edge_fields(bands.size(), ",");
  for (size_t i = 0; i < bands.size(); ++i) {
    if (!bands[i]) continue;
    const auto [low, high] = Edges(bands[i]->firstBin, bands[i]->lastBin, bin_hz);
    edge_fields[i] = DoubleText(low) + "," + DoubleText(high);
  }

  Gain gain = GainOf(options.control);
  const std::unique_ptr<AudioStream> gained = GainedStream(*stream, gain);
  std::vector<float> levels;
  std::vector<float> ticks;
  auto on_block = [&](int64_t block, int64_t end_frame) {
    const std::vector<vumara::LineReading> lines = control.Lines();
    gain.Follow(lines, static_cast<double>(block_frames) / rate);
    levels.resize(lines.size());
    ticks.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      levels[i] = lines[i].level;
      ticks[i] = lines[i].tick;
    }
    const double begins = start + static_cast<double>(end_frame - block_frames) / rate;
    const double ends = start + static_cast<double>(end_frame) / rate;
    if (json) {
      const nlohmann::ordered_json entry = {{"block", block},
                                            {"time", ends},
                                            {"start", begins},
                                            {"end", ends},
                                            {"levels", FloatArray(levels)},
                                            {"ticks", FloatArray(ticks)}};
      if (block > 0) out.Add(",");
      out.Add(entry.dump());
      return;
    }
    const std::string head = std::to_string(block) + "," + TimeText(ends) + ",";
    const std::string times = TimeText(begins) + "," + TimeText(ends);
    for (size_t i = 0; i < levels.size(); ++i) {
      std::string row =
          head + std::to_string(i) + "," + FloatText(levels[i]) + "," + FloatText(ticks[i]) + "," + times + ",";
      if (i < bands.size() && bands[i]) {
        row += DoubleText(bands[i]->lowHz) + "," + DoubleText(bands[i]->centreHz) + "," + DoubleText(bands[i]->highHz);
      } else {
        row += ",,";
      }
      out.Add(row + "," + edge_fields[i] + "\n");
    }
  };

  SpectrumRun run(control, clock, *gained, block_frames, on_block);
  if (!run.Holds(block_frames)) {
    if (!run.Error().empty()) return Fail(run.Error());
    return Fail(ShorterThanABlock(block_frames));
  }

  if (json) {
    nlohmann::ordered_json head = {{"sample_rate", rate},
                                   {"channels", run.Channels()},
                                   {"block", block_frames},
                                   {"transform_length", vumara::TransformLength(block_frames)},
                                   {"lines", static_cast<int64_t>(bands.size())},
                                   {"start", start},
                                   {"bands", nlohmann::ordered_json::array()}};
    for (size_t i = 0; i < bands.size(); ++i) {
      nlohmann::ordered_json band = {{"line", i}};
      if (bands[i]) {
        band["first_bin"] = bands[i]->firstBin;
        band["last_bin"] = bands[i]->lastBin;
        band["low_hz"] = bands[i]->lowHz;
        band["centre_hz"] = bands[i]->centreHz;
        band["high_hz"] = bands[i]->highHz;
        const auto [low, high] = Edges(bands[i]->firstBin, bands[i]->lastBin, bin_hz);
        band["low_edge_hz"] = low;
        band["high_edge_hz"] = high;
      } else {
        band["first_bin"] = band["last_bin"] = band["low_hz"] = band["centre_hz"] = band["high_hz"] = nullptr;
        band["low_edge_hz"] = band["high_edge_hz"] = nullptr;
      }
      head["bands"].push_back(band);
    }
    head["uncovered"] = nlohmann::ordered_json::array();
    for (const BinRun& run_of_bins : uncovered) {
      const auto [low, high] = Edges(run_of_bins.first, run_of_bins.last, bin_hz);
      head["uncovered"].push_back(nlohmann::ordered_json{{"first_bin", run_of_bins.first},
                                                         {"last_bin", run_of_bins.last},
                                                         {"low_edge_hz", low},
                                                         {"high_edge_hz", high}});
    }
    std::string text = head.dump();
    text.pop_back();  // the closing brace: the blocks follow as they come
    out.Add(text + ",\"blocks\":[");
  } else {
    out.Add("block,time,line,level,tick,start,end,low_hz,centre_hz,high_hz,low_edge_hz,high_edge_hz\n");
  }
  if (!options.uncovered.empty()) {
    uncovered_out.Add("first_bin,last_bin,low_edge_hz,high_edge_hz\n");
    for (const BinRun& run_of_bins : uncovered) {
      const auto [low, high] = Edges(run_of_bins.first, run_of_bins.last, bin_hz);
      uncovered_out.Add(std::to_string(run_of_bins.first) + "," + std::to_string(run_of_bins.last) + "," +
                        DoubleText(low) + "," + DoubleText(high) + "\n");
    }
  }

  // Block by block, so that a reader who has stopped reading (`vumara levels
  // | head`) stops the decoding too.
  for (int64_t end = block_frames; out.Good() && run.Holds(end); end += block_frames) run.RunTo(end);
  if (!run.Error().empty()) return Fail(run.Error());
  if (json) out.Add("]}\n");
  const std::string warning = stream->ShortfallWarning();
  if (!warning.empty()) Warning(warning);
  if (const std::string clipped = gain.ClipReport(); !clipped.empty()) Warning(clipped);
  if (!options.uncovered.empty()) {
    if (const int status = uncovered_out.Finish(); status != 0) return status;
  }
  return out.Finish();
}

}  // namespace vumara::app
