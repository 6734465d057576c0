/*
 * Decodes audio on a background thread and pushes it into a SampleQueue in pieces, keeping about
 * half a second waiting there. Open makes the first stream and learns the format from it, Start
 * hands that stream to the thread, and Seek only leaves a request that the thread serves by
 * opening a new stream. The mutex guards the stop and seek requests; it is released while audio is
 * opened or decoded, so Seek and Stop can post their requests meanwhile. Each piece carries the
 * generation of the queue restart it belongs to.
 */
#include "apps/vumara/live/file_feeder.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace vumara::app::live {
namespace {

// How far ahead of the device the queue is kept, in seconds.
constexpr double kAhead = 0.5;
constexpr int64_t kPiece = 2048;

}  // namespace

int32_t PlayedChannels(int32_t source_channels) { return source_channels == 2 ? 2 : 1; }

std::unique_ptr<FileFeeder> FileFeeder::Open(const std::string& path, const AudioRange& range, std::string* error) {
  struct stat st {};
  const bool seekable =
      path.empty() || (path != "-" && path != "pipe:0" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
  std::unique_ptr<FileFeeder> feeder = Open(
      [path, range](const AudioRange& from, std::string* cause) {
        // A seek's time counts within the range.
        AudioRange within{range.start + from.start, range.duration};
        // With a start of 10 and a duration of 30, a seek to 12 opens at 22 and leaves 18 seconds,
        // so the end of the range stays where it was.
        if (range.duration) within.duration = *range.duration - from.start;
        return OpenAudio(path, within, cause);
      },
      error);
  if (feeder) feeder->seekable_ = seekable;
  return feeder;
}

std::unique_ptr<FileFeeder> FileFeeder::Open(Opener opener, std::string* error) {
  std::unique_ptr<AudioStream> stream = opener(AudioRange{}, error);
  if (!stream) return nullptr;
  if (stream->SampleRate() <= 0 || stream->Channels() <= 0) {
    *error = "the audio has no samples to play";
    return nullptr;
  }
  std::unique_ptr<FileFeeder> feeder(new FileFeeder());
  feeder->opener_ = std::move(opener);
  feeder->rate_ = stream->SampleRate();
  feeder->source_channels_ = stream->Channels();
  const int64_t frames = stream->AnnouncedFrames();
  feeder->frames_ = frames;
  feeder->seconds_ = frames < 0 ? -1.0 : static_cast<double>(frames) / feeder->rate_;
  feeder->stream_ = std::move(stream);
  return feeder;
}

FileFeeder::~FileFeeder() { Stop(); }

void FileFeeder::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FileFeeder::Start(SampleQueue& queue) {
  queue_ = &queue;
  seek_generation_ = queue.Restart(0);
  thread_ = std::thread(&FileFeeder::Main, this);
}

void FileFeeder::Seek(double seconds) {
  // Start must have set the queue. The restart comes first because its generation has to travel
  // with the request; 2.5 s at 48000 Hz restarts at frame 120000.
  const uint64_t generation = queue_->Restart(static_cast<int64_t>(seconds * rate_));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seek_ = true;
    seek_to_ = seconds;
    seek_generation_ = generation;
  }
  wake_.notify_all();
}

void FileFeeder::Main() {
  std::unique_ptr<AudioStream> stream = std::move(stream_);
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t generation = seek_generation_;
  bool ended = false;
  while (!stop_) {
    if (seek_) {
      seek_ = false;
      generation = seek_generation_;
      const double to = seek_to_;
      lock.unlock();
      stream = Reopen(to, generation);
      ended = stream == nullptr;
      lock.lock();
      // Goes round again to see a stop or a newer seek that came while the lock was free.
      continue;
    }
    // At 48000 Hz reading rests above 24000 waiting frames. The wait is timed because nothing here
    // signals wake_ when the queue drains, and after the end the thread stays so that a later seek
    // can revive it.
    if (ended || queue_->Waiting() > static_cast<int64_t>(kAhead * rate_)) {
      wake_.wait_for(lock, std::chrono::milliseconds(10));
      continue;
    }
    lock.unlock();
    ended = !FeedPiece(*stream, generation);
    lock.lock();
  }
}

std::unique_ptr<AudioStream> FileFeeder::Reopen(double to, uint64_t generation) {
  if (frames_ >= 0 && std::llround(to * rate_) >= frames_) {
    // Nothing is left to open: the audio has played to its end.
    queue_->EndSource(generation, "");
    return nullptr;
  }
  std::string error;
  std::unique_ptr<AudioStream> stream = opener_(AudioRange{to, std::nullopt}, &error);
  if (!stream) queue_->EndSource(generation, error.empty() ? "the audio could not be reopened" : error);
  return stream;
}

bool FileFeeder::FeedPiece(AudioStream& stream, uint64_t generation) {
  const int32_t channels = source_channels_;
  piece_.resize(static_cast<size_t>(kPiece) * channels);
  std::string error;
  const int64_t got = stream.Read(piece_.data(), kPiece, &error);
  if (got <= 0) {
    queue_->EndSource(generation, got < 0 ? (error.empty() ? "the audio stopped decoding" : error) : "");
    return false;
  }
  if (PlayedChannels(channels) == channels) {
    queue_->Append(generation, piece_.data(), got);
    return true;
  }
  mixed_.resize(static_cast<size_t>(kPiece));
  for (int64_t f = 0; f < got; ++f) {
    // Averaging keeps the mix within the range of its sources: 0.9, 0.3 and 0.0 give 0.4.
    double sum = 0.0;
    for (int32_t c = 0; c < channels; ++c) sum += piece_[f * channels + c];
    mixed_[f] = static_cast<float>(sum / channels);
  }
  queue_->Append(generation, mixed_.data(), got);
  return true;
}

}  // namespace vumara::app::live
