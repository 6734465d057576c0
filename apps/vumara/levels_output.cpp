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
#include "apps/vumara/shared_audio.h"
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
  // The channels that each have a control (--channels split), or none.
  std::vector<std::string> channel_names;
};

// One control's lines after a block: the channel it is fed (empty for a
// single control) and its levels and ticks.
struct ChannelLines {
  std::string channel;
  std::vector<float> levels;
  std::vector<float> ticks;
};

// One format of the levels: a head once, then a piece per block, then an end.
class LevelsWriter {
 public:
  virtual ~LevelsWriter() = default;
  virtual void Head(const LevelsLayout& layout, TextOut& out) = 0;
  virtual void Block(int64_t block, double begins, double ends, const std::vector<ChannelLines>& lines,
                     TextOut& out) = 0;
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
    // A channel column only when there is a control per channel.
    by_channel_ = !layout.channel_names.empty();
    out.Add(std::string("block,time,") + (by_channel_ ? "channel," : "") +
            "line,level,tick,start,end,low_hz,centre_hz,high_hz,low_edge_hz,high_edge_hz\n");
  }
  void Block(int64_t block, double begins, double ends, const std::vector<ChannelLines>& lines, TextOut& out) override {
    const std::string times = TimeText(begins) + "," + TimeText(ends);
    for (const ChannelLines& channel : lines) {
      const std::string head =
          std::to_string(block) + "," + TimeText(ends) + "," + (by_channel_ ? channel.channel + "," : "");
      for (size_t i = 0; i < channel.levels.size(); ++i) {
        const std::string& band = i < band_fields_.size() ? band_fields_[i] : kNoBand;
        out.Add(head + std::to_string(i) + "," + FloatText(channel.levels[i]) + "," + FloatText(channel.ticks[i]) +
                "," + times + "," + band + "\n");
      }
    }
  }

 private:
  static inline const std::string kNoBand = ",,,,";
  std::vector<std::string> band_fields_;
  bool by_channel_ = false;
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
    // A control per channel: each block's lines are given by channel.
    by_channel_ = !layout.channel_names.empty();
    if (by_channel_) head["by_channel"] = layout.channel_names;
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
  void Block(int64_t block, double begins, double ends, const std::vector<ChannelLines>& lines, TextOut& out) override {
    nlohmann::ordered_json entry = {{"block", block}, {"time", ends}, {"start", begins}, {"end", ends}};
    if (!by_channel_) {
      entry["levels"] = FloatArray(lines.front().levels);
      entry["ticks"] = FloatArray(lines.front().ticks);
    } else {
      // A control per channel: its levels and ticks under the channel's name.
      entry["by_channel"] = nlohmann::ordered_json::array();
      for (const ChannelLines& channel : lines) {
        entry["by_channel"].push_back(nlohmann::ordered_json{{"channel", channel.channel},
                                                             {"levels", FloatArray(channel.levels)},
                                                             {"ticks", FloatArray(channel.ticks)}});
      }
    }
    if (block > 0) out.Add(",");
    out.Add(entry.dump());
  }
  void End(TextOut& out) override { out.Add("]}\n"); }

 private:
  bool by_channel_ = false;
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

// A control fed the mix, or one per channel with --channels split, each on
// its own clock and gain.
struct Channel {
  explicit Channel(Gain g) : gain(g) {}
  std::string name;  // empty for the one control
  vumara::ManualTime clock{vumara::WorkerCalls::kInline};
  std::unique_ptr<vumara::Control> control;
  std::unique_ptr<AudioStream> stream;
  Gain gain;
  std::unique_ptr<AudioStream> gained;
  std::unique_ptr<SpectrumRun> run;
};

