#include "apps/vumara/decoded_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "apps/vumara/demuxer.h"

namespace vumara::app {
namespace {

// A source whose decoder refuses this many packets in a row is not damaged
// here and there but not this codec's data at all.
constexpr int kMaxRefusedInARow = 1000;

std::string Seconds(int64_t frames, int32_t rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / rate);
  return text;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The frames a WAV file's header announces: libavformat trims the data
// chunk's size to what the file holds, which would hide a truncated file.
// -1 when the header gives no usable size (a stream written with a
// placeholder size, RF64, or no header at all).
//
// Read through the demuxer's own reader, which has just parsed the header
// (so the bytes are in its buffer), and put back where it was: the file is
// opened once.
// The data chunk's frames from the reader's position just past "RIFF....WAVE",
// or -1.
int64_t WavDataFrames(AVIOContext* io) {
  const auto read = [io](uint8_t* bytes, int n) { return avio_read(io, bytes, n) == n; };
  const auto skip = [io](int64_t n) { return avio_skip(io, n) >= 0; };
  const auto u32 = [](const uint8_t* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  };
  uint32_t block_align = 0;
  // The chunks before the data are few and small; a header that wanders
  // further is not one this check needs to understand.
  for (int chunk = 0; chunk < 64; ++chunk) {
    uint8_t head[8];
    if (!read(head, 8)) return -1;
    const uint32_t size = u32(head + 4);
    if (std::memcmp(head, "data", 4) == 0) {
      return block_align > 0 && size != 0 && size != 0xFFFFFFFFu ? size / block_align : -1;
    }
    int64_t rest = int64_t{size} + (size & 1);
    if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16) {
      uint8_t fmt[16];
      if (!read(fmt, 16)) return -1;
      block_align = uint32_t{fmt[12]} | uint32_t{fmt[13]} << 8;
      rest -= 16;
    }
    if (!skip(rest)) return -1;
  }
  return -1;
}

int64_t WavHeaderFrames(AVIOContext* io) {
  const int64_t resume = avio_tell(io);
  if (resume < 0 || avio_seek(io, 0, SEEK_SET) != 0) return -1;
  uint8_t riff[12];
  int64_t frames = -1;
  if (avio_read(io, riff, 12) == 12 && std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0) {
    frames = WavDataFrames(io);
  }
  // The demuxer goes on from where it stopped (a regular file, so the seek
  // back does not fail).
  if (avio_seek(io, resume, SEEK_SET) != resume) return -1;
  return frames;
}

// Bits of an integer sample format's values (a decoder's raw bits where it
// says: a 24-bit FLAC decodes to 32-bit samples), or 0 for floats.
int32_t IntegerBits(const AVCodecContext* codec) {
  const AVSampleFormat packed = av_get_packed_sample_fmt(codec->sample_fmt);
  if (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL || packed == AV_SAMPLE_FMT_NONE) return 0;
  const int32_t bytes = av_get_bytes_per_sample(packed) * 8;
  return codec->bits_per_raw_sample > 0 && codec->bits_per_raw_sample < bytes ? codec->bits_per_raw_sample : bytes;
}

// A file decoded on demand through libavformat, libavcodec and
// libswresample into interleaved floats in the source's channels.
class DecodedStream final : public AudioStream {
 public:
  ~DecodedStream() override {
    swr_free(&resampler_);
    av_channel_layout_uninit(&in_layout_);
    av_channel_layout_uninit(&out_layout_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (demuxer_ && stream_ >= 0) demuxer_->Leave(stream_);
  }

  // Opens `path`, or reads the container `shared` (`path` then empty), whose
  // other streams other readers may read.
  bool Open(const std::string& path, std::shared_ptr<Demuxer> shared, const AudioRange& range, std::string* error);

  int32_t SampleRate() const override { return rate_; }
  int32_t Channels() const override { return channels_; }
  int64_t AnnouncedFrames() const override {
    if (end_ != kNoEnd) return end_ - first_;
    return -1;
  }
  int64_t Read(float* out, int64_t frames, std::string* error) override;
  std::string ShortfallWarning() const override { return shortfall_; }
  int32_t SourceBits() const override { return bits_; }

 private:
  bool OpenContainer(const std::string& path, int64_t* header_frames, std::string* error);
  bool OpenDecoder(std::string* error);
  // Decodes the next frame into pending_; false at the end of the audio or
  // on an error (then *error is set).
  bool DecodeNext(std::string* error);
  enum class Placed { kHere, kRestarted, kFailed };
  Placed PlaceAfterSeek(std::string* error);
  bool SendNextPacket(std::string* error);
  bool Convert(std::string* error);
  bool SeekBefore(int64_t target);
  void NoteShortfall();

  std::string path_;  // for messages: the name in quotes, or "standard input"
  std::shared_ptr<Demuxer> demuxer_;
  AVFormatContext* format_ = nullptr;  // the demuxer's
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* resampler_ = nullptr;
  // What the resampler was set up for; a stream that changes its format in
  // the middle is converted back to the first one.
  int in_format_ = -1;
  int in_rate_ = 0;
  AVChannelLayout in_layout_{};
  AVChannelLayout out_layout_{};
  int stream_ = -1;
  int32_t rate_ = 0;
  int32_t channels_ = 0;
  int32_t bits_ = 0;
  int64_t origin_ = 0;            // the stream's first timestamp
  int64_t announced_total_ = -1;  // frames in the whole source, exactly as announced, or -1
  int64_t first_ = 0;
  int64_t end_ = kNoEnd;
  // Source frame of pending_[pending_at_]; -1 until the first frame after a
  // seek tells where decoding resumed.
  int64_t position_ = 0;
  std::vector<float> pending_;
  size_t pending_at_ = 0;  // frames of pending_ already given out or dropped
  bool draining_ = false;
  bool finished_ = false;
  bool restarted_ = false;
  int64_t damaged_ = 0;  // packets or frames the decoder refused
  int refused_in_a_row_ = 0;
  std::string shortfall_;
};

bool DecodedStream::Open(const std::string& path, std::shared_ptr<Demuxer> shared, const AudioRange& range,
                         std::string* error) {
  int64_t header_frames = -1;
  if (shared) {
    demuxer_ = std::move(shared);
    format_ = demuxer_->Format();
    path_ = demuxer_->Label();
  } else if (!OpenContainer(path, &header_frames, error)) {
    return false;
  }
  if (!OpenDecoder(error)) return false;
  const AVStream* stream = format_->streams[stream_];
  origin_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

  // The length the source announces, where it states one rather than
  // guessing it from the bit rate.
  announced_total_ = header_frames;
  if (announced_total_ < 0 && format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      announced_total_ = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate_});
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
      announced_total_ = av_rescale_q(format_->duration, AV_TIME_BASE_Q, AVRational{1, rate_});
    }
  }
  std::tie(first_, end_) = RangeFrames(range, rate_, announced_total_);
  if (announced_total_ >= 0 && range.start > 0.0 && first_ >= announced_total_) {
    char start[48];
    std::snprintf(start, sizeof start, "%.3f s", range.start);
    *error = path_ + " lasts " + Seconds(announced_total_, rate_) + ": nothing is left after a start at " + start;
    return false;
  }
  if (first_ > 0 && !SeekBefore(first_)) position_ = 0;
  return true;
}

