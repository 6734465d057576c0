/*
 * Feeds audio as float frames, from memory or from a decoder, and turns such floats into 16-bit
 * samples. An empty path leads to the demo clip in a ClipStream, any other path to OpenDecoded.
 * PickChannels can then wrap the stream in a ChannelStream, which owns it and pulls whole frames
 * through it. ToControlSamples needs room in its output for as many values a frame as
 * ControlChannels gives.
 */
#include "apps/vumara/audio_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "apps/vumara/audio_source.h"
#include "apps/vumara/decoded_stream.h"

namespace vumara::app {
namespace {

// A stream over a clip that is already in memory (the demo).
class ClipStream final : public AudioStream {
 public:
  ClipStream(AudioClip clip, int64_t first, int64_t end) : clip_(std::move(clip)), next_(first), end_(end) {}

  int32_t SampleRate() const override { return clip_.sampleRate; }
  int32_t Channels() const override { return clip_.channels; }
  int64_t AnnouncedFrames() const override { return end_ - next_; }

  int64_t Read(float* out, int64_t frames, std::string*) override {
    // Capped at what is left: with 1000 frames to go, a request for 4096 gives 1000 and the next
    // one 0, the end. A negative request counts as 0, which also keeps clamp's upper bound from
    // falling below its lower one.
    const int64_t count = std::clamp<int64_t>(end_ - next_, 0, std::max<int64_t>(frames, 0));
    const int16_t* from = clip_.samples.data() + next_ * clip_.channels;
    for (int64_t i = 0; i < count * clip_.channels; ++i) out[i] = static_cast<float>(from[i]) / 32768.0f;
    next_ += count;
    return count;
  }

 private:
  AudioClip clip_;
  int64_t next_;
  int64_t end_;
};

// One channel of a stream, as a mono stream.
class ChannelStream final : public AudioStream {
 public:
  ChannelStream(std::unique_ptr<AudioStream> source, int32_t channel) : source_(std::move(source)), channel_(channel) {}

  int32_t SampleRate() const override { return source_->SampleRate(); }
  int32_t Channels() const override { return 1; }
  int64_t AnnouncedFrames() const override { return source_->AnnouncedFrames(); }
  int32_t SourceBits() const override { return source_->SourceBits(); }
  std::string ShortfallWarning() const override { return source_->ShortfallWarning(); }
  int64_t HeldFrames() const override { return source_->HeldFrames(); }
  void WakeWhenHeld(int64_t frames, std::function<void()> wake) override {
    source_->WakeWhenHeld(frames, std::move(wake));
  }

  int64_t Read(float* out, int64_t frames, std::string* error) override {
    const int32_t channels = source_->Channels();
    frames_.resize(static_cast<size_t>(std::max<int64_t>(frames, 0)) * static_cast<size_t>(channels));
    const int64_t got = source_->Read(frames_.data(), frames, error);
    // After an error got is -1, so nothing is copied and the -1 goes on to the caller. Channel 1
    // of a stereo source takes frame 3 from index 3 * 2 + 1 = 7.
    for (int64_t f = 0; f < got; ++f) out[f] = frames_[static_cast<size_t>(f * channels + channel_)];
    return got;
  }

 private:
  std::unique_ptr<AudioStream> source_;
  int32_t channel_;
  std::vector<float> frames_;
};

}  // namespace

std::unique_ptr<AudioStream> PickChannels(std::unique_ptr<AudioStream> source, const std::string& channels) {
  if (channels != "left" && channels != "right") return source;
  // Worked out before the move below, which leaves source null.
  const int32_t channel = PickedChannel(channels, source->Channels());
  return std::make_unique<ChannelStream>(std::move(source), channel);
}

int32_t PickedChannel(const std::string& channels, int32_t source_channels) {
  // A mono source gives min(1, 0) = 0, so "right" never points past its one channel.
  return channels == "right" ? std::min(1, source_channels - 1) : 0;
}

std::string UnnamedInput() {
  struct stat st {};
  if (isatty(STDIN_FILENO) || fstat(STDIN_FILENO, &st) != 0) return "";
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode) ? "-" : "";
}

std::unique_ptr<AudioStream> OpenAudio(const std::string& path, const AudioRange& range, std::string* error) {
  if (path.empty()) {
    AudioClip clip = DemoClip();
    const auto [first, end] = RangeFrames(range, clip.sampleRate, clip.frames());
    return std::make_unique<ClipStream>(std::move(clip), first, end);
  }
  return OpenDecoded(path, range, error);
}

std::unique_ptr<AudioStream> ClipAudio(AudioClip clip) {
  const int64_t frames = clip.frames();
  return std::make_unique<ClipStream>(std::move(clip), 0, frames);
}

int32_t ControlChannels(int32_t source_channels) { return source_channels == 2 ? 2 : 1; }

void ToControlSamples(const float* in, int64_t frames, int32_t source_channels, int16_t* out) {
  const auto to16 = [](double v) {
    if (std::isnan(v)) return int16_t{0};  // a float file can hold anything
    // Clamped before the cast, since converting an out-of-range double to int16_t is undefined:
    // 1.0 scales to 32768 and is stored as 32767.
    return static_cast<int16_t>(std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0));
  };
  if (source_channels <= 2) {
    for (int64_t i = 0; i < frames * source_channels; ++i) out[i] = to16(in[i]);
    return;
  }
  for (int64_t f = 0; f < frames; ++f) {
    // Dividing by the channel count keeps the mix within full scale: 1.0 in one of six silent
    // channels gives 5461. One NaN makes the whole frame's sum NaN, and so silence.
    double sum = 0.0;
    for (int32_t c = 0; c < source_channels; ++c) sum += in[f * source_channels + c];
    out[f] = to16(sum / source_channels);
  }
}

}  // namespace vumara::app
