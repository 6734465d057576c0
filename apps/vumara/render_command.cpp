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

}  // namespace

int RunRender(const RenderOptions& options) {
  std::string error;
  if (!ValidOverwrite(options.overwrite, &error)) return Fail(error);
  const std::optional<OutputKind> kind =
      ClassifyOutput(options.output, options.at.has_value(), options.encoder.format, &error);
  if (!kind) return Fail(error);
  const std::optional<FrameRate> fps = ParseFrameRate(options.fps, &error);
  if (!fps) return Fail(error);
  std::optional<PixelSize> size;
  if (!options.size.empty()) {
    size = ParseSize(options.size, &error);
    if (!size) return Fail(error);
  }
  std::string container = options.encoder.format;
  if (*kind == OutputKind::kVideo) {
    if (container.empty()) container = ContainerForName(options.output);
    if (!ValidContainer(container, &error)) return Fail(error);
  }

  // Where the output goes is settled (and any question asked) before any
  // input is read.
  const std::vector<std::string> inputs = {options.control.audio, options.control.props};
  std::unique_ptr<FrameSink> sequence;
  if (*kind == OutputKind::kSequence) {
    std::string pattern = options.output;
    struct stat st {};
    if (pattern.find('%') == std::string::npos) {
      // A directory of frames, made with the sequence when it is new.
      std::string dir = pattern;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      pattern = dir + "/frame_%06d.png";
    } else if (!WritableDirectory(ParentDirectory(pattern), &error)) {
      return Fail(error);
    }
    // The first frame's file stands for the sequence: replacing a sequence
    // is asked about once.
    if (stat(ParentDirectory(pattern).c_str(), &st) == 0 &&
        !CheckOutput(FrameFileName(pattern, 0), options.overwrite, inputs, &error)) {
      return Fail(error);
    }
    sequence = PngSequenceSink::Open(pattern, &error);
    if (!sequence) return Fail(error);
  }
  std::unique_ptr<OutputFile> file;
  if (*kind != OutputKind::kSequence) {
    file = OutputFile::Open(options.output, options.overwrite, inputs, &error);
    if (!file) return Fail(error);
  }

  std::unique_ptr<AudioStream> stream = OpenClip(options.control, &error);
  if (!stream) return Fail(error);
  const int32_t rate = stream->SampleRate();
  // The length is known for certain only once the stream has been read to
  // the still's instant; the announced one catches most mistakes early.
  const auto outside_the_audio = [&](int64_t frames) {
    char text[128];
    std::snprintf(text, sizeof text, "--at %g is outside the audio, which lasts %.3f s", *options.at,
                  static_cast<double>(frames) / rate);
    return Fail(text);
  };
  if (options.at && !(*options.at >= 0.0)) return outside_the_audio(stream->AnnouncedFrames());
  if (options.at && stream->AnnouncedFrames() >= 0 && std::llround(*options.at * rate) > stream->AnnouncedFrames()) {
    return outside_the_audio(stream->AnnouncedFrames());
  }

  vumara::ManualTime clock(vumara::WorkerCalls::kInline);
  const std::unique_ptr<vumara::Control> made =
      ConfiguredControl(&clock, options.control.props, options.control.sets, &error);
  if (!made) return Fail(error);
  vumara::Control& control = *made;
  if (!size) {
    // A saved record brings its own size; otherwise the default.
    if (!options.control.props.empty()) {
      const auto [cx, cy] = control.RecordSize();
      const PixelSize pixels{cx, cy};
      if (!ValidSize(pixels)) {
        return Fail("the record's size " + std::to_string(pixels.cx) + "x" + std::to_string(pixels.cy) +
                    " pixels is not 1 to 8192 a side; give --size");
      }
      size = pixels;
    } else {
      size = kDefaultSize;
    }
  }
  if (const vumara::Status opened = control.OpenWindow(size->cx, size->cy); !opened) return Fail(opened.message());
  // Every video frame is drawn at its own instant below; the repaint worker
  // would only redraw the same state in between, so it stays idle.
  control.StopRepaintWorker();
  const int32_t width = control.Width();
  const int32_t height = control.Height();
  if (width <= 0 || height <= 0) return Fail("the control's window has no pixels");

  // A video's soundtrack reads the very samples the frames are drawn from,
  // decoded once (an input that is a pipe can be read only once).
  std::unique_ptr<AudioStream> soundtrack;
  if (*kind == OutputKind::kVideo) std::tie(stream, soundtrack) = ShareAudio(std::move(stream));
  // The gain scales what the control sees; the soundtrack is the audio as it is.
  Gain gain = GainOf(options.control);
  const std::unique_ptr<AudioStream> gained = GainedStream(*stream, gain);
  const double block_seconds = static_cast<double>(options.control.block) / rate;
  SpectrumRun run(control, clock, *gained, options.control.block,
                  [&](int64_t, int64_t) { gain.Follow(control.Lines(), block_seconds); });
  if (!run.Holds(options.control.block)) {
    return Fail(run.Error().empty() ? ShorterThanABlock(options.control.block) : run.Error());
  }

  if (*kind == OutputKind::kStill) {
    const int64_t at = std::llround(*options.at * rate);
    if (!run.RunTo(at)) return Fail(run.Error());
    if (!run.Holds(at)) return outside_the_audio(run.FramesRead());
    control.Repaint();
    if (!WriteWindowPng(control, *file, &error)) return Fail(error);
    if (const std::string clipped = gain.ClipReport(); !clipped.empty()) Warning(clipped);
    return 0;
  }

  std::unique_ptr<FrameSink> sink;
  if (*kind == OutputKind::kVideo) {
    VideoJob job{options.encoder, container, width, height, *fps};
    sink = VideoEncoder::Start(job, std::move(file), std::move(soundtrack), &error);
    if (!sink) return Fail(error);
  } else {
    sink = std::move(sequence);
  }

  // Frames are drawn until the audio ends; its announced length, when it
  // has one, is the progress line's total.
  const int64_t announced = stream->AnnouncedFrames();
  Progress progress(options.progress ? options.progressMode : ProgressMode::kQuiet,
                    static_cast<double>(fps->num) / fps->den,
                    announced >= 0 ? static_cast<double>(announced) / rate : -1.0);
  if (!RenderFrames(
          control, run, *fps, rate, std::numeric_limits<int64_t>::max(), *sink,
          [&](int64_t done) { progress.Update(done); }, &error)) {
    progress.Finish(false);
    sink->Abandon();
    return Fail(error);
  }
  if (!sink->Finish(&error)) {
    progress.Finish(false);
    sink->Abandon();
    return Fail(error);
  }
  progress.Finish(true);
  const std::string warning = stream->ShortfallWarning();
  if (!warning.empty()) Warning(warning);
  if (const std::string clipped = gain.ClipReport(); !clipped.empty()) Warning(clipped);
  return 0;
}

}  // namespace vumara::app
