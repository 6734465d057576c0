#include "apps/vumara/render_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>

#include "apps/vumara/audio_stream.h"
#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/gain.h"
#include "apps/vumara/output_file.h"
#include "apps/vumara/shared_audio.h"
#include "apps/vumara/video_encoder.h"
#include "apps/vumara/video_sink.h"
#include "vumara/vumara.h"

namespace vumara::app {
namespace {

constexpr PixelSize kDefaultSize = kDefaultRenderSize;

std::string ParentDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WritableDirectory(const std::string& dir, std::string* error) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "cannot write into \"" + dir + "\": no such directory";
    return false;
  }
  if (access(dir.c_str(), W_OK) != 0) {
    *error = "cannot write into \"" + dir + "\": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The control hosted on the virtual clock with the frames' window open.
struct Drawing {
  vumara::ManualTime clock{vumara::WorkerCalls::kInline};
  std::unique_ptr<vumara::Control> control;
};

// What the frames are drawn with and where they go.
struct Frames {
  vumara::Control& control;
  AudioStream& stream;
  SpectrumRun& run;
  FrameSink& sink;
};

// The frames a sink takes: the window's size, and with --transparent the
// colour keyed out.
struct SinkFormat {
  int32_t width = 0;
  int32_t height = 0;
  std::optional<uint32_t> transparent;
  std::vector<uint32_t> colours;  // the colours the control is set to draw
};

// One kind of output: its target claimed before any input is read, a sink
// for the frames, and the frames it takes from the run.
class OutputPlan {
 public:
  explicit OutputPlan(const RenderOptions& options) : options_(options) {}
  virtual ~OutputPlan() = default;
  OutputPlan(const OutputPlan&) = delete;
  OutputPlan& operator=(const OutputPlan&) = delete;

  // Settles where the output goes (asking any question) before any input
  // is read; `inputs` are the files the command reads.
  virtual bool Claim(const std::vector<std::string>& inputs, std::string* error) = 0;
  // A first look at the audio, before the control is made.
  virtual bool Admits(const AudioStream& /*stream*/, std::string* /*error*/) const { return true; }
  // True when the frames' audio is also the output's soundtrack.
  virtual bool WantsSoundtrack() const { return false; }
  // The sink for frames of the window's size.
  virtual std::unique_ptr<FrameSink> Sink(const SinkFormat& format, std::unique_ptr<AudioStream> soundtrack,
                                          std::string* error) = 0;
  // Draws the frames into the sink and finishes it; false with a cause
  // (the caller abandons the sink).
  virtual bool Draw(const Frames& frames, std::string* error) = 0;

 protected:
  const RenderOptions& options_;
};

// Every frame of the audio, each at its own instant, with a progress line
// whose total is the audio's announced length when it has one.
bool DrawEveryFrame(const RenderOptions& options, FrameRate fps, const Frames& frames, std::string* error) {
  const int32_t rate = frames.run.SampleRate();
  const int64_t announced = frames.stream.AnnouncedFrames();
  Progress progress(options.progress ? options.progressMode : ProgressMode::kQuiet,
                    static_cast<double>(fps.num) / fps.den,
                    announced >= 0 ? static_cast<double>(announced) / rate : -1.0);
  const bool drawn = RenderFrames(
      frames.control, frames.run, fps, rate, std::numeric_limits<int64_t>::max(), frames.sink,
      [&](int64_t done) { progress.Update(done); }, error);
  if (!drawn || !frames.sink.Finish(error)) {
    progress.Finish(false);
    return false;
  }
  progress.Finish(true);
  const std::string warning = frames.stream.ShortfallWarning();
  if (!warning.empty()) Warning(warning);
  return true;
}

// A still: one frame at --at, a one-frame PNG sink.
class StillPlan final : public OutputPlan {
 public:
  using OutputPlan::OutputPlan;

  bool Claim(const std::vector<std::string>& inputs, std::string* error) override {
    file_ = OutputFile::Open(options_.output, options_.overwrite, inputs, error);
    return file_ != nullptr;
  }
  bool Admits(const AudioStream& stream, std::string* error) const override {
    // The length is known for certain only once the stream has been read to
    // the still's instant; the announced one catches most mistakes early.
    const int64_t announced = stream.AnnouncedFrames();
    if (*options_.at >= 0.0 && (announced < 0 || std::llround(*options_.at * stream.SampleRate()) <= announced)) {
      return true;
    }
    *error = OutsideTheAudio(announced, stream.SampleRate());
    return false;
  }
  std::unique_ptr<FrameSink> Sink(const SinkFormat& format, std::unique_ptr<AudioStream> /*soundtrack*/,
                                  std::string* /*error*/) override {
    return std::make_unique<PngFileSink>(std::move(file_), format.transparent);
  }
  bool Draw(const Frames& frames, std::string* error) override {
    const int32_t rate = frames.run.SampleRate();
    const int64_t at = std::llround(*options_.at * rate);
    if (!frames.run.RunTo(at)) {
      *error = frames.run.Error();
      return false;
    }
    if (!frames.run.Holds(at)) {
      *error = OutsideTheAudio(frames.run.FramesRead(), rate);
      return false;
    }
    frames.control.Repaint();
    return frames.sink.Write(frames.control, error) && frames.sink.Finish(error);
  }

 private:
  std::string OutsideTheAudio(int64_t frames, int32_t rate) const {
    char text[128];
    std::snprintf(text, sizeof text, "--at %g is outside the audio, which lasts %.3f s", *options_.at,
                  static_cast<double>(frames) / rate);
    return text;
  }

  std::unique_ptr<OutputFile> file_;
};

// A PNG per frame, into a directory or by a pattern.
class SequencePlan final : public OutputPlan {
 public:
  SequencePlan(const RenderOptions& options, FrameRate fps) : OutputPlan(options), fps_(fps) {}

  bool Claim(const std::vector<std::string>& inputs, std::string* error) override {
    std::string pattern = options_.output;
    if (pattern.find('%') == std::string::npos) {
      // A directory of frames, made with the sequence when it is new.
      std::string dir = pattern;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      pattern = dir + "/frame_%06d.png";
    } else if (!WritableDirectory(ParentDirectory(pattern), error)) {
      return false;
    }
    // The first frame's file stands for the sequence: replacing a sequence
    // is asked about once.
    struct stat st {};
    if (stat(ParentDirectory(pattern).c_str(), &st) == 0 &&
        !CheckOutput(FrameFileName(pattern, 0), options_.overwrite, inputs, error)) {
      return false;
    }
    sequence_ = PngSequenceSink::Open(pattern, error);
    return sequence_ != nullptr;
  }
  std::unique_ptr<FrameSink> Sink(const SinkFormat& format, std::unique_ptr<AudioStream> /*soundtrack*/,
                                  std::string* /*error*/) override {
    sequence_->set_transparent(format.transparent);
    return std::move(sequence_);
  }
  bool Draw(const Frames& frames, std::string* error) override { return DrawEveryFrame(options_, fps_, frames, error); }

 private:
  FrameRate fps_;
  std::unique_ptr<PngSequenceSink> sequence_;
};

// A video in a container, with the frames' audio as its soundtrack.
class VideoPlan final : public OutputPlan {
 public:
  VideoPlan(const RenderOptions& options, FrameRate fps, std::string container)
      : OutputPlan(options), fps_(fps), container_(std::move(container)) {}

  bool Claim(const std::vector<std::string>& inputs, std::string* error) override {
    file_ = OutputFile::Open(options_.output, options_.overwrite, inputs, error);
    return file_ != nullptr;
  }
  bool WantsSoundtrack() const override { return true; }
  std::unique_ptr<FrameSink> Sink(const SinkFormat& format, std::unique_ptr<AudioStream> soundtrack,
                                  std::string* error) override {
    const VideoJob job{options_.encoder,   container_,    format.width, format.height, fps_,
                       format.transparent, format.colours};
    return VideoEncoder::Start(job, std::move(file_), std::move(soundtrack), error);
  }
  bool Draw(const Frames& frames, std::string* error) override { return DrawEveryFrame(options_, fps_, frames, error); }

 private:
  FrameRate fps_;
  std::string container_;
  std::unique_ptr<OutputFile> file_;
};

// The plan for the output the options name; null with a cause when the
// options do not make one.
std::unique_ptr<OutputPlan> PlanOutput(const RenderOptions& options, std::string* error) {
  const std::optional<OutputKind> kind =
      ClassifyOutput(options.output, options.at.has_value(), options.encoder.format, error);
  if (!kind) return nullptr;
  const std::optional<FrameRate> fps = ParseFrameRate(options.fps, error);
  if (!fps) return nullptr;
  if (!options.size.empty() && !ParseSize(options.size, error)) return nullptr;
  switch (*kind) {
    case OutputKind::kStill:
      return std::make_unique<StillPlan>(options);
    case OutputKind::kSequence:
      return std::make_unique<SequencePlan>(options, *fps);
    case OutputKind::kVideo:
      break;
  }
  const std::string container =
      options.encoder.format.empty() ? ContainerForName(options.output) : options.encoder.format;
  if (!ValidContainer(container, error)) return nullptr;
  return std::make_unique<VideoPlan>(options, *fps, container);
}

// The control the options describe, its window open at --size, the record's
// size or the default, with the repaint worker idle: every frame is drawn at
// its own instant, and the worker would only redraw the same state between.
bool OpenDrawing(const RenderOptions& options, Drawing* drawing, std::string* error) {
  drawing->control = ConfiguredControl(&drawing->clock, options.control.props, options.control.sets, error);
  if (!drawing->control) return false;
  vumara::Control& control = *drawing->control;
  PixelSize size = kDefaultSize;
  if (!options.size.empty()) {
    size = *ParseSize(options.size, error);
  } else if (!options.control.props.empty()) {
    const auto [cx, cy] = control.RecordSize();
    size = PixelSize{cx, cy};
    if (!ValidSize(size)) {
      *error = "the record's size " + std::to_string(size.cx) + "x" + std::to_string(size.cy) +
               " pixels is not 1 to 8192 a side; give --size";
      return false;
    }
  }
  if (const vumara::Status opened = control.OpenWindow(size.cx, size.cy); !opened) {
    *error = opened.message();
    return false;
  }
  control.StopRepaintWorker();
  if (control.Width() <= 0 || control.Height() <= 0) {
    *error = "the control's window has no pixels";
    return false;
  }
  return true;
}

// The colours of the control's colour properties as its frames hold them
// (system colours, which the frames show as some other colour, left out).
std::vector<uint32_t> SetColours(const vumara::Control& control) {
  std::vector<uint32_t> colours;
  for (const vumara::PropertyInfo& property : vumara::Properties()) {
    if (property.type != "colour") continue;
    const auto ole = static_cast<uint32_t>(control.Get(property.id));
    if ((ole & 0x80000000u) == 0) colours.push_back((ole & 0xFF) << 16 | (ole & 0xFF00) | (ole >> 16 & 0xFF));
  }
  return colours;
}

// The colour --transparent keys out: the background's, as the frames hold it.
bool KeyedColour(const vumara::Control& control, std::optional<uint32_t>* colour, std::string* error) {
  const auto back = static_cast<uint32_t>(control.Get(vumara::Property::BackColor));
  if ((back & 0x80000000u) != 0) {
    *error = "--transparent keys out BackColor, which is a system colour; give it as #RRGGBB";
    return false;
  }
  // An OLE colour is 0x00BBGGRR; the frames' pixels are 0x00RRGGBB.
  *colour = (back & 0xFF) << 16 | (back & 0xFF00) | (back >> 16 & 0xFF);
  return true;
}

int Render(const RenderOptions& options, OutputPlan& plan) {
  std::string error;
  // The channels are picked for the control alone: a soundtrack keeps them
  // all.
  ControlOptions all_channels = options.control;
  all_channels.channels = "mix";
  std::unique_ptr<AudioStream> stream = OpenClip(all_channels, &error);
  if (!stream || !plan.Admits(*stream, &error)) return Fail(error);
  Drawing drawing;
  if (!OpenDrawing(options, &drawing, &error)) return Fail(error);
  // A video's soundtrack reads the very samples the frames are drawn from,
  // decoded once (an input that is a pipe can be read only once).
  std::unique_ptr<AudioStream> soundtrack;
  if (plan.WantsSoundtrack()) std::tie(stream, soundtrack) = ShareAudio(std::move(stream));
  stream = PickChannels(std::move(stream), options.control.channels);
  // The gain scales what the control sees; the soundtrack is the audio as it is.
  vumara::Control& control = *drawing.control;
  Gain gain = GainOf(options.control);
  const std::unique_ptr<AudioStream> gained = GainedStream(*stream, gain);
  const double block_seconds = static_cast<double>(options.control.block) / stream->SampleRate();
  SpectrumRun run(control, drawing.clock, *gained, options.control.block,
                  [&](int64_t, int64_t) { gain.Follow(control.Lines(), block_seconds); });
  if (!run.Holds(options.control.block)) {
    return Fail(run.Error().empty() ? ShorterThanABlock(options.control.block) : run.Error());
  }
  SinkFormat format{control.Width(), control.Height(), std::nullopt, SetColours(control)};
  if (options.encoder.transparent && !KeyedColour(control, &format.transparent, &error)) return Fail(error);
  const std::unique_ptr<FrameSink> sink = plan.Sink(format, std::move(soundtrack), &error);
  if (!sink) return Fail(error);
  if (!plan.Draw(Frames{control, *stream, run, *sink}, &error)) {
    sink->Abandon();
    return Fail(error);
  }
  if (const std::string clipped = gain.ClipReport(); !clipped.empty()) Warning(clipped);
  return 0;
}

}  // namespace

int RunRender(const RenderOptions& options) {
  std::string error;
  if (!ValidOverwrite(options.overwrite, &error)) return Fail(error);
  const std::unique_ptr<OutputPlan> plan = PlanOutput(options, &error);
  if (!plan) return Fail(error);
  // Where the output goes is settled (and any question asked) before any
  // input is read.
  if (!plan->Claim({options.control.audio, options.control.props}, &error)) return Fail(error);
  return Render(options, *plan);
}

}  // namespace vumara::app
