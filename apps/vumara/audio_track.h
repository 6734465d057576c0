// The audio track of a video: the audio stream encoded on a thread of its
// own, a little ahead of the video, and handed to the muxer packet by
// packet as the video's packets pass the same time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/vumara/audio_stream.h"
#include "apps/vumara/codec_tables.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace vumara::app {

class AudioTrack {
 public:
  AudioTrack() = default;
  AudioTrack(const AudioTrack&) = delete;
  AudioTrack& operator=(const AudioTrack&) = delete;
  ~AudioTrack();

  // Sets up the encoder that `choice` names (a codec, not none) for
  // `audio`, read from its current position, and adds its stream to `mux`.
  // False with a one-line cause in *error.
  bool Open(const AudioChoice& choice, std::unique_ptr<AudioStream> audio, AVFormatContext* mux, std::string* error);
  // Starts the encoding thread, once the muxer's header is written.
  void Start();
  // Writes into `mux` every packet up to `time` (in `time_base`; INT64_MAX:
  // all that is left), waiting for the encoder to pass it. `output` names
  // the file for messages.
  bool WriteThrough(int64_t time, AVRational time_base, AVFormatContext* mux, const std::string& output,
                    std::string* error);
  // Stops the thread; a WriteThrough waiting meanwhile returns.
  void Stop();

 private:
  bool OpenEncoder(const AudioChoice& choice, AVFormatContext* mux, std::string* error);
  bool OpenConverter(const AVChannelLayout& source_layout, const char* name, std::string* error);
  void Run();
  void Encode();
  bool EncodeFrame(std::vector<AVPacket*>* out, std::string* error);
  bool Refill(int frame_size, std::string* error);
  bool Drain(std::vector<AVPacket*>* out, std::string* error);

  std::unique_ptr<AudioStream> audio_;
  AVCodecContext* sound_ = nullptr;
  AVStream* stream_ = nullptr;
  SwrContext* resample_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<float> read_buffer_;
  int64_t samples_ = 0;  // sent to the encoder
  bool input_done_ = false;
  bool done_ = false;

  // The audio is encoded ahead of the video by at most a lead, so neither
  // encoder waits for the other and the packets held stay few whatever the
  // length.
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AVPacket*> queue_;  // encoded, waiting for the video to pass them; guarded by mutex_
  int64_t wanted_ = 0;           // the muxer needs packets through this dts (the track's time base)
  bool finished_ = false;        // no more packets will come
  bool stop_ = false;
  std::string failure_;
};

}  // namespace vumara::app
