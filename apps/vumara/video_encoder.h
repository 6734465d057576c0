// Video encoded in this process through FFmpeg's libraries: each frame is
// read where the control drew it (its window's own pixels), converted into
// the encoder's input frame (or, for raw frames, written from the window as
// it is), encoded and muxed with the audio track, which is encoded from the
// same range of the audio.
//
// The encoder runs on a thread of its own, one frame behind the control: it
// holds a frame's pixels only while it reads them, so the control draws the
// next frame while the last one is being encoded, and frames stay in the
// order they were drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/vumara/audio_stream.h"
#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/output_file.h"
#include "apps/vumara/video_sink.h"

namespace vumara::app {

// What the command line chose; empty fields take the container's defaults.
struct EncoderOptions {
  std::string format;        // a muxer name ("mp4", "matroska", ...); empty: by the output's extension
  std::string video_codec;   // h264, h265, vp9, av1, ffv1 or raw
  std::optional<int> crf;    // default 18 where the codec has a constant-quality mode
  std::string preset;        // default "medium" for h264 and h265
  std::string pixel_format;  // default yuv420p (bgr0, the frames' own, for ffv1 and raw)
  std::string audio_codec;   // aac, opus, vorbis, flac, pcm or none
  std::string audio_bitrate = "192k";
};

// The muxer for an output name by its extension (ContainerExtensions), in
// any case.
// Empty when the name says nothing.
std::string ContainerForName(const std::string& name);
// The extensions that name a container (".mp4, .mkv, ..."), for help and
// messages.
std::string ContainerExtensions();
// A cause in *error unless `format` is a muxer this build can write to a file.
bool ValidContainer(const std::string& format, std::string* error);
// Checks what the options name (codecs this build can encode, pixel format,
// quality, preset, bit rate) against the container, before anything is
// opened: a cause in *error for a bad value.
bool CheckEncoderOptions(const EncoderOptions& options, const std::string& container, std::string* error);

// The codec names --codec and --audio-codec take, with those this build of
// the libraries can encode, for help and messages.
std::string VideoCodecNames();
std::string AudioCodecNames();

struct VideoJob {
  EncoderOptions options;
  std::string container;  // resolved muxer name
  int32_t width = 0;
  int32_t height = 0;
  FrameRate fps;
};

class VideoEncoder final : public FrameSink {
 public:
  ~VideoEncoder() override;

  // Sets up the codecs and the muxer and writes the container's header.
  // `audio` (may be null: no audio track) is read from its current position.
  // Null with a one-line cause in *error.
  static std::unique_ptr<VideoEncoder> Start(const VideoJob& job, std::unique_ptr<OutputFile> output,
                                             std::unique_ptr<AudioStream> audio, std::string* error);

  bool Write(const vumara::Control& control, std::string* error) override;
  bool Finish(std::string* error) override;
  void Abandon() override;

  struct State;

 private:
  VideoEncoder() = default;
  std::unique_ptr<State> state_;
};

}  // namespace vumara::app
