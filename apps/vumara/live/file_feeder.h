// Reads an audio file into a SampleQueue on a thread of its own, a little
// ahead of what is played, so that decoding never holds up the device or the
// window. A seek reopens the file at the new start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/vumara/audio_stream.h"
#include "apps/vumara/live/sample_queue.h"

namespace vumara::app::live {

// The channels the device plays for a source: mono and stereo as they are,
// more mixed down to mono (the control sees no more than that either).
int32_t PlayedChannels(int32_t source_channels);

class FileFeeder {
 public:
  // Opens the audio over a range; a seek opens it again at the new start.
  using Opener = std::function<std::unique_ptr<AudioStream>(const AudioRange& range, std::string* error)>;

  // Opens `path` (empty: the demo signal) over `range` (--start and
  // --duration); times and seeks count from the range's start. Null with a
  // cause.
  static std::unique_ptr<FileFeeder> Open(const std::string& path, const AudioRange& range, std::string* error);
  // The same over any source of streams.
  static std::unique_ptr<FileFeeder> Open(Opener opener, std::string* error);
  ~FileFeeder();
  FileFeeder(const FileFeeder&) = delete;
  FileFeeder& operator=(const FileFeeder&) = delete;

  int32_t Rate() const { return rate_; }
  int32_t Channels() const { return PlayedChannels(source_channels_); }
  int32_t SourceChannels() const { return source_channels_; }
  // Seconds of audio, or a negative value where the source does not say.
  double Seconds() const { return seconds_; }
  // False for audio read as it comes (standard input, a FIFO), which cannot
  // be opened again at another time.
  bool Seekable() const { return seekable_; }

  // Starts reading into `queue` (made with Rate() and Channels()).
  void Start(SampleQueue& queue);
  // Restarts the queue at `seconds` and reads on from there; at or past the
  // end of the audio (where its length is known) the audio has ended, as if
  // it had been played to there.
  void Seek(double seconds);
  // Ends the reading thread; the queue is not touched again.
  void Stop();

 private:
  FileFeeder() = default;
  void Main();
  // The audio opened again at `to` (null when it has ended, which the
  // queue is told).
  std::unique_ptr<AudioStream> Reopen(double to, uint64_t generation);
  // Reads a piece into the queue; false when the audio has ended.
  bool FeedPiece(AudioStream& stream, uint64_t generation);

  Opener opener_;
  int32_t rate_ = 0;
  int32_t source_channels_ = 0;
  double seconds_ = -1.0;
  int64_t frames_ = -1;  // the announced length, or -1
  bool seekable_ = true;
  SampleQueue* queue_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<AudioStream> stream_;  // the thread's, once started
  bool stop_ = false;
  bool seek_ = false;
  double seek_to_ = 0.0;
  uint64_t seek_generation_ = 0;
  std::thread thread_;
  std::vector<float> piece_;  // the thread's
  std::vector<float> mixed_;
};

}  // namespace vumara::app::live
