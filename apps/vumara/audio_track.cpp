#include "apps/vumara/audio_track.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "apps/vumara/change_and_notify.h"

namespace vumara::app {
namespace {

constexpr int kLeadSeconds = 2;
// A reader of a shared stream that falls this far behind the frames encodes
// ahead of the video (the frames are drawn faster than the audio is
// encoded, or the video encoder holds many frames at a low frame rate), so
// the samples kept for it stay few; its packets take less room.
constexpr int kHeldSeconds = 5;

// The source's rate where the codec takes it, else the nearest it takes
// above it (or its highest).
int ChooseRate(const AVCodec* codec, int rate) {
  if (codec->supported_samplerates == nullptr) return rate;
  int best = 0;
  for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
    if (*r == rate) return rate;
    if ((*r > rate && (best < rate || *r < best)) || (best<rate&& * r> best)) best = *r;
  }
  return best;
}

// Float, planar or packed, where the codec takes it; else 32-bit integers
// for a source of more than 16 bits where the codec takes them, so that a
// lossless codec keeps what the source holds; else the codec's first format.
AVSampleFormat ChooseFormat(const AVCodec* codec, int32_t source_bits) {
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
  AVSampleFormat format = codec->sample_fmts[0];
  bool floats = false;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
      format = *f;
      floats = true;
    } else if (!floats && source_bits > 16 && (*f == AV_SAMPLE_FMT_S32 || *f == AV_SAMPLE_FMT_S32P)) {
      format = *f;
    }
  }
  return format;
}

// The bits of a 32-bit integer track: the source's, to the 24 a float
// sample carries exactly.
int32_t RawBits(AVSampleFormat format, int32_t source_bits) {
  if (av_get_packed_sample_fmt(format) != AV_SAMPLE_FMT_S32) return 0;
  return std::min(source_bits, 24);
}

// The source's layout where the codec has it; else stereo.
void ChooseLayout(const AVCodec* codec, const AVChannelLayout& source, AVChannelLayout* layout) {
  bool found = codec->ch_layouts == nullptr;
  for (const AVChannelLayout* l = codec->ch_layouts; !found && l->nb_channels != 0; ++l) {
    found = av_channel_layout_compare(l, &source) == 0;
  }
  if (found) {
    av_channel_layout_copy(layout, &source);
  } else {
    av_channel_layout_default(layout, 2);
  }
}

}  // namespace

AudioTrack::~AudioTrack() {
  Stop();
  audio_.reset();  // before what its wake-up call touches goes
  avcodec_free_context(&sound_);
  av_frame_free(&frame_);
  for (AVPacket* p : queue_) av_packet_free(&p);
  swr_free(&resample_);
  if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
}

