#include "apps/vumara/overlay_frame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "apps/vumara/demuxer.h"
#include "apps/vumara/options.h"

namespace vumara::app {
namespace {

std::string AvText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The video's first video stream, decoded in order and converted to the
// frames' pixel layout (0x00RRGGBB in memory order B, G, R, 0). A frame of
// another size than the first (the stream changed its size) is scaled to the
// first's, so the frames keep one size.
class DecodedFootage final : public FootageReader {
 public:
  ~DecodedFootage() override {
    if (stream_ >= 0) demuxer_->Leave(stream_);
  }

  bool Open(std::shared_ptr<Demuxer> input, std::optional<PixelSize> size, std::string* error) {
    demuxer_ = std::move(input);
    AVFormatContext* format = demuxer_->Format();
    const std::string& name = demuxer_->Label();
    const int best = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best < 0) {
      *error = "the overlay " + name + " has no video";
      return false;
    }
    const AVStream* stream = format->streams[best];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    codec_.reset(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    if (!codec_ || avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0) {
      *error = "the overlay " + name + " has a video this tool cannot decode";
      return false;
    }
    // Decoded on as many threads as the decoder finds worth it, as ffmpeg
    // does: on one, decoding the footage alone takes longer than encoding.
    codec_->thread_count = 0;
    if (avcodec_open2(codec_.get(), codec, nullptr) < 0) {
      *error = "the overlay " + name + " has a video this tool cannot decode";
      return false;
    }
    if (!ValidSize(PixelSize{codec_->width, codec_->height})) {
      *error = "the overlay's frames are not 1 to 8192 pixels a side";
      return false;
    }
    width_ = size ? size->cx : codec_->width;
    height_ = size ? size->cy : codec_->height;
    const AVRational rate = av_guess_frame_rate(format, format->streams[best], nullptr);
    if (rate.num > 0 && rate.den > 0 && rate.num <= 1000LL * rate.den) rate_ = FrameRate{rate.num, rate.den};
    time_base_ = stream->time_base;
    start_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    current_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    if (!frame_ || !packet_) return false;
    stream_ = best;
    demuxer_->Take(stream_);
    return true;
  }

  FrameRate Rate() const override { return rate_; }
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }

  void Expect(double seconds) override {
    // What comes before the last key frame at or before the instant shows
    // nothing: the packets read for the audio before it need not be kept.
    const double ts = seconds / av_q2d(time_base_);
    if (ts < 9e18) demuxer_->SkipBefore(stream_, start_ + static_cast<int64_t>(std::floor(ts)));
  }

  bool FrameAt(double seconds, std::vector<uint32_t>* pixels, std::string* error) override {
    Expect(seconds);
    // The first frame stands for any instant before it.
    while (true) {
      if (!pending_ && !ended_) {
        const Decoded got = Decode(error);
        if (got == Decoded::kFailed) return Fail();
        // The audio's packets would pile up: the frame shown stays until
        // the audio has caught up.
        if (got == Decoded::kLater) break;
      }
      if (!pending_ || (shown_any_ && next_time_ > seconds + 1e-9)) break;
      if (!Convert(error)) return Fail();
      pending_ = false;
      shown_any_ = true;
    }
    *pixels = current_;
    return true;
  }

 private:
  enum class Decoded { kFrame, kLater, kFailed };

  // A reader that has failed reads no more, so nothing is kept for it.
  bool Fail() {
    demuxer_->Leave(stream_);
    stream_ = -1;
    return false;
  }

  // Decodes the next frame into frame_ (pending_), or marks the end.
  Decoded Decode(std::string* error) {
    while (true) {
      const int got = avcodec_receive_frame(codec_.get(), frame_.get());
      if (got == 0) {
        const int64_t pts = frame_->best_effort_timestamp;
        // A frame without a time (a raw stream's) follows the one before
        // it by a frame at the stream's rate.
        if (pts != AV_NOPTS_VALUE) {
          next_time_ = static_cast<double>(pts - start_) * av_q2d(time_base_);
        } else if (decoded_any_) {
          next_time_ += static_cast<double>(rate_.den) / rate_.num;
        }
        decoded_any_ = true;
        pending_ = true;
        return Decoded::kFrame;
      }
      if (got == AVERROR_EOF) {
        ended_ = true;
        return Decoded::kFrame;
      }
      if (got != AVERROR(EAGAIN)) {
        *error = "cannot decode the overlay: " + AvText(got);
        return Decoded::kFailed;
      }
      switch (demuxer_->Next(stream_, packet_.get(), true)) {
        case Demuxer::Got::kPacket:
          (void)avcodec_send_packet(codec_.get(), packet_.get());
          av_packet_unref(packet_.get());
          break;
        case Demuxer::Got::kEnd:
          (void)avcodec_send_packet(codec_.get(), nullptr);  // drain what the decoder holds
          break;
        case Demuxer::Got::kReadError:
          *error = "cannot read the overlay " + demuxer_->Label() + ": " + demuxer_->ReadError();
          return Decoded::kFailed;
        case Demuxer::Got::kNotNow:
          if (shown_any_) return Decoded::kLater;
          [[fallthrough]];
        case Demuxer::Got::kTooFar:
          *error = "cannot read the overlay " + demuxer_->Label() +
                   " once for its video and its audio: they lie too far apart in it";
          return Decoded::kFailed;
      }
    }
  }

