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
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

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

// What every row is made from, known before the first block.
struct LevelsLayout {
  std::vector<std::optional<vumara::LineBand>> bands;
  std::vector<BinRun> uncovered;
  double bin_hz = 0.0;
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t block_frames = 0;
  double start = 0.0;
};

// One format of the levels: a head once, then a piece per block, then an end.
class LevelsWriter {
 public:
  virtual ~LevelsWriter() = default;
  virtual void Head(const LevelsLayout& layout, TextOut& out) = 0;
  virtual void Block(int64_t block, double begins, double ends, const std::vector<float>& levels,
                     const std::vector<float>& ticks, TextOut& out) = 0;
  virtual void End(TextOut& /*out*/) {}
};

class CsvLevels final : public LevelsWriter {
 public:
  void Head(const LevelsLayout& layout, TextOut& out) override {
    // Each band's fields, or empty ones.
    for (const std::optional<vumara::LineBand>& band : layout.bands) {
      if (!band) {
        band_fields_.push_back(",,,,");
        continue;
      }
      const auto [low, high] = Edges(band->firstBin, band->lastBin, layout.bin_hz);
      band_fields_.push_back(DoubleText(band->lowHz) + "," + DoubleText(band->centreHz) + "," +
                             DoubleText(band->highHz) + "," + DoubleText(low) + "," + DoubleText(high));
    }
    out.Add("block,time,line,level,tick,start,end,low_hz,centre_hz,high_hz,low_edge_hz,high_edge_hz\n");
  }
  void Block(int64_t block, double begins, double ends, const std::vector<float>& levels,
             const std::vector<float>& ticks, TextOut& out) override {
    const std::string head = std::to_string(block) + "," + TimeText(ends) + ",";
    const std::string times = TimeText(begins) + "," + TimeText(ends);
    for (size_t i = 0; i < levels.size(); ++i) {
      const std::string& band = i < band_fields_.size() ? band_fields_[i] : kNoBand;
      out.Add(head + std::to_string(i) + "," + FloatText(levels[i]) + "," + FloatText(ticks[i]) + "," + times + "," +
              band + "\n");
    }
  }

 private:
  static inline const std::string kNoBand = ",,,,";
  std::vector<std::string> band_fields_;
};

nlohmann::ordered_json BandJson(size_t line, const std::optional<vumara::LineBand>& band, double bin_hz) {
  nlohmann::ordered_json entry = {{"line", line}};
  if (!band) {
    entry["first_bin"] = entry["last_bin"] = entry["low_hz"] = entry["centre_hz"] = entry["high_hz"] = nullptr;
    entry["low_edge_hz"] = entry["high_edge_hz"] = nullptr;
    return entry;
  }
  entry["first_bin"] = band->firstBin;
  entry["last_bin"] = band->lastBin;
  entry["low_hz"] = band->lowHz;
  entry["centre_hz"] = band->centreHz;
  entry["high_hz"] = band->highHz;
  const auto [low, high] = Edges(band->firstBin, band->lastBin, bin_hz);
  entry["low_edge_hz"] = low;
  entry["high_edge_hz"] = high;
  return entry;
}

class JsonLevels final : public LevelsWriter {
 public:
  void Head(const LevelsLayout& layout, TextOut& out) override {
    nlohmann::ordered_json head = {{"sample_rate", layout.rate},
                                   {"channels", layout.channels},
                                   {"block", layout.block_frames},
                                   {"transform_length", vumara::TransformLength(layout.block_frames)},
                                   {"lines", static_cast<int64_t>(layout.bands.size())},
                                   {"start", layout.start},
                                   {"bands", nlohmann::ordered_json::array()}};
    for (size_t i = 0; i < layout.bands.size(); ++i)
      head["bands"].push_back(BandJson(i, layout.bands[i], layout.bin_hz));
    head["uncovered"] = nlohmann::ordered_json::array();
    for (const BinRun& run_of_bins : layout.uncovered) {
      const auto [low, high] = Edges(run_of_bins.first, run_of_bins.last, layout.bin_hz);
      head["uncovered"].push_back(nlohmann::ordered_json{{"first_bin", run_of_bins.first},
                                                         {"last_bin", run_of_bins.last},
                                                         {"low_edge_hz", low},
                                                         {"high_edge_hz", high}});
    }
    std::string text = head.dump();
    text.pop_back();  // the closing brace: the blocks follow as they come
    out.Add(text + ",\"blocks\":[");
  }
  void Block(int64_t block, double begins, double ends, const std::vector<float>& levels,
             const std::vector<float>& ticks, TextOut& out) override {
    const nlohmann::ordered_json entry = {{"block", block},
                                          {"time", ends},
                                          {"start", begins},
                                          {"end", ends},
                                          {"levels", FloatArray(levels)},
                                          {"ticks", FloatArray(ticks)}};
    if (block > 0) out.Add(",");
    out.Add(entry.dump());
  }
  void End(TextOut& out) override { out.Add("]}\n"); }
};

