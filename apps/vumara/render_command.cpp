#include "apps/vumara/render_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>

#include "apps/vumara/audio_stream.h"
#include "apps/vumara/channel_frame.h"
#include "apps/vumara/decoded_stream.h"
#include "apps/vumara/demuxer.h"
#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/gain.h"
#include "apps/vumara/looks.h"
#include "apps/vumara/output_file.h"
#include "apps/vumara/overlay_frame.h"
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

// What the frames are drawn with and where they go: one lane per control,
// and the frame the painted controls make.
struct Frames {
  std::span<const Lane> lanes;
  FrameSource& frame;
  AudioStream& stream;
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
  OutputPlan(const RenderOptions& options, FrameRate fps) : options_(options), fps_(fps) {}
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
  // The frame rate taken from an overlay's footage, when --fps names none;
  // set before Sink.
  void UseFps(FrameRate fps) { fps_ = fps; }
  FrameRate Fps() const { return fps_; }

 protected:
  const RenderOptions& options_;
  FrameRate fps_;
};

// Every frame of the audio, each at its own instant, with a progress line
// whose total is the audio's announced length when it has one.
bool DrawEveryFrame(const RenderOptions& options, FrameRate fps, const Frames& frames, std::string* error) {
  const int32_t rate = frames.lanes.front().run.SampleRate();
  const int64_t announced = frames.stream.AnnouncedFrames();
  Progress progress(options.progress ? options.progressMode : ProgressMode::kQuiet,
                    static_cast<double>(fps.num) / fps.den,
                    announced >= 0 ? static_cast<double>(announced) / rate : -1.0);
  const bool drawn = RenderFrames(
      frames.lanes, frames.frame, fps, rate, std::numeric_limits<int64_t>::max(), frames.sink,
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
    const int32_t rate = frames.lanes.front().run.SampleRate();
    const int64_t at = std::llround(*options_.at * rate);
    for (const Lane& lane : frames.lanes) {
      if (!lane.run.RunTo(at)) {
        *error = lane.run.Error();
        return false;
      }
      if (!lane.run.Holds(at)) {
        *error = OutsideTheAudio(lane.run.FramesRead(), rate);
        return false;
      }
    }
    for (const Lane& lane : frames.lanes) lane.control.Repaint();
    frames.frame.Refresh();
    if (std::string failure = frames.frame.Failure(); !failure.empty()) {
      *error = std::move(failure);
      return false;
    }
    return frames.sink.Write(frames.frame, error) && frames.sink.Finish(error);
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
  using OutputPlan::OutputPlan;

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
  std::unique_ptr<PngSequenceSink> sequence_;
};

// A video in a container, with the frames' audio as its soundtrack.
class VideoPlan final : public OutputPlan {
 public:
  VideoPlan(const RenderOptions& options, FrameRate fps, std::string container)
      : OutputPlan(options, fps), container_(std::move(container)) {}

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
      return std::make_unique<StillPlan>(options, *fps);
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

// Which part of the frame a control's window is: all of it, or the left or
// right of two side by side (the left the narrower when the width is odd).
enum class Part { kWhole, kLeft, kRight };

// The control the options describe, its window open at --size, the record's
// size or the default (or `part` of it), with the repaint worker idle: every
// frame is drawn at its own instant, and the worker would only redraw the
// same state between.
bool OpenDrawing(const RenderOptions& options, Part part, Drawing* drawing, std::string* error) {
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
  if (part != Part::kWhole) {
    const auto [left, right] = HalfWidths(size.cx);
    size.cx = part == Part::kLeft ? left : right;
  }
  if (size.cx < 1) {
    *error = "the frame is too narrow for a control per channel";
    return false;
  }
  if (const vumara::Status opened = control.OpenWindow(size.cx, size.cy); !opened) {
    *error = opened.message();
    return false;
  }
  control.StopRepaintWorker();
  if (options.control.default_look) FitDefaultLook(control, control.Width(), options.control.sets);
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

// A control fed one channel (or the mix), with its own clock and gain.
struct Channel {
  explicit Channel(Gain g) : gain(g) {}
  Drawing drawing;
  std::unique_ptr<AudioStream> stream;
  Gain gain;
  std::unique_ptr<AudioStream> gained;
  std::unique_ptr<SpectrumRun> run;
};

// Makes the channel's run over `stream`, its gain following its own lines.
void StartChannel(const RenderOptions& options, std::unique_ptr<AudioStream> stream, Channel* channel) {
  channel->stream = std::move(stream);
  channel->gained = GainedStream(*channel->stream, channel->gain);
  const double block_seconds = static_cast<double>(options.control.block) / channel->stream->SampleRate();
  vumara::Control& control = *channel->drawing.control;
  channel->run = std::make_unique<SpectrumRun>(control, channel->drawing.clock, *channel->gained, options.control.block,
                                               [channel, block_seconds](int64_t, int64_t) {
                                                 channel->gain.Follow(channel->drawing.control->Lines(), block_seconds);
                                               });
}

// The controls the frame is drawn by, each with its run over `stream`: one
// fed the mix or the channel --channels picks, or one per channel (split and
// mirror), both fed from the one decoded stream.
bool StartChannels(const RenderOptions& options, std::unique_ptr<AudioStream> stream,
                   std::vector<std::unique_ptr<Channel>>* channels, std::string* error) {
  const ChannelPlan plan = PlanChannels(options.control.channels);
  const bool two = plan.fed.size() == 2;
  for (const Part part : two ? std::vector<Part>{Part::kLeft, Part::kRight} : std::vector<Part>{Part::kWhole}) {
    channels->push_back(std::make_unique<Channel>(GainOf(options.control)));
    if (!OpenDrawing(options, part, &channels->back()->drawing, error)) return false;
  }
  if (two) {
    auto [left, right] = ShareAudio(std::move(stream));
    StartChannel(options, PickChannels(std::move(left), plan.fed[0]), (*channels)[0].get());
    StartChannel(options, PickChannels(std::move(right), plan.fed[1]), (*channels)[1].get());
  } else {
    StartChannel(options, PickChannels(std::move(stream), plan.fed[0]), (*channels)[0].get());
  }
  for (const auto& channel : *channels) {
    if (!channel->run->Holds(options.control.block)) {
      *error = channel->run->Error().empty() ? ShorterThanABlock(options.control.block) : channel->run->Error();
      return false;
    }
  }
  return true;
}

// The frame the channels' controls make: the one control's window, or the
// two laid out as --channels asks.
std::unique_ptr<FrameSource> FrameOf(const RenderOptions& options,
                                     const std::vector<std::unique_ptr<Channel>>& channels) {
  const vumara::Control& first = *channels.front()->drawing.control;
  if (channels.size() == 1) return std::make_unique<ControlFrame>(first);
  return std::make_unique<ChannelFrame>(first, *channels[1]->drawing.control,
                                        PlanChannels(options.control.channels).layout);
}

// The footage an overlay is drawn over, opened once the output is claimed.
struct Overlay {
  // The overlay's container while its audio is still to be opened from it
  // (when that audio is drawn): the one input is read once for both.
  std::shared_ptr<Demuxer> input;
  double first = 0.0;  // the footage's instant at the first frame, in seconds
  std::unique_ptr<FootageReader> footage;
  std::unique_ptr<FrameSource> spectrum_source;  // the channels' frame laid over it
  std::unique_ptr<OverlayFrame> frame;
};

// Lays the channels' frame over the footage at the place --overlay-position
// names; the background colour's pixels show the footage (when it is not a
// system colour).
std::unique_ptr<OverlayFrame> OverlayOver(const RenderOptions& options, const vumara::Control& control,
                                          FrameRate fps, const SinkFormat& spectrum, Overlay* overlay,
                                          std::string* error) {
  OverlayPlacement placement;
  placement.opacity = options.overlay_opacity;
  std::string ignored;
  (void)KeyedColour(control, &placement.keyed, &ignored);
  if (!ParseOverlayPosition(options.overlay_position, overlay->footage->Width(), overlay->footage->Height(),
                            spectrum.width, spectrum.height, &placement, error)) {
    return nullptr;
  }
  return std::make_unique<OverlayFrame>(std::move(overlay->footage), *overlay->spectrum_source, placement, fps,
                                        overlay->first);
}

int Render(const RenderOptions& options, OutputPlan& plan, Overlay* overlay) {
  std::string error;
  // The channels are picked for the controls alone: a soundtrack keeps them
  // all.
  ControlOptions all_channels = options.control;
  all_channels.channels = "mix";
  std::unique_ptr<AudioStream> stream =
      overlay->input ? OpenClip(all_channels, &error,
                                [input = std::move(overlay->input)](const std::string&, const AudioRange& range,
                                                                    std::string* cause) {
                                  return OpenDecodedFrom(input, range, cause);
                                })
                     : OpenClip(all_channels, &error);
  if (!stream || !plan.Admits(*stream, &error)) return Fail(error);
  // A video's soundtrack reads the very samples the frames are drawn from,
  // decoded once (an input that is a pipe can be read only once). The gain
  // scales what the controls see; the soundtrack is the audio as it is.
  std::unique_ptr<AudioStream> soundtrack;
  if (plan.WantsSoundtrack()) std::tie(stream, soundtrack) = ShareAudio(std::move(stream));
  std::vector<std::unique_ptr<Channel>> channels;
  if (!StartChannels(options, std::move(stream), &channels, &error)) return Fail(error);
  std::vector<Lane> lanes;
  SinkFormat format;
  for (const auto& channel : channels) {
    lanes.push_back(Lane{*channel->drawing.control, *channel->run});
    format.width += channel->drawing.control->Width();
    format.height = lanes.size() == 1 ? channel->drawing.control->Height()
                                      : std::min(format.height, channel->drawing.control->Height());
  }
  const vumara::Control& control = *channels.front()->drawing.control;
  format.colours = SetColours(control);
  std::unique_ptr<FrameSource> frame = FrameOf(options, channels);
  if (overlay->footage) {
    overlay->spectrum_source = std::move(frame);
    overlay->frame = OverlayOver(options, control, plan.Fps(), format, overlay, &error);
    if (!overlay->frame) return Fail(error);
    format.width = overlay->frame->Width();
    format.height = overlay->frame->Height();
    format.colours.clear();  // the footage brings colours of its own
  } else if (options.encoder.transparent && !KeyedColour(control, &format.transparent, &error)) {
    return Fail(error);
  }
  FrameSource& shown = overlay->frame ? *overlay->frame : *frame;
  const std::unique_ptr<FrameSink> sink = plan.Sink(format, std::move(soundtrack), &error);
  if (!sink) return Fail(error);
  if (!plan.Draw(Frames{lanes, shown, *channels.front()->stream, *sink}, &error)) {
    sink->Abandon();
    return Fail(error);
  }
  for (const auto& channel : channels) {
    if (const std::string clipped = channel->gain.ClipReport(); !clipped.empty()) Warning(clipped);
  }
  return 0;
}

// Opens --overlay's footage (at --size when given) and settles what follows
// from it: the frame rate, unless --fps names one, and the spectrum's size,
// --overlay-size or the whole frame.
bool OpenOverlay(const RenderOptions& options, OutputPlan& plan, RenderOptions* drawn, Overlay* overlay,
                 std::string* error) {
  std::optional<PixelSize> size;
  if (!options.size.empty()) size = ParseSize(options.size, error);
  std::string cause;
  std::shared_ptr<Demuxer> input = Demuxer::Open(options.overlay, nullptr, &cause);
  if (!input) {
    *error = "cannot open the overlay " + InputLabel(options.overlay) + ": " + cause;
    return false;
  }
  overlay->footage = FootageReader::Open(input, size, error);
  if (!overlay->footage) return false;
  // The overlay's own audio (the input names the same file, or none is
  // named) comes from the same container, read once: a pipe could not be
  // read twice. The footage then keeps time with the audio's range.
  const bool own_audio = SameInput(options.control.audio, options.overlay);
  if (own_audio) overlay->input = std::move(input);
  overlay->first = (own_audio ? StartSeconds(options.control) : 0.0) + options.at.value_or(0.0);
  overlay->footage->Expect(overlay->first);
  if (!options.fps_given) plan.UseFps(overlay->footage->Rate());
  drawn->size = !options.overlay_size.empty() ? options.overlay_size
                                              : std::to_string(overlay->footage->Width()) + "x" +
                                                    std::to_string(overlay->footage->Height());
  return true;
}

}  // namespace

int RunRender(const RenderOptions& options) {
  std::string error;
  if (!ValidOverwrite(options.overwrite, &error)) return Fail(error);
  const std::unique_ptr<OutputPlan> plan = PlanOutput(options, &error);
  if (!plan) return Fail(error);
  // Where the output goes is settled (and any question asked) before any
  // input is read.
  if (!plan->Claim({options.control.audio, options.control.props, options.overlay}, &error)) return Fail(error);
  Overlay overlay;
  RenderOptions drawn = options;
  if (!options.overlay.empty() && !OpenOverlay(options, *plan, &drawn, &overlay, &error)) return Fail(error);
  return Render(drawn, *plan, &overlay);
}

}  // namespace vumara::app
