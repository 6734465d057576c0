#include "apps/vumara/video_encoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "apps/vumara/audio_track.h"
#include "apps/vumara/change_and_notify.h"
#include "apps/vumara/codec_tables.h"
#include "apps/vumara/encoder_output.h"
#include "apps/vumara/pixel_size.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vumara::app {

struct VideoEncoder::State {
  VideoJob job;
  std::unique_ptr<OutputFile> output;
  std::unique_ptr<AudioStream> audio;
  // Declared before the muxer, which writes into it, so it outlives it.
  MuxerOutput out;

  AVFormatContext* mux = nullptr;
  bool header_written = false;

  // Video.
  AVCodecContext* video = nullptr;
  AVStream* video_stream = nullptr;
  // The encoder's input frames: one is filled from the window while the
  // encoder takes the other.
  AVFrame* pictures[2] = {};
  SwsContext* convert = nullptr;
  bool raw_in_place = false;     // raw frames written from the window itself
  bool same_pixels = false;      // the encoder takes the frames' own format
  std::vector<uint32_t> padded;  // odd sizes: the frame with a black edge
  int32_t coded_width = 0;
  int32_t coded_height = 0;
  int64_t next_frame = 0;
  AVPacket* packet = nullptr;

  // The audio track; none for a video without sound.
  std::unique_ptr<AudioTrack> sound;

  // The threads and their hand-overs: the frame from the window into an
  // input frame on one (worker), the input frames into the encoder on
  // another (encode_worker), so a frame is converted while the last is
  // encoded. Raw frames go from the window to the file on the first alone.
  std::thread worker;
  std::thread encode_worker;
  std::mutex mutex;
  std::condition_variable changed;
  const vumara::Control* pending = nullptr;  // a frame waiting to be taken
  bool stopping = false;
  std::deque<AVFrame*> free_pictures;   // of `pictures`, to be filled
  std::deque<AVFrame*> ready_pictures;  // filled, in frame order, for the encoder
  bool converting_done = false;         // no more will be filled
  std::string failure;                  // the first error; the encoder stops there

  ~State();
  bool OpenVideo(std::string* error);
  bool OpenVideoEncoder(const VideoChoice& choice, std::string* error);
  bool AddVideoStream(std::string* error);
  bool AllocatePictures(AVPixelFormat pixels, std::string* error);
  bool OpenConverter(AVPixelFormat pixels, std::string* error);
  bool WriteHeader(std::string* error);
  bool OpenAudio(std::string* error);
  bool OpenMuxer(std::string* error);
  void Run();
  void RunEncoder();
  void StopWorkers();
  bool Take(AVFrame* picture, const uint32_t* pixels, PixelSize size, std::string* error);
  bool EncodePicture(AVFrame* frame, std::string* error);
  bool WriteVideoPacket(AVPacket* packet, std::string* error);
  bool WriteAudioThrough(int64_t time, AVRational time_base, std::string* error);
  bool Finish(std::string* error);
  void Fail(const std::string& cause);
  std::string Failure();
};

VideoEncoder::State::~State() {
  // A video packet waiting for audio goes on once no more audio comes.
  if (sound) sound->Stop();
  StopWorkers();
  sound.reset();
  avcodec_free_context(&video);
  for (AVFrame*& picture : pictures) av_frame_free(&picture);
  av_packet_free(&packet);
  sws_freeContext(convert);
  if (mux != nullptr) avformat_free_context(mux);
}

bool VideoEncoder::State::OpenAudio(std::string* error) {
  AudioChoice choice;
  if (!ResolveAudio(job.options, job.container, mux->oformat->audio_codec == AV_CODEC_ID_NONE, &choice, error)) {
    return false;
  }
  if (choice.codec == nullptr || audio == nullptr) {
    audio.reset();  // a shared stream then keeps nothing for it
    return true;
  }
  sound = std::make_unique<AudioTrack>();
  return sound->Open(choice, std::move(audio), mux, error);
}

bool VideoEncoder::State::WriteAudioThrough(int64_t time, AVRational time_base, std::string* error) {
  return !sound || sound->WriteThrough(time, time_base, mux, output->name(), error);
}

void VideoEncoder::State::Fail(const std::string& cause) {
  std::lock_guard<std::mutex> hold(mutex);
  if (failure.empty()) failure = cause;
  changed.notify_all();
}

std::string VideoEncoder::State::Failure() {
  std::lock_guard<std::mutex> hold(mutex);
  return failure;
}

