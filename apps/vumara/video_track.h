// The video track of a video: the encoder, its input frames, and the
// conversion of the control's frames into them. The pipeline
// (video_encoder.h) decides on which thread each step runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/vumara/codec_tables.h"
#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/palette.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace vumara::app {

struct VideoFormat {
  int32_t width = 0;  // of the control's frames
  int32_t height = 0;
  FrameRate fps;
  int crf = kDefaultCrf;
  std::optional<uint32_t> transparent;  // the colour keyed out (EncoderOptions)
  std::vector<uint32_t> colours;        // a paletted video's wanted colours (Palette)
};

class VideoTrack {
 public:
  // Hears each packet the encoder gives, in decoding order.
  using PacketWriter = std::function<bool(AVPacket* packet, std::string* error)>;

  VideoTrack() = default;
  VideoTrack(const VideoTrack&) = delete;
  VideoTrack& operator=(const VideoTrack&) = delete;
  ~VideoTrack();

  // Starts the encoder `choice` names for frames of `format` and adds its
  // stream to `mux`. False with a one-line cause in *error.
  bool Open(const VideoChoice& choice, const VideoFormat& format, AVFormatContext* mux, std::string* error);

  // Raw frames in the control's own format go from the window to the file
  // as they are: no input frames, no encoder call.
  bool RawInPlace() const { return raw_in_place_; }
  // The input frames to fill (none for raw frames in place).
  const std::vector<AVFrame*>& Pictures() const { return pictures_; }
  // Writes frame number `frame` of the control's `pixels` into `picture`.
  bool Fill(AVFrame* picture, const uint32_t* pixels, int64_t frame, std::string* error);
  // Raw frames in place: writes `pixels` as frame number `frame`.
  bool WriteRaw(const uint32_t* pixels, int64_t frame, const PacketWriter& write, std::string* error);
  // Encodes `picture` (null: the end, and what the encoder holds comes
  // out) and gives out the packets ready.
  bool Encode(AVFrame* picture, const PacketWriter& write, std::string* error);

  AVRational TimeBase() const { return codec_->time_base; }
  AVStream* Stream() const { return stream_; }

 private:
  bool OpenEncoder(const VideoChoice& choice, const VideoFormat& format, AVFormatContext* mux, std::string* error);
  bool AddStream(AVFormatContext* mux, std::string* error);
  bool AllocatePictures(AVPixelFormat pixels, std::string* error);
  bool OpenConverter(AVPixelFormat pixels, std::string* error);
  const uint32_t* Padded(const uint32_t* pixels);
  void FillPaletted(AVFrame* picture, const uint32_t* pixels);

  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  // The encoder's input frames: one is filled from the window while the
  // encoder takes the other.
  std::vector<AVFrame*> pictures_;
  SwsContext* convert_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool raw_in_place_ = false;     // raw frames written from the window itself
  bool same_pixels_ = false;      // the encoder takes the frames' own format
  std::vector<uint32_t> padded_;  // odd sizes: the frame with a black edge
  std::vector<uint32_t> keyed_;   // --transparent: the frame with its alpha
  std::optional<uint32_t> transparent_;
  AVPixelFormat source_ = kFramePixels;  // of the frames the converter takes
  bool paletted_ = false;                // PAL8: the frames are looked up in palette_
  std::vector<uint32_t> colours_;
  Palette palette_;
  int32_t width_ = 0;  // of the control's frames
  int32_t height_ = 0;
  int32_t coded_width_ = 0;  // of the encoder's
  int32_t coded_height_ = 0;
};

}  // namespace vumara::app