void WriteUncovered(const LevelsLayout& layout, TextOut& out) {
  out.Add("first_bin,last_bin,low_edge_hz,high_edge_hz\n");
  for (const BinRun& run_of_bins : layout.uncovered) {
    const auto [low, high] = Edges(run_of_bins.first, run_of_bins.last, layout.bin_hz);
    out.Add(std::to_string(run_of_bins.first) + "," + std::to_string(run_of_bins.last) + "," + DoubleText(low) + "," +
            DoubleText(high) + "\n");
  }
}

// The outputs, settled (and any question asked) before the audio is read.
bool OpenOutputs(const LevelsOptions& options, TextOut* out, TextOut* uncovered_out, std::string* error) {
  const bool both_to_stdout = options.uncovered == "-" && (options.output.empty() || options.output == "-");
  if (both_to_stdout) {
    *error = "the levels and --uncovered cannot both go to standard output";
    return false;
  }
  const std::vector<std::string> inputs = {options.control.audio, options.control.props};
  if (!out->Open(options.output, options.overwrite, inputs, error)) return false;
  return options.uncovered.empty() || uncovered_out->Open(options.uncovered, options.overwrite, inputs, error);
}

// The bands a line averages and their frequencies (absent for every line
// when the block is too short for the line count: the control then shows
// every line at the floor) and the bins no line holds.
bool LayOut(const LevelsOptions& options, const vumara::Control& control, int32_t rate, LevelsLayout* layout,
            std::string* error) {
  layout->block_frames = options.control.block;
  layout->rate = rate;
  layout->start = StartSeconds(options.control);
  if (const vumara::Status status = control.LineBands(layout->block_frames, rate, &layout->bands); !status) {
    *error = status.message();
    return false;
  }
  const int32_t transform = vumara::TransformLength(layout->block_frames);
  layout->bin_hz = transform > 0 ? static_cast<double>(rate) / transform : 0.0;
  layout->uncovered = UncoveredBins(layout->bands, transform);
  return true;
}

}  // namespace

std::string FloatText(float value) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

int RunLevels(const LevelsOptions& options) {
  std::string error;
  std::unique_ptr<LevelsWriter> writer;
  if (options.format == "csv") {
    writer = std::make_unique<CsvLevels>();
  } else if (options.format == "json") {
    writer = std::make_unique<JsonLevels>();
  } else {
    return Fail("--format takes csv or json, not \"" + options.format + "\"");
  }
  TextOut out;
  TextOut uncovered_out;
  if (!OpenOutputs(options, &out, &uncovered_out, &error)) return Fail(error);
  std::unique_ptr<AudioStream> stream = OpenClip(options.control, &error);
  if (!stream) return Fail(error);

  vumara::ManualTime clock(vumara::WorkerCalls::kInline);
  const std::unique_ptr<vumara::Control> made =
      ConfiguredControl(&clock, options.control.props, options.control.sets, &error);
  if (!made) return Fail(error);
  vumara::Control& control = *made;
  LevelsLayout layout;
  if (!LayOut(options, control, stream->SampleRate(), &layout, &error)) return Fail(error);

  Gain gain = GainOf(options.control);
  const std::unique_ptr<AudioStream> gained = GainedStream(*stream, gain);
  const int32_t block_frames = layout.block_frames;
  const double rate = layout.rate;
  std::vector<float> levels;
  std::vector<float> ticks;
  auto on_block = [&](int64_t block, int64_t end_frame) {
    const std::vector<vumara::LineReading> lines = control.Lines();
    gain.Follow(lines, block_frames / rate);
    levels.resize(lines.size());
    ticks.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      levels[i] = lines[i].level;
      ticks[i] = lines[i].tick;
    }
    writer->Block(block, layout.start + static_cast<double>(end_frame - block_frames) / rate,
                  layout.start + static_cast<double>(end_frame) / rate, levels, ticks, out);
  };
  SpectrumRun run(control, clock, *gained, block_frames, on_block);
  if (!run.Holds(block_frames)) return Fail(run.Error().empty() ? ShorterThanABlock(block_frames) : run.Error());
  layout.channels = run.Channels();
  writer->Head(layout, out);
  if (!options.uncovered.empty()) WriteUncovered(layout, uncovered_out);

  // Block by block, so that a reader who has stopped reading (`vumara levels
  // | head`) stops the decoding too.
  for (int64_t end = block_frames; out.Good() && run.Holds(end); end += block_frames) run.RunTo(end);
  if (!run.Error().empty()) return Fail(run.Error());
  writer->End(out);
  const std::string warning = stream->ShortfallWarning();
  if (!warning.empty()) Warning(warning);
  if (const std::string clipped = gain.ClipReport(); !clipped.empty()) Warning(clipped);
  if (!options.uncovered.empty()) {
    if (const int status = uncovered_out.Finish(); status != 0) return status;
  }
  return out.Finish();
}

}  // namespace vumara::app