bool VideoEncoder::State::OpenVideo(std::string* error) {
  VideoChoice choice;
  if (!ResolveVideo(job.options, job.container, &choice, error)) return false;
  // Chroma shared by pixel pairs needs even sides: an odd edge gets one row
  // or column of black rather than a refusal.
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(choice.pixels);
  const int32_t wmask = (1 << desc->log2_chroma_w) - 1;
  const int32_t hmask = (1 << desc->log2_chroma_h) - 1;
  coded_width = (job.width + wmask) & ~wmask;
  coded_height = (job.height + hmask) & ~hmask;
  if (!OpenVideoEncoder(choice, error) || !AddVideoStream(error)) return false;

  const bool padding = coded_width != job.width || coded_height != job.height;
  raw_in_place = choice.codec->id == AV_CODEC_ID_RAWVIDEO && choice.pixels == kFramePixels && !padding;
  same_pixels = choice.pixels == kFramePixels;
  if (padding) padded.assign(static_cast<size_t>(coded_width) * coded_height, 0x000000);
  packet = av_packet_alloc();
  if (packet == nullptr) {
    *error = "out of memory";
    return false;
  }
  return (raw_in_place || AllocatePictures(choice.pixels, error)) && (same_pixels || OpenConverter(choice.pixels, error));
}

