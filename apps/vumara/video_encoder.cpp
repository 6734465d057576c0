#include "apps/vumara/video_encoder.h"

#include <condition_variable>
#include <cstdlib>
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
#include "apps/vumara/video_track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

  // The video track: the encoder and its input frames.
  VideoTrack video;
  int64_t next_frame = 0;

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
  const FrameSource* pending = nullptr;  // a frame waiting to be taken
  bool stopping = false;
  std::deque<AVFrame*> free_pictures;   // of the video track's, to be filled
  std::deque<AVFrame*> ready_pictures;  // filled, in frame order, for the encoder
  bool converting_done = false;         // no more will be filled
  std::string failure;                  // the first error; the encoder stops there

  ~State();
  bool OpenVideo(std::string* error);
  bool WriteHeader(std::string* error);
  bool OpenAudio(std::string* error);
  bool OpenMuxer(std::string* error);
  void Run();
  void RunEncoder();
  void StopWorkers();
  bool Take(AVFrame* picture, const uint32_t* pixels, PixelSize size, std::string* error);
  bool WriteVideoPacket(AVPacket* packet, std::string* error);
  VideoTrack::PacketWriter WritePacket();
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

bool VideoEncoder::State::OpenVideo(std::string* error) {
  VideoChoice choice;
  if (!ResolveVideo(job.options, job.container, &choice, error)) return false;
  const VideoFormat format{job.width,       job.height, job.fps, job.options.crf.value_or(kDefaultCrf),
                           job.transparent, job.colours};
  if (!video.Open(choice, format, mux, error)) return false;
  free_pictures.assign(video.Pictures().begin(), video.Pictures().end());
  return true;
}

// With the window's pixels held: they go into the encoder's input frame (or
// out to the file, for raw frames), after which the window is free again.
bool VideoEncoder::State::Take(AVFrame* picture, const uint32_t* pixels, PixelSize size, std::string* error) {
  if (size.cx != job.width || size.cy != job.height) {
    *error = "the control's window changed its size while rendering";
    return false;
  }
  const int64_t frame = next_frame++;
  if (video.RawInPlace()) return video.WriteRaw(pixels, frame, WritePacket(), error);
  return video.Fill(picture, pixels, frame, error);
}

VideoTrack::PacketWriter VideoEncoder::State::WritePacket() {
  return [this](AVPacket* p, std::string* error) { return WriteVideoPacket(p, error); };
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
  if (!AttachOutput(mux, &out, video.RawInPlace())) {
    *error = "out of memory";
    return false;
  }
  AVDictionary* settings = nullptr;
  if (TakesMovflags(job.container)) {
    // A file gets its index in front for players that stream it; a pipe or a
    // device cannot be gone back over, so it gets a fragmented file.
    av_dict_set(&settings, "movflags", out.seekable ? "+faststart" : "+frag_keyframe+empty_moov+default_base_moof", 0);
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
  if (!s.video.RawInPlace()) s.encode_worker = std::thread([&s] { s.RunEncoder(); });
  if (s.sound) s.sound->Start();
  return encoder;
}

VideoEncoder::~VideoEncoder() { Abandon(); }

bool VideoEncoder::Write(const FrameSource& frame, std::string* error) {
  State& s = *state_;
  std::unique_lock<std::mutex> hold(s.mutex);
  if (s.failure.empty()) {
    s.pending = &frame;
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
    const FrameSource* frame = nullptr;
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return pending != nullptr || stopping; });
      if (pending == nullptr) return;
      frame = pending;
    }
    // An input frame to fill, once the encoder has given one back.
    AVFrame* picture = nullptr;
    if (!video.RawInPlace()) {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return !free_pictures.empty() || !failure.empty(); });
      if (!failure.empty()) return;
      picture = free_pictures.front();
      free_pictures.pop_front();
    }
    std::string error;
    bool ok = false;
    const vumara::Status lent = frame->LendPixels([&](std::span<const uint32_t> pixels, int32_t width, int32_t height) {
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
    if (!video.Encode(picture, WritePacket(), &error)) {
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
bool VideoEncoder::State::WriteVideoPacket(AVPacket* p, std::string* error) {
  // The audio up to this packet's decoding time goes first, so every packet
  // is written in time order and the two tracks lie side by side.
  const int64_t dts = p->dts == AV_NOPTS_VALUE ? p->pts : p->dts;
  if (!WriteAudioThrough(dts, video.TimeBase(), error)) return false;
  p->stream_index = video.Stream()->index;
  av_packet_rescale_ts(p, video.TimeBase(), video.Stream()->time_base);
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
  if (!video.RawInPlace() && !video.Encode(nullptr, WritePacket(), error)) return false;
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
  // The workers may still write the frames handed over, which names the
  // output: they end before it is taken.
  if (state_->sound) state_->sound->Stop();
  state_->StopWorkers();
  std::unique_ptr<OutputFile> output = std::move(state_->output);
  state_.reset();
  if (output) output->Abandon();
}

}  // namespace vumara::app