bool AudioTrack::Open(const AudioChoice& choice, std::unique_ptr<AudioStream> audio, AVFormatContext* mux,
                      std::string* error) {
  audio_ = std::move(audio);
  AVChannelLayout source_layout;
  av_channel_layout_default(&source_layout, audio_->Channels());
  sound_ = avcodec_alloc_context3(choice.codec);
  if (sound_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  sound_->sample_rate = ChooseRate(choice.codec, audio_->SampleRate());
  sound_->sample_fmt = ChooseFormat(choice.codec, audio_->SourceBits());
  sound_->bits_per_raw_sample = RawBits(sound_->sample_fmt, audio_->SourceBits());
  ChooseLayout(choice.codec, source_layout, &sound_->ch_layout);
  const bool ok = OpenEncoder(choice, mux, error) && OpenConverter(source_layout, choice.row->name, error);
  av_channel_layout_uninit(&source_layout);
  return ok;
}

bool AudioTrack::OpenEncoder(const AudioChoice& choice, AVFormatContext* mux, std::string* error) {
  if (choice.row->bitrate) sound_->bit_rate = choice.bitrate;
  sound_->time_base = AVRational{1, sound_->sample_rate};
  if (mux->oformat->flags & AVFMT_GLOBALHEADER) sound_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int rc = avcodec_open2(sound_, choice.codec, nullptr);
  if (rc < 0) {
    *error = std::string("cannot start the ") + choice.row->name + " audio encoder: " + AvError(rc);
    return false;
  }
  stream_ = avformat_new_stream(mux, nullptr);
  if (stream_ == nullptr || avcodec_parameters_from_context(stream_->codecpar, sound_) < 0) {
    *error = "out of memory";
    return false;
  }
  stream_->time_base = sound_->time_base;
  return true;
}

bool AudioTrack::OpenConverter(const AVChannelLayout& source_layout, const char* name, std::string* error) {
  // The libraries' declaration takes the source layout without const; it
  // does not change it.
  const int rc = swr_alloc_set_opts2(&resample_, &sound_->ch_layout, sound_->sample_fmt, sound_->sample_rate,
                                     const_cast<AVChannelLayout*>(&source_layout), AV_SAMPLE_FMT_FLT,
                                     audio_->SampleRate(), 0, nullptr);
  if (rc < 0 || swr_init(resample_) < 0) {
    *error = std::string("cannot convert the audio for the ") + name + " encoder";
    return false;
  }
  fifo_ = av_audio_fifo_alloc(sound_->sample_fmt, sound_->ch_layout.nb_channels, 1 << 14);
  frame_ = av_frame_alloc();
  if (fifo_ == nullptr || frame_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  return true;
}

void AudioTrack::Start() {
  audio_->WakeWhenHeld(static_cast<int64_t>(audio_->SampleRate()) * kHeldSeconds,
                       [this] { ChangeAndNotify(mutex_, changed_, [] {}); });
  worker_ = std::thread([this] { Run(); });
}

bool AudioTrack::WriteThrough(int64_t time, AVRational time_base, AVFormatContext* mux, const std::string& output,
                              std::string* error) {
  const int64_t wanted = time == std::numeric_limits<int64_t>::max()
                             ? time
                             : av_rescale_q_rnd(time, time_base, sound_->time_base, AV_ROUND_UP);
  std::vector<AVPacket*> ready;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    wanted_ = std::max(wanted_, wanted);
    changed_.notify_all();
    // Until a packet lies past `time` (or the audio has ended), so the
    // packets up to it are all known.
    changed_.wait(hold,
                  [&] { return finished_ || !failure_.empty() || (!queue_.empty() && queue_.back()->dts > wanted); });
    if (!failure_.empty()) {
      *error = failure_;
      return false;
    }
    while (!queue_.empty() && queue_.front()->dts <= wanted) {
      ready.push_back(queue_.front());
      queue_.pop_front();
    }
  }
  changed_.notify_all();
  bool ok = true;
  for (AVPacket*& p : ready) {
    if (ok) {
      p->stream_index = stream_->index;
      av_packet_rescale_ts(p, sound_->time_base, stream_->time_base);
      const int rc = av_write_frame(mux, p);
      if (rc < 0) {
        *error = "cannot write \"" + output + "\": " + AvError(rc);
        ok = false;
      }
    }
    av_packet_free(&p);
  }
  return ok;
}

void AudioTrack::Run() {
  Encode();
  // No more reads: a shared stream stops waiting for this reader.
  audio_->WakeWhenHeld(0, nullptr);
}

void AudioTrack::Encode() {
  const int64_t lead = static_cast<int64_t>(sound_->sample_rate) * kLeadSeconds;
  const int64_t most_held = static_cast<int64_t>(audio_->SampleRate()) * kHeldSeconds;
  std::vector<AVPacket*> out;
  while (!done_) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      changed_.wait(hold, [&] {
        return stop_ || queue_.empty() || queue_.back()->dts <= wanted_ || queue_.back()->dts - wanted_ < lead ||
               audio_->HeldFrames() > most_held;
      });
      if (stop_) return;
    }
    std::string error;
    const bool ok = EncodeFrame(&out, &error);
    ChangeAndNotify(mutex_, changed_, [&] {
      queue_.insert(queue_.end(), out.begin(), out.end());
      out.clear();
      if (!ok) failure_ = error;
      if (!ok || done_) finished_ = true;
    });
    if (!ok) return;
  }
}