bool VideoEncoder::State::OpenVideoEncoder(const VideoChoice& choice, std::string* error) {
  video = avcodec_alloc_context3(choice.codec);
  if (video == nullptr) {
    *error = "out of memory";
    return false;
  }
  video->width = coded_width;
  video->height = coded_height;
  video->pix_fmt = choice.pixels;
  video->time_base = AVRational{job.fps.den, job.fps.num};
  video->framerate = AVRational{job.fps.num, job.fps.den};
  video->sample_aspect_ratio = AVRational{1, 1};
  video->thread_count = 0;
  if (mux->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* settings = nullptr;
  if (choice.row->crf) {
    video->bit_rate = 0;  // quality alone decides, for the codecs that also take a rate
    av_dict_set_int(&settings, "crf", job.options.crf.value_or(kDefaultCrf), 0);
  }
  if (!choice.preset.empty()) av_dict_set(&settings, "preset", choice.preset.c_str(), 0);
  if (std::strcmp(choice.codec->name, "libx265") == 0) av_dict_set(&settings, "x265-params", "log-level=error", 0);
  if (std::strcmp(choice.codec->name, "libvpx-vp9") == 0) av_dict_set(&settings, "row-mt", "1", 0);
  const int rc = avcodec_open2(video, choice.codec, &settings);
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

bool VideoEncoder::State::AddVideoStream(std::string* error) {
  video_stream = avformat_new_stream(mux, nullptr);
  if (video_stream == nullptr || avcodec_parameters_from_context(video_stream->codecpar, video) < 0) {
    *error = "out of memory";
    return false;
  }
  video_stream->time_base = video->time_base;
  video_stream->avg_frame_rate = video->framerate;
  video_stream->sample_aspect_ratio = video->sample_aspect_ratio;
  return true;
}

bool VideoEncoder::State::AllocatePictures(AVPixelFormat pixels, std::string* error) {
  for (AVFrame*& picture : pictures) {
    picture = av_frame_alloc();
    if (picture == nullptr) {
      *error = "out of memory";
      return false;
    }
    picture->format = pixels;
    picture->width = coded_width;
    picture->height = coded_height;
    if (av_frame_get_buffer(picture, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    free_pictures.push_back(picture);
  }
  return true;
}

bool VideoEncoder::State::OpenConverter(AVPixelFormat pixels, std::string* error) {
  convert = sws_alloc_context();
  if (convert == nullptr) {
    *error = "out of memory";
    return false;
  }
  av_opt_set_int(convert, "srcw", coded_width, 0);
  av_opt_set_int(convert, "srch", coded_height, 0);
  av_opt_set_int(convert, "src_format", kFramePixels, 0);
  av_opt_set_int(convert, "dstw", coded_width, 0);
  av_opt_set_int(convert, "dsth", coded_height, 0);
  av_opt_set_int(convert, "dst_format", pixels, 0);
  av_opt_set_int(convert, "sws_flags", SWS_BICUBIC, 0);
  av_opt_set_int(convert, "threads", 0, 0);
  if (sws_init_context(convert, nullptr, nullptr) < 0) {
    *error = std::string("cannot convert frames to ") + av_get_pix_fmt_name(pixels);
    return false;
  }
  return true;
}

bool VideoEncoder::State::OpenMuxer(std::string* error) {
  const AVOutputFormat* format = av_guess_format(job.container.c_str(), nullptr, nullptr);
  if (format == nullptr) {
    *error = "cannot write a \"" + job.container + "\" container";
    return false;
  }
  if (avformat_alloc_output_context2(&mux, format, nullptr, nullptr) < 0 || mux == nullptr) {
    *error = "out of memory";
    return false;
  }
  return true;
}

bool VideoEncoder::State::WriteHeader(std::string* error) {
  // Raw frames go from the window to the file in one write each.
  if (!AttachOutput(mux, &out, raw_in_place)) {
    *error = "out of memory";
    return false;
  }
  AVDictionary* settings = nullptr;
  if (TakesMovflags(job.container)) {
    // A file gets its index in front for players that stream it; a pipe or a
    // device cannot be gone back over, so it gets a fragmented file.
    av_dict_set(&settings, "movflags", out.seekable ? "+faststart" : "+frag_keyframe+empty_moov+default_base_moof",
                0);
  }
  const int rc = avformat_write_header(mux, &settings);
  av_dict_free(&settings);
  if (rc < 0) {
    *error = "cannot write \"" + output->name() + "\": " + AvError(rc);
    return false;
  }
  header_written = true;
  return true;
}

std::unique_ptr<VideoEncoder> VideoEncoder::Start(const VideoJob& job, std::unique_ptr<OutputFile> output,
                                                  std::unique_ptr<AudioStream> audio, std::string* error) {
  if (!CheckEncoderOptions(job.options, job.container, error)) return nullptr;
  CaptureLibraryLog();
  // SVT-AV1 writes its own notes to standard error unless told otherwise.
  setenv("SVT_LOG", "1", 0);
  std::unique_ptr<VideoEncoder> encoder(new VideoEncoder());
  encoder->state_ = std::make_unique<State>();
  State& s = *encoder->state_;
  s.job = job;
  s.output = std::move(output);
  s.audio = std::move(audio);
  s.out.fd = s.output->fd();
  s.out.seekable = s.output->Seekable();
  if (!s.OpenMuxer(error) || !s.OpenVideo(error) || !s.OpenAudio(error) || !s.WriteHeader(error)) return nullptr;
  s.worker = std::thread([&s] { s.Run(); });
  if (!s.raw_in_place) s.encode_worker = std::thread([&s] { s.RunEncoder(); });
  if (s.sound) s.sound->Start();
  return encoder;
}

VideoEncoder::~VideoEncoder() { Abandon(); }

bool VideoEncoder::Write(const vumara::Control& control, std::string* error) {
  State& s = *state_;
  std::unique_lock<std::mutex> hold(s.mutex);
  if (s.failure.empty()) {
    s.pending = &control;
    s.changed.notify_all();
    // Until the encoder holds the frame: from then on a paint into the
    // window waits for it to finish reading.
    s.changed.wait(hold, [&] { return s.pending == nullptr || !s.failure.empty(); });
  }
  if (!s.failure.empty()) {
    *error = s.failure;
    return false;
  }
  return true;
}

void VideoEncoder::State::Run() {
  for (;;) {
    const vumara::Control* control = nullptr;
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return pending != nullptr || stopping; });
      if (pending == nullptr) return;
      control = pending;
    }
    // An input frame to fill, once the encoder has given one back.
    AVFrame* picture = nullptr;
    if (!raw_in_place) {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return !free_pictures.empty() || !failure.empty(); });
      if (!failure.empty()) return;
      picture = free_pictures.front();
      free_pictures.pop_front();
    }
    std::string error;
    bool ok = false;
    const vumara::Status lent =
        control->LendPixels([&](std::span<const uint32_t> pixels, int32_t width, int32_t height) {
          ChangeAndNotify(mutex, changed, [this] { pending = nullptr; });
          ok = Take(picture, pixels.data(), PixelSize{width, height}, &error);
        });
    if (!lent) {
      std::lock_guard<std::mutex> hold(mutex);
      pending = nullptr;
      error = "the control's window has no pixels";
    }
    if (!ok) {
      Fail(error);
      return;
    }
    if (picture != nullptr) ChangeAndNotify(mutex, changed, [&] { ready_pictures.push_back(picture); });
  }
}

void VideoEncoder::State::RunEncoder() {
  for (;;) {
    AVFrame* picture = nullptr;
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return !ready_pictures.empty() || converting_done || !failure.empty(); });
      if (!failure.empty() || ready_pictures.empty()) return;
      picture = ready_pictures.front();
      ready_pictures.pop_front();
    }
    std::string error;
    if (!EncodePicture(picture, &error)) {
      Fail(error);
      return;
    }
    ChangeAndNotify(mutex, changed, [&] { free_pictures.push_back(picture); });
  }
}

// Both threads end once every frame handed over has been encoded (or the
// first failure).
void VideoEncoder::State::StopWorkers() {
  ChangeAndNotify(mutex, changed, [this] { stopping = true; });
  if (worker.joinable()) worker.join();
  ChangeAndNotify(mutex, changed, [this] { converting_done = true; });
  if (encode_worker.joinable()) encode_worker.join();
}

