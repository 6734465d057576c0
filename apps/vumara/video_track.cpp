/*
 * Carries 32-bit frames to an encoder and hands the resulting packets to the caller's writer. Open
 * settles the coded size, starts the encoder, adds the stream and picks the route the pixels will
 * take: straight into a packet, a plain copy, a palette lookup or a swscale conversion. On the raw
 * route WriteRaw does everything; otherwise Fill prepares a picture and Encode sends it, and a
 * last Encode with null drains the encoder. Frame numbers serve as timestamps throughout, because
 * the time base is one frame long. The padding and keying buffers are members reused by each Fill,
 * so two Fills must not overlap.
 */
#include "apps/vumara/video_track.h"

#include <cstring>
#include <string>

#include "apps/vumara/options.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace vumara::app {

// Also cleans up after an Open that failed halfway: each of these calls accepts null. The stream
// is not freed here because it belongs to the muxer's context.
VideoTrack::~VideoTrack() {
  avcodec_free_context(&codec_);
  for (AVFrame*& picture : pictures_) av_frame_free(&picture);
  av_packet_free(&packet_);
  sws_freeContext(convert_);
}

bool VideoTrack::Open(const VideoChoice& choice, const VideoFormat& format, AVFormatContext* mux, std::string* error) {
  width_ = format.width;
  height_ = format.height;
  // Chroma shared by pixel pairs needs even sides: an odd edge gets one row
  // or column of black rather than a refusal.
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(choice.pixels);
  // The descriptor gives chroma subsampling as a shift. With 4:2:0 the shift is 1 and the mask 1,
  // so a width of 101 becomes (101 + 1) & ~1 = 102; with 4:4:4 the mask is 0 and the size stays.
  const int32_t wmask = (1 << desc->log2_chroma_w) - 1;
  const int32_t hmask = (1 << desc->log2_chroma_h) - 1;
  coded_width_ = (width_ + wmask) & ~wmask;
  coded_height_ = (height_ + hmask) & ~hmask;
  if (coded_width_ != width_ || coded_height_ != height_) {
    Warning(std::string(av_get_pix_fmt_name(choice.pixels)) + " needs sides of whole chroma blocks: the " +
            std::to_string(width_) + "x" + std::to_string(height_) + " picture is coded as " +
            std::to_string(coded_width_) + "x" + std::to_string(coded_height_) + " with a black edge");
  }
  // The encoder reads the coded size set above, and the stream copies its parameters from the
  // opened encoder, so this order matters.
  if (!OpenEncoder(choice, format, mux, error) || !AddStream(mux, error)) return false;

  const bool padding = coded_width_ != width_ || coded_height_ != height_;
  transparent_ = format.transparent;
  source_ = transparent_ ? kKeyedPixels : kFramePixels;
  // Padding rules this route out, since the window's own pixels have no extra row or column to
  // send.
  raw_in_place_ = choice.codec->id == AV_CODEC_ID_RAWVIDEO && choice.pixels == kFramePixels && !padding;
  same_pixels_ = choice.pixels == source_;
  paletted_ = choice.pixels == AV_PIX_FMT_PAL8;
  colours_ = format.colours;
  // A padded edge is the transparent colour, so that it is keyed out too.
  if (padding) padded_.assign(static_cast<size_t>(coded_width_) * coded_height_, transparent_.value_or(0x000000));
  if (transparent_) keyed_.resize(static_cast<size_t>(coded_width_) * coded_height_);
  packet_ = av_packet_alloc();
  if (packet_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  // Raw frames need no pictures, and frames that are copied or looked up in the palette never
  // reach swscale, so those steps are skipped.
  return (raw_in_place_ || AllocatePictures(choice.pixels, error)) &&
         (same_pixels_ || paletted_ || OpenConverter(choice.pixels, error));
}

bool VideoTrack::OpenEncoder(const VideoChoice& choice, const VideoFormat& format, AVFormatContext* mux,
                             std::string* error) {
  codec_ = avcodec_alloc_context3(choice.codec);
  if (codec_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  codec_->width = coded_width_;
  codec_->height = coded_height_;
  codec_->pix_fmt = choice.pixels;
  // One tick is one frame: at 30000/1001 frames per second the time base is 1001/30000 s, and
  // frame 5 simply has pts 5.
  codec_->time_base = AVRational{format.fps.den, format.fps.num};
  codec_->framerate = AVRational{format.fps.num, format.fps.den};
  codec_->sample_aspect_ratio = AVRational{1, 1};
  // Zero lets libavcodec choose the number of threads.
  codec_->thread_count = 0;
  // Such containers keep the codec headers once, in the stream's extradata. The flag has to be set
  // before the encoder opens, which is when the extradata is made.
  if (mux->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* settings = nullptr;
  if (choice.row->crf) {
    codec_->bit_rate = 0;  // quality alone decides, for the codecs that also take a rate
    av_dict_set_int(&settings, "crf", format.crf, 0);
  }
  if (!choice.preset.empty()) av_dict_set(&settings, "preset", choice.preset.c_str(), 0);
  if (std::strcmp(choice.codec->name, "libx265") == 0) av_dict_set(&settings, "x265-params", "log-level=error", 0);
  if (std::strcmp(choice.codec->name, "libvpx-vp9") == 0) av_dict_set(&settings, "row-mt", "1", 0);
  const int rc = avcodec_open2(codec_, choice.codec, &settings);
  // avcodec_open2 takes the entries it recognises out of the dictionary and leaves the rest. A
  // preset the encoder has no option for therefore remains, and is refused below instead of being
  // silently ignored.
  const bool unused = av_dict_count(settings) > 0;
  av_dict_free(&settings);
  if (rc < 0) {
    *error = std::string("cannot start the ") + choice.row->name + " encoder: " + AvError(rc);
    return false;
  }
  if (unused) {
    *error = std::string("the ") + choice.row->name + " encoder does not take the settings given";
    return false;
  }
  return true;
}

bool VideoTrack::AddStream(AVFormatContext* mux, std::string* error) {
  stream_ = avformat_new_stream(mux, nullptr);
  if (stream_ == nullptr || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) {
    *error = "out of memory";
    return false;
  }
  // This is only a proposal: the muxer may choose another time base when it writes its header.
  // Packets stay in the codec's, which TimeBase() reports.
  stream_->time_base = codec_->time_base;
  stream_->avg_frame_rate = codec_->framerate;
  stream_->sample_aspect_ratio = codec_->sample_aspect_ratio;
  return true;
}

bool VideoTrack::AllocatePictures(AVPixelFormat pixels, std::string* error) {
  for (int i = 0; i < 2; ++i) {
    AVFrame* picture = av_frame_alloc();
    if (picture == nullptr) {
      *error = "out of memory";
      return false;
    }
    // Stored before its buffer exists, so that the destructor frees it if the allocation below
    // fails.
    pictures_.push_back(picture);
    picture->format = pixels;
    picture->width = coded_width_;
    picture->height = coded_height_;
    if (av_frame_get_buffer(picture, 0) < 0) {
      *error = "out of memory";
      return false;
    }
  }
  return true;
}

bool VideoTrack::OpenConverter(AVPixelFormat pixels, std::string* error) {
  convert_ = sws_alloc_context();
  if (convert_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  // Options count only between the allocation and sws_init_context. Both sides have the same size,
  // so only the pixel format changes.
  av_opt_set_int(convert_, "srcw", coded_width_, 0);
  av_opt_set_int(convert_, "srch", coded_height_, 0);
  av_opt_set_int(convert_, "src_format", source_, 0);
  av_opt_set_int(convert_, "dstw", coded_width_, 0);
  av_opt_set_int(convert_, "dsth", coded_height_, 0);
  av_opt_set_int(convert_, "dst_format", pixels, 0);
  av_opt_set_int(convert_, "sws_flags", SWS_BICUBIC, 0);
  av_opt_set_int(convert_, "threads", 0, 0);
  if (sws_init_context(convert_, nullptr, nullptr) < 0) {
    *error = std::string("cannot convert frames to ") + av_get_pix_fmt_name(pixels);
    return false;
  }
  return true;
}

bool VideoTrack::WriteRaw(const uint32_t* pixels, int64_t frame, const PacketWriter& write, std::string* error) {
  // Resets every field, flags included, before the packet is filled by hand.
  av_packet_unref(packet_);
  // The packet borrows the caller's pixels and holds no reference to them, so the writer must be
  // done with them, or have copied them, when it returns.
  packet_->data = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels));
  packet_->size = static_cast<int>(static_cast<size_t>(width_) * height_ * 4);
  packet_->pts = frame;
  packet_->dts = frame;
  packet_->duration = 1;
  packet_->flags |= AV_PKT_FLAG_KEY;
  const bool written = write(packet_, error);
  // Drops the borrowed pointer, so the packet never points at a frame that has since been redrawn
  // or freed.
  packet_->data = nullptr;
  packet_->size = 0;
  return written;
}

// The frame with the black edge an odd size needs, or the frame itself.
const uint32_t* VideoTrack::Padded(const uint32_t* pixels) {
  if (padded_.empty()) return pixels;
  // Rows move from a stride of width_ to one of coded_width_: at 101 pixels coded as 102, row 2 is
  // read from pixel 202 and written at 204. The edge is never touched here and keeps the colour
  // Open gave it.
  for (int32_t y = 0; y < height_; ++y) {
    std::memcpy(padded_.data() + static_cast<size_t>(y) * coded_width_, pixels + static_cast<size_t>(y) * width_,
                static_cast<size_t>(width_) * 4);
  }
  return padded_.data();
}

bool VideoTrack::Fill(AVFrame* picture, const uint32_t* pixels, int64_t frame, std::string* error) {
  const uint32_t* source = Padded(pixels);
  if (transparent_) {
    // Keying follows padding because keyed_ has the coded size; an unpadded frame has that size
    // already.
    KeyOut(source, keyed_.size(), *transparent_, keyed_.data());
    source = keyed_.data();
  }
  // The encoder may still hold this frame's memory; then this one gets new
  // memory (nothing of the old is read: every pixel is written).
  if (!av_frame_is_writable(picture)) {
    // Unreferencing also clears the format and size, which av_frame_get_buffer needs, so they are
    // set again.
    av_frame_unref(picture);
    picture->format = codec_->pix_fmt;
    picture->width = coded_width_;
    picture->height = coded_height_;
    const int rc = av_frame_get_buffer(picture, 0);
    if (rc < 0) {
      *error = "cannot encode a frame: " + AvError(rc);
      return false;
    }
  }
  // Set after the possible replacement above, which would have wiped it.
  picture->pts = frame;
  if (paletted_) {
    FillPaletted(picture, source);
    return true;
  }
  if (same_pixels_) {
    // The source rows are packed, but the picture's may be longer for alignment, so the copy goes
    // row by row.
    av_image_copy_plane(picture->data[0], picture->linesize[0], reinterpret_cast<const uint8_t*>(source),
                        coded_width_ * 4, coded_width_ * 4, coded_height_);
    return true;
  }
  // A bare wrapper around the source pixels. It owns no buffer, so freeing it leaves them alone.
  AVFrame* input = av_frame_alloc();
  if (input == nullptr) {
    *error = "out of memory";
    return false;
  }
  input->format = source_;
  input->width = coded_width_;
  input->height = coded_height_;
  input->data[0] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(source));
  input->linesize[0] = coded_width_ * 4;
  const int rc = sws_scale_frame(convert_, picture, input);
  av_frame_free(&input);
  if (rc < 0) {
    *error = "cannot convert a frame: " + AvError(rc);
    return false;
  }
  return true;
}

void VideoTrack::FillPaletted(AVFrame* picture, const uint32_t* pixels) {
  const size_t count = static_cast<size_t>(coded_width_) * coded_height_;
  // While no palette is made, one is built from the whole frame at hand; later frames are matched
  // to it even if they bring new colours.
  if (!palette_.Made()) palette_.Make(colours_, std::span<const uint32_t>(pixels, count));
  for (int32_t y = 0; y < coded_height_; ++y) {
    uint8_t* row = picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0];
    const uint32_t* from = pixels + static_cast<size_t>(y) * coded_width_;
    for (int32_t x = 0; x < coded_width_; ++x) row[x] = palette_.Index(from[x]);
  }
  // PAL8 keeps its palette in the second plane. It is written for each frame because the pictures
  // alternate and may have been given new memory.
  std::memcpy(picture->data[1], palette_.Entries().data(), Palette::kSize * 4);
}

// One frame in may yield no packet, one or several, so packets are taken until the encoder asks
// for more input (EAGAIN) or, after the null picture, has none left (EOF). Once null has been
// sent, no further frame can follow.
bool VideoTrack::Encode(AVFrame* picture, const PacketWriter& write, std::string* error) {
  int rc = avcodec_send_frame(codec_, picture);
  if (rc < 0) {
    *error = "cannot encode a frame: " + AvError(rc);
    return false;
  }
  for (;;) {
    rc = avcodec_receive_packet(codec_, packet_);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      *error = "cannot encode a frame: " + AvError(rc);
      return false;
    }
    const bool written = write(packet_, error);
    // Released whether or not the write succeeded, before the result is checked.
    av_packet_unref(packet_);
    if (!written) return false;
  }
}

}  // namespace vumara::app