// Opens the container and finds its audio; a WAV file's header length in
// *header_frames (-1: none).
bool DecodedStream::OpenContainer(const std::string& path, int64_t* header_frames, std::string* error) {
  path_ = InputLabel(path);
  std::string cause;
  // Before the stream information is probed, while the header's bytes are
  // still in the reader's buffer.
  demuxer_ = Demuxer::Open(
      path,
      [header_frames](AVFormatContext* format, const struct stat& st) {
        if (S_ISREG(st.st_mode) && std::strcmp(format->iformat->name, "wav") == 0) {
          *header_frames = WavHeaderFrames(format->pb);
        }
      },
      &cause);
  if (!demuxer_) {
    *error = "cannot read audio file " + path_ + ": " + cause;
    return false;
  }
  format_ = demuxer_->Format();
  return true;
}

// Opens the decoder of the container's best audio stream; the others are
// not read for it.
bool DecodedStream::OpenDecoder(std::string* error) {
  const AVCodec* decoder = nullptr;
  const int best = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (best < 0 || decoder == nullptr) {
    *error = best == AVERROR_DECODER_NOT_FOUND ? path_ + " has audio in a codec this build cannot decode"
                                               : "cannot read audio file " + path_ + ": it has no audio track";
    return false;
  }
  stream_ = best;
  demuxer_->Take(stream_);
  codec_ = avcodec_alloc_context3(decoder);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
    *error = "out of memory opening " + path_;
    return false;
  }
  int status = 0;
  if ((status = avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar)) < 0 ||
      (status = avcodec_open2(codec_, decoder, nullptr)) < 0) {
    *error = "cannot decode " + path_ + ": " + AvError(status);
    return false;
  }
  rate_ = codec_->sample_rate;
  channels_ = codec_->ch_layout.nb_channels;
  bits_ = IntegerBits(codec_);
  if (rate_ < 1 || channels_ < 1) {
    *error = path_ + " has no audio channels";
    return false;
  }
  if (av_channel_layout_copy(&out_layout_, &codec_->ch_layout) < 0) {
    *error = "out of memory opening " + path_;
    return false;
  }
  return true;
}