// With the window's pixels held: they go into the encoder's input frame (or
// out to the file, for raw frames), after which the window is free again.
bool VideoEncoder::State::Take(AVFrame* picture, const uint32_t* pixels, PixelSize size, std::string* error) {
  if (size.cx != job.width || size.cy != job.height) {
    *error = "the control's window changed its size while rendering";
    return false;
  }
  const int64_t frame = next_frame++;
  if (raw_in_place) {
    av_packet_unref(packet);
    packet->data = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels));
    packet->size = static_cast<int>(static_cast<size_t>(size.cx) * size.cy * 4);
    packet->pts = frame;
    packet->dts = frame;
    packet->duration = 1;
    packet->flags |= AV_PKT_FLAG_KEY;
    const bool written = WriteVideoPacket(packet, error);
    packet->data = nullptr;
    packet->size = 0;
    return written;
  }
  const uint32_t* source = pixels;
  if (!padded.empty()) {
    for (int32_t y = 0; y < job.height; ++y) {
      std::memcpy(padded.data() + static_cast<size_t>(y) * coded_width, pixels + static_cast<size_t>(y) * job.width,
                  static_cast<size_t>(job.width) * 4);
    }
    source = padded.data();
  }
  // The encoder may still hold this frame's memory; then this one gets new
  // memory (nothing of the old is read: every pixel is written).
  if (!av_frame_is_writable(picture)) {
    av_frame_unref(picture);
    picture->format = video->pix_fmt;
    picture->width = coded_width;
    picture->height = coded_height;
    const int rc = av_frame_get_buffer(picture, 0);
    if (rc < 0) {
      *error = "cannot encode a frame: " + AvError(rc);
      return false;
    }
  }
  picture->pts = frame;
  if (same_pixels) {
    av_image_copy_plane(picture->data[0], picture->linesize[0], reinterpret_cast<const uint8_t*>(source),
                        coded_width * 4, coded_width * 4, coded_height);
    return true;
  }
  AVFrame* input = av_frame_alloc();
  if (input == nullptr) {
    *error = "out of memory";
    return false;
  }
  input->format = kFramePixels;
  input->width = coded_width;
  input->height = coded_height;
  input->data[0] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(source));
  input->linesize[0] = coded_width * 4;
  const int rc = sws_scale_frame(convert, picture, input);
  av_frame_free(&input);
  if (rc < 0) {
    *error = "cannot convert a frame: " + AvError(rc);
    return false;
  }
  return true;
}

bool VideoEncoder::State::EncodePicture(AVFrame* frame, std::string* error) {
  int rc = avcodec_send_frame(video, frame);
  if (rc < 0) {
    *error = "cannot encode a frame: " + AvError(rc);
    return false;
  }
  for (;;) {
    rc = avcodec_receive_packet(video, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      *error = "cannot encode a frame: " + AvError(rc);
      return false;
    }
    const bool written = WriteVideoPacket(packet, error);
    av_packet_unref(packet);
    if (!written) return false;
  }
}

bool VideoEncoder::State::WriteVideoPacket(AVPacket* p, std::string* error) {
  // The audio up to this packet's decoding time goes first, so every packet
  // is written in time order and the two tracks lie side by side.
  const int64_t dts = p->dts == AV_NOPTS_VALUE ? p->pts : p->dts;
  if (!WriteAudioThrough(dts, video->time_base, error)) return false;
  p->stream_index = video_stream->index;
  av_packet_rescale_ts(p, video->time_base, video_stream->time_base);
  const int rc = av_write_frame(mux, p);
  if (rc < 0) {
    *error = "cannot write \"" + output->name() + "\": " + AvError(rc);
    return false;
  }
  return true;
}

bool VideoEncoder::State::Finish(std::string* error) {
  StopWorkers();
  if (!failure.empty()) {
    *error = failure;
    return false;
  }
  if (!raw_in_place && !EncodePicture(nullptr, error)) return false;
  if (!WriteAudioThrough(std::numeric_limits<int64_t>::max(), AVRational{1, 1}, error)) return false;
  int rc = av_write_trailer(mux);
  if (rc >= 0) {
    avio_flush(out.io);
    rc = out.io->error;
  }
  if (rc < 0) {
    *error = "cannot write \"" + output->name() + "\": " + AvError(rc);
    return false;
  }
  return output->Commit(error);
}

bool VideoEncoder::Finish(std::string* error) {
  if (!state_) {
    *error = "the video was abandoned";
    return false;
  }
  const bool ok = state_->Finish(error);
  if (!ok) Abandon();
  return ok;
}

void VideoEncoder::Abandon() {
  if (!state_) return;
  std::unique_ptr<OutputFile> output = std::move(state_->output);
  state_.reset();
  if (output) output->Abandon();
}

}  // namespace vumara::app