void AudioTrack::Stop() {
  ChangeAndNotify(mutex_, changed_, [this] { stop_ = true; });
  if (worker_.joinable()) worker_.join();
  // No more audio comes: a video packet waiting for it goes on (to an output
  // being abandoned) rather than waiting for ever.
  ChangeAndNotify(mutex_, changed_, [this] { finished_ = true; });
}

// Reads until the fifo holds one encoder frame, or all that is left. Each
// read takes about what one frame needs at the source's rate, so a source
// far slower than the codec's rate is not converted in one huge piece.
bool AudioTrack::Refill(int frame_size, std::string* error) {
  const int64_t chunk =
      std::clamp<int64_t>(av_rescale_rnd(frame_size, audio_->SampleRate(), sound_->sample_rate, AV_ROUND_UP), 1, 4096);
  const int32_t channels = audio_->Channels();
  read_buffer_.resize(static_cast<size_t>(chunk * channels));
  while (!input_done_ && av_audio_fifo_size(fifo_) < frame_size) {
    const int64_t got = audio_->Read(read_buffer_.data(), chunk, error);
    if (got < 0) return false;
    // The samples the frames see: NaN as silence, the rest clipped at full
    // scale (an encoder refuses what is not finite).
    for (float& v : std::span<float>(read_buffer_.data(), static_cast<size_t>(got * channels))) {
      v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }
    const int room = swr_get_out_samples(resample_, static_cast<int>(got));
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, sound_->ch_layout.nb_channels, std::max(room, 1),
                                           sound_->sample_fmt, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(read_buffer_.data())};
    const int converted = swr_convert(resample_, planes, room, got > 0 ? in : nullptr, static_cast<int>(got));
    if (converted > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), converted);
    av_freep(&planes[0]);
    av_freep(&planes);
    if (converted < 0) {
      *error = "cannot convert the audio";
      return false;
    }
    if (got == 0 && converted <= 0) input_done_ = true;
  }
  return true;
}

bool AudioTrack::EncodeFrame(std::vector<AVPacket*>* out, std::string* error) {
  const int frame_size = sound_->frame_size > 0 ? sound_->frame_size : 1024;
  if (!Refill(frame_size, error)) return false;
  const int take = std::min(av_audio_fifo_size(fifo_), frame_size);
  int rc = 0;
  if (take > 0) {
    av_frame_unref(frame_);
    frame_->nb_samples = take;
    frame_->format = sound_->sample_fmt;
    frame_->sample_rate = sound_->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &sound_->ch_layout);
    if (av_frame_get_buffer(frame_, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), take);
    frame_->pts = samples_;
    samples_ += take;
    rc = avcodec_send_frame(sound_, frame_);
  } else {
    rc = avcodec_send_frame(sound_, nullptr);  // the end: what the encoder holds comes out
    done_ = true;
  }
  if (rc < 0) {
    *error = "cannot encode the audio: " + AvError(rc);
    return false;
  }
  return Drain(out, error);
}

// The packets the encoder has ready.
bool AudioTrack::Drain(std::vector<AVPacket*>* out, std::string* error) {
  for (;;) {
    AVPacket* p = av_packet_alloc();
    if (p == nullptr) {
      *error = "out of memory";
      return false;
    }
    const int rc = avcodec_receive_packet(sound_, p);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
      av_packet_free(&p);
      return true;
    }
    if (rc < 0) {
      av_packet_free(&p);
      *error = "cannot encode the audio: " + AvError(rc);
      return false;
    }
    if (p->dts == AV_NOPTS_VALUE) p->dts = p->pts;
    out->push_back(p);
  }
}

}  // namespace vumara::app