// The controls and their runs over `stream` (split between them from the one
// decoded stream), the channels named in the layout.
bool StartChannels(const LevelsOptions& options, std::unique_ptr<AudioStream> stream,
                   std::vector<std::unique_ptr<Channel>>* channels, LevelsLayout* layout, std::string* error) {
  if (options.control.channels == "split") {
    auto [left, right] = ShareAudio(std::move(stream));
    for (auto [name, from] : {std::pair{"left", &left}, std::pair{"right", &right}}) {
      channels->push_back(std::make_unique<Channel>(GainOf(options.control)));
      channels->back()->name = name;
      channels->back()->stream = PickChannels(std::move(*from), name);
      layout->channel_names.emplace_back(name);
    }
  } else {
    channels->push_back(std::make_unique<Channel>(GainOf(options.control)));
    channels->back()->stream = std::move(stream);
  }
  const int32_t block_frames = options.control.block;
  for (const auto& channel : *channels) {
    channel->control = ConfiguredControl(&channel->clock, options.control.props, options.control.sets, error);
    if (!channel->control) return false;
    channel->gained = GainedStream(*channel->stream, channel->gain);
    Channel* c = channel.get();
    const double seconds = static_cast<double>(block_frames) / c->stream->SampleRate();
    c->run =
        std::make_unique<SpectrumRun>(*c->control, c->clock, *c->gained, block_frames,
                                      [c, seconds](int64_t, int64_t) { c->gain.Follow(c->control->Lines(), seconds); });
    if (!c->run->Holds(block_frames)) {
      *error = c->run->Error().empty() ? ShorterThanABlock(block_frames) : c->run->Error();
      return false;
    }
  }
  return true;
}

// The writer of a --format; null for an unknown one.
std::unique_ptr<LevelsWriter> WriterFor(const std::string& format) {
  if (format == "csv") return std::make_unique<CsvLevels>();
  if (format == "json") return std::make_unique<JsonLevels>();
  return nullptr;
}

// Sends each control the blocks that end by audio frame `end`, then takes
// its lines.
void ReadTo(int64_t end, const std::vector<std::unique_ptr<Channel>>& channels, std::vector<ChannelLines>* lines) {
  lines->resize(channels.size());
  for (size_t k = 0; k < channels.size(); ++k) {
    channels[k]->run->RunTo(end);
    const std::vector<vumara::LineReading> readings = channels[k]->control->Lines();
    ChannelLines& out = (*lines)[k];
    out.channel = channels[k]->name;
    out.levels.resize(readings.size());
    out.ticks.resize(readings.size());
    for (size_t i = 0; i < readings.size(); ++i) {
      out.levels[i] = readings[i].level;
      out.ticks[i] = readings[i].tick;
    }
  }
}

}  // namespace

std::string FloatText(float value) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

int RunLevels(const LevelsOptions& options) {
  std::string error;
  const std::unique_ptr<LevelsWriter> writer = WriterFor(options.format);
  if (!writer) return Fail("--format takes csv or json, not \"" + options.format + "\"");
  TextOut out;
  TextOut uncovered_out;
  if (!OpenOutputs(options, &out, &uncovered_out, &error)) return Fail(error);
  std::unique_ptr<AudioStream> stream = OpenClip(options.control, &error);
  if (!stream) return Fail(error);

  std::vector<std::unique_ptr<Channel>> channels;
  LevelsLayout layout;
  if (!StartChannels(options, std::move(stream), &channels, &layout, &error)) return Fail(error);
  const int32_t block_frames = options.control.block;
  const double rate = channels.front()->stream->SampleRate();
  if (!LayOut(options, *channels.front()->control, static_cast<int32_t>(rate), &layout, &error)) return Fail(error);
  layout.channels = channels.front()->run->Channels();
  writer->Head(layout, out);
  if (!options.uncovered.empty()) WriteUncovered(layout, uncovered_out);

  // Block by block, so that a reader who has stopped reading (`vumara levels
  // | head`) stops the decoding too.
  std::vector<ChannelLines> lines;
  const auto all_hold = [&](int64_t end) {
    return std::all_of(channels.begin(), channels.end(), [&](const auto& c) { return c->run->Holds(end); });
  };
  for (int64_t end = block_frames; out.Good() && all_hold(end); end += block_frames) {
    ReadTo(end, channels, &lines);
    writer->Block(end / block_frames - 1, layout.start + static_cast<double>(end - block_frames) / rate,
                  layout.start + static_cast<double>(end) / rate, lines, out);
  }
  for (const auto& channel : channels) {
    if (!channel->run->Error().empty()) return Fail(channel->run->Error());
  }
  writer->End(out);
  const std::string warning = channels.front()->stream->ShortfallWarning();
  if (!warning.empty()) Warning(warning);
  for (const auto& channel : channels) {
    if (const std::string clipped = channel->gain.ClipReport(); !clipped.empty()) Warning(clipped);
  }
  if (!options.uncovered.empty()) {
    if (const int status = uncovered_out.Finish(); status != 0) return status;
  }
  return out.Finish();
}

}  // namespace vumara::app