// Seeks to a little before `target`, so that codecs that need earlier
// packets to decode a sample (MP3's bit reservoir, Opus's pre-roll) have them;
// the frames up to the target are decoded and dropped.
//
// Only where a packet's time names its first sample exactly: PCM and the
// codecs whose decoders were seen to resume on the sample, in a container
// whose clock is no coarser than a sample. Elsewhere (AAC's and Opus's
// priming, Matroska's milliseconds) the range is found by decoding from the
// start, as ffmpeg does for a start given after its input.
bool DecodedStream::SeekBefore(int64_t target) {
  if (format_->pb == nullptr || (format_->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) return false;
  const AVStream* stream = format_->streams[stream_];
  const AVCodecID id = stream->codecpar->codec_id;
  const bool exact_codec = (id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT) || id == AV_CODEC_ID_FLAC ||
                           id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_VORBIS;
  const bool fine_clock = static_cast<int64_t>(stream->time_base.num) * rate_ <= stream->time_base.den;
  if (!exact_codec || !fine_clock) return false;
  const int64_t lead = std::max<int64_t>(0, target - rate_ / 2);
  if (lead == 0) return false;
  const int64_t ts = origin_ + av_rescale_q(lead, AVRational{1, rate_}, stream->time_base);
  // A container whose other streams are read too is read in order.
  if (!demuxer_->SeekAlone(stream_, ts, AVSEEK_FLAG_BACKWARD)) return false;
  avcodec_flush_buffers(codec_);
  position_ = -1;
  return true;
}

bool DecodedStream::Convert(std::string* error) {
  const bool changed = frame_->format != in_format_ || frame_->sample_rate != in_rate_ ||
                       av_channel_layout_compare(&frame_->ch_layout, &in_layout_) != 0;
  if (resampler_ == nullptr || changed) {
    swr_free(&resampler_);
    av_channel_layout_uninit(&in_layout_);
    int status = av_channel_layout_copy(&in_layout_, &frame_->ch_layout);
    if (status >= 0) {
      status = swr_alloc_set_opts2(&resampler_, &out_layout_, AV_SAMPLE_FMT_FLT, rate_, &in_layout_,
                                   static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
    }
    if (status >= 0) status = swr_init(resampler_);
    if (status < 0) {
      *error = "cannot convert the audio of " + path_ + ": " + AvError(status);
      return false;
    }
    in_format_ = frame_->format;
    in_rate_ = frame_->sample_rate;
  }
  const int room = swr_get_out_samples(resampler_, frame_->nb_samples);
  if (room < 0) {
    *error = "cannot convert the audio of " + path_ + ": " + AvError(room);
    return false;
  }
  pending_.resize(static_cast<size_t>(room) * channels_);
  uint8_t* out = reinterpret_cast<uint8_t*>(pending_.data());
  const int got =
      swr_convert(resampler_, &out, room, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
  if (got < 0) {
    *error = "cannot convert the audio of " + path_ + ": " + AvError(got);
    return false;
  }
  pending_.resize(static_cast<size_t>(got) * channels_);
  pending_at_ = 0;
  return true;
}

bool DecodedStream::DecodeNext(std::string* error) {
  for (;;) {
    const int status = avcodec_receive_frame(codec_, frame_);
    if (status == 0) {
      const Placed placed = position_ < 0 ? PlaceAfterSeek(error) : Placed::kHere;
      if (placed == Placed::kFailed) return false;
      if (placed == Placed::kRestarted) continue;
      refused_in_a_row_ = 0;
      const bool ok = Convert(error);
      av_frame_unref(frame_);
      return ok;
    }
    if (status == AVERROR_EOF) return false;
    if (status == AVERROR_INVALIDDATA && refused_in_a_row_ < kMaxRefusedInARow) {
      // Damaged data is skipped, as players do; the warning counts it.
      ++damaged_;
      ++refused_in_a_row_;
      continue;
    }
    if (status != AVERROR(EAGAIN)) {
      *error = "cannot decode " + path_ + ": " + AvError(status);
      return false;
    }
    if (draining_ || !SendNextPacket(error)) return false;
  }
}

// The first frame after a seek says where decoding resumed. One without a
// time, or past the target, cannot be placed: decoding starts again from
// the start instead.
DecodedStream::Placed DecodedStream::PlaceAfterSeek(std::string* error) {
  const int64_t ts = frame_->best_effort_timestamp;
  const int64_t at = ts == AV_NOPTS_VALUE
                         ? -1
                         : av_rescale_q(ts - origin_, format_->streams[stream_]->time_base, AVRational{1, rate_});
  if (at >= 0 && at <= first_) {
    position_ = at;
    return Placed::kHere;
  }
  av_frame_unref(frame_);
  if (restarted_ || !demuxer_->SeekAlone(stream_, origin_, AVSEEK_FLAG_BACKWARD)) {
    *error = "cannot find the start of the range in " + path_;
    return Placed::kFailed;
  }
  restarted_ = true;
  avcodec_flush_buffers(codec_);
  position_ = 0;
  return Placed::kRestarted;
}

// Gives the decoder the stream's next packet, or the end of the stream;
// false only on an error.
bool DecodedStream::SendNextPacket(std::string* error) {
  switch (demuxer_->Next(stream_, packet_, false)) {
    case Demuxer::Got::kPacket:
      break;
    case Demuxer::Got::kReadError:
      *error = "cannot read " + path_ + ": " + demuxer_->ReadError();
      return false;
    case Demuxer::Got::kTooFar:
    case Demuxer::Got::kNotNow:
      *error = "cannot read " + path_ + " once for its video and its audio: they lie too far apart in it";
      return false;
    case Demuxer::Got::kEnd:
      draining_ = true;
      avcodec_send_packet(codec_, nullptr);
      return true;
  }
  if (avcodec_send_packet(codec_, packet_) < 0) {
    // A packet the decoder refuses is dropped; it goes on with the next.
    ++damaged_;
    if (++refused_in_a_row_ > kMaxRefusedInARow) {
      av_packet_unref(packet_);
      *error = "cannot decode " + path_ + ": too many damaged packets in a row";
      return false;
    }
  }
  av_packet_unref(packet_);
  return true;
}

void DecodedStream::NoteShortfall() {
  std::vector<std::string> notes;
  if (damaged_ > 0)
    notes.push_back(std::to_string(damaged_) + " damaged packet" + (damaged_ == 1 ? "" : "s") + " skipped");
  // Lossy codecs end a frame's padding away from the stated length; only
  // a real gap counts.
  const int64_t tolerance = rate_ / 20;
  if (announced_total_ >= 0 && position_ >= 0 && position_ + tolerance < std::min(end_, announced_total_)) {
    notes.push_back("the audio ends at " + Seconds(position_, rate_) + " of the " + Seconds(announced_total_, rate_) +
                    " its header announces" + (damaged_ == 0 ? " (a truncated file?)" : ""));
  }
  if (notes.empty()) return;
  shortfall_ = path_ + ": " + notes[0];
  for (size_t i = 1; i < notes.size(); ++i) shortfall_ += "; " + notes[i];
}

int64_t DecodedStream::Read(float* out, int64_t frames, std::string* error) {
  int64_t done = 0;
  while (done < frames && !finished_) {
    const int64_t available = static_cast<int64_t>(pending_.size() / channels_) - static_cast<int64_t>(pending_at_);
    if (available <= 0 && position_ >= end_ && damaged_ == 0) {
      // Nothing past the range is read (a video that goes on after it in
      // the same container is not demuxed for nothing), unless the warning
      // about damaged packets is made at the end of the stream.
      finished_ = true;
      break;
    }
    if (available <= 0) {
      std::string cause;
      if (!DecodeNext(&cause)) {
        if (!cause.empty()) {
          *error = cause;
          return -1;
        }
        finished_ = true;
        NoteShortfall();
      }
      continue;
    }
    if (position_ < first_) {
      const int64_t drop = std::min(available, first_ - position_);
      pending_at_ += static_cast<size_t>(drop);
      position_ += drop;
      continue;
    }
    if (position_ >= end_) {
      finished_ = true;
      break;
    }
    const int64_t take = std::min({available, frames - done, end_ - position_});
    std::memcpy(out + done * channels_, pending_.data() + pending_at_ * channels_,
                static_cast<size_t>(take * channels_) * sizeof(float));
    pending_at_ += static_cast<size_t>(take);
    position_ += take;
    done += take;
  }
  return done;
}

}  // namespace

std::pair<int64_t, int64_t> RangeFrames(const AudioRange& range, int32_t rate, int64_t total) {
  int64_t first = std::llround(std::min(std::max(range.start, 0.0) * rate, 4e18));
  if (total >= 0) first = std::min(first, total);
  int64_t end = total >= 0 ? total : kNoEnd;
  if (range.duration) {
    const double frames = std::max(*range.duration, 0.0) * rate;
    if (frames < static_cast<double>(kNoEnd - first)) end = std::min<int64_t>(end, first + std::llround(frames));
  }
  return {first, end};
}

std::unique_ptr<AudioStream> OpenDecoded(const std::string& path, const AudioRange& range, std::string* error) {
  auto stream = std::make_unique<DecodedStream>();
  if (!stream->Open(path, nullptr, range, error)) return nullptr;
  return stream;
}

std::unique_ptr<AudioStream> OpenDecodedFrom(std::shared_ptr<Demuxer> input, const AudioRange& range,
                                             std::string* error) {
  auto stream = std::make_unique<DecodedStream>();
  if (!stream->Open("", std::move(input), range, error)) return nullptr;
  return stream;
}

}  // namespace vumara::app