  bool Convert(std::string* error) {
    if (!ValidSize(PixelSize{frame_->width, frame_->height})) {
      *error = "the overlay's frames are not 1 to 8192 pixels a side";
      return false;
    }
    // A frame of a new size gets a scaler of its own, as the stream does
    // after it reinitialises.
    scale_.reset(sws_getCachedContext(scale_.release(), frame_->width, frame_->height,
                                      static_cast<AVPixelFormat>(frame_->format), width_, height_, AV_PIX_FMT_BGR0,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale_) {
      *error = "cannot convert the overlay's frames";
      return false;
    }
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(current_.data()), nullptr, nullptr, nullptr};
    const int strides[4] = {width_ * 4, 0, 0, 0};
    sws_scale(scale_.get(), frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    for (uint32_t& pixel : current_) pixel &= 0x00FFFFFFu;
    av_frame_unref(frame_.get());
    return true;
  }

  std::shared_ptr<Demuxer> demuxer_;
  std::unique_ptr<AVCodecContext, CodecFree> codec_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  std::unique_ptr<SwsContext, ScaleFree> scale_;
  int stream_ = -1;  // -1 once it reads no more
  int32_t width_ = 0;  // as the frames are given
  int32_t height_ = 0;
  FrameRate rate_;
  AVRational time_base_{1, 1};
  int64_t start_ = 0;
  double next_time_ = 0.0;
  bool decoded_any_ = false;
  bool pending_ = false;
  bool ended_ = false;
  bool shown_any_ = false;
  std::vector<uint32_t> current_;
};

uint32_t Blend(uint32_t over, uint32_t under, int32_t alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t a = static_cast<int32_t>(over >> shift & 0xFF);
    const int32_t b = static_cast<int32_t>(under >> shift & 0xFF);
    out |= static_cast<uint32_t>((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

std::unique_ptr<FootageReader> FootageReader::Open(std::shared_ptr<Demuxer> input, std::optional<PixelSize> size,
                                                   std::string* error) {
  auto footage = std::make_unique<DecodedFootage>();
  if (!footage->Open(std::move(input), size, error)) return nullptr;
  return footage;
}

OverlayFrame::OverlayFrame(std::unique_ptr<FootageReader> footage, FrameSource& spectrum, OverlayPlacement placement,
                           FrameRate fps, double first_seconds)
    : footage_(std::move(footage)),
      spectrum_(spectrum),
      placement_(placement),
      fps_(fps),
      first_seconds_(first_seconds) {}

void OverlayFrame::Refresh() {
  spectrum_.Refresh();
  const std::lock_guard<std::mutex> hold(mutex_);
  const double seconds = first_seconds_ + static_cast<double>(shown_++) * fps_.den / fps_.num;
  if (error_.empty()) (void)footage_->FrameAt(seconds, &pixels_, &error_);
  pixels_.resize(static_cast<size_t>(Width()) * static_cast<size_t>(Height()));
  (void)spectrum_.LendPixels([&](std::span<const uint32_t> pixels, int32_t width, int32_t height) {
    Compose(pixels, width, height);
  });
}

void OverlayFrame::Compose(std::span<const uint32_t> spectrum, int32_t width, int32_t height) {
  const auto alpha = static_cast<int32_t>(std::lround(std::clamp(placement_.opacity, 0.0, 1.0) * 255.0));
  const int32_t x0 = std::max(placement_.x, 0);
  const int32_t x1 = std::min(placement_.x + width, Width());
  const int32_t y1 = std::min(placement_.y + height, Height());
  for (int32_t y = std::max(placement_.y, 0); y < y1; ++y) {
    const uint32_t* from = spectrum.data() + static_cast<size_t>(y - placement_.y) * static_cast<size_t>(width);
    uint32_t* to = pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(Width());
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t over = from[x - placement_.x] & 0x00FFFFFFu;
      if (placement_.keyed && over == *placement_.keyed) continue;
      to[x] = Blend(over, to[x], alpha);
    }
  }
}

vumara::Status OverlayFrame::LendPixels(const vumara::Control::PixelReader& use) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  use(std::span<const uint32_t>(pixels_), Width(), Height());
  return vumara::Status();
}

bool ParseOverlayPosition(const std::string& text, int32_t width, int32_t height, int32_t cx, int32_t cy,
                          OverlayPlacement* placement, std::string* error) {
  // Each corner as how far across and down the free room the spectrum sits.
  static const std::map<std::string, std::pair<int32_t, int32_t>, std::less<>> kCorners = {
      {"top-left", {0, 0}},    {"top-right", {2, 0}},     {"bottom-left", {0, 2}},
      {"bottom-right", {2, 2}}, {"centre", {1, 1}},        {"center", {1, 1}}};
  if (const auto corner = kCorners.find(text); corner != kCorners.end()) {
    placement->x = (width - cx) * corner->second.first / 2;
    placement->y = (height - cy) * corner->second.second / 2;
    return true;
  }
  int x = 0;
  int y = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &end) == 2 && std::abs(x) <= 8192 && std::abs(y) <= 8192) {
    placement->x = x;
    placement->y = y;
    return true;
  }
  *error = "--overlay-position takes X,Y in pixels or top-left, top-right, bottom-left, bottom-right or centre, not \"" +
           text + "\"";
  return false;
}

}  // namespace vumara::app
