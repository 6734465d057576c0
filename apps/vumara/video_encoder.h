// Video encoded in this process through FFmpeg's libraries: each frame is
// read where the control drew it (its window's own pixels), converted into
// the encoder's input frame (or, for raw frames, written from the window as
// it is), encoded and muxed with the audio track, which is encoded from the
// same audio (audio_track.h); the codecs come from encoder_choice.h and
// codec_tables.h, the bytes go out through encoder_output.h.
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
#include "apps/vumara/encoder_choice.h"
#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/output_file.h"
#include "apps/vumara/video_sink.h"

namespace vumara::app {

struct VideoJob {
  EncoderOptions options;
  std::string container;  // resolved muxer name
  int32_t width = 0;
  int32_t height = 0;
  FrameRate fps;
  // With options.transparent: the colour keyed out (0x00RRGGBB).
  std::optional<uint32_t> transparent;
  // The colours the control is set to draw (0x00RRGGBB), for a palette.
  std::vector<uint32_t> colours;
};

class VideoEncoder final : public FrameSink {
 public:
  ~VideoEncoder() override;

  // Sets up the codecs and the muxer and writes the container's header.
  // `audio` (may be null: no audio track) is read from its current position.
  // Null with a one-line cause in *error.
  static std::unique_ptr<VideoEncoder> Start(const VideoJob& job, std::unique_ptr<OutputFile> output,
                                             std::unique_ptr<AudioStream> audio, std::string* error);

  bool Write(const FrameSource& frame, std::string* error) override;
  bool Finish(std::string* error) override;
  void Abandon() override;

  struct State;

 private:
  VideoEncoder() = default;
  std::unique_ptr<State> state_;
};

}  // namespace vumara::app
