// Audio as the tool reads it: a stream of interleaved frames in the source's
// own channels, handed out a piece at a time, so that a command's memory need
// not grow with the length of the audio. The control's 16-bit blocks and a
// video's audio track are both made from what Read gives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/vumara/audio_source.h"

namespace vumara::app {

// The part of the audio a command works on, in seconds from the start.
struct AudioRange {
  double start = 0.0;
  std::optional<double> duration;  // none: to the end
};

class AudioStream {
 public:
  virtual ~AudioStream() = default;

  virtual int32_t SampleRate() const = 0;
  // Channels of the source: every frame that Read gives holds this many values.
  virtual int32_t Channels() const = 0;
  // Frames from the range's start to its end as the source announces them,
  // or -1 where it announces no length.
  virtual int64_t AnnouncedFrames() const = 0;
  // Bits of resolution in the source's integer samples (24 for a 24-bit
  // FLAC or WAV), or 0 where its samples are no integers or it does not say.
  virtual int32_t SourceBits() const { return 0; }
  // Reads up to `frames` frames of interleaved samples, full scale at +-1.0,
  // into `out` (room for frames * Channels() values). Returns the frames read,
  // 0 only at the end of the range, or -1 with a one-line cause in *error.
  virtual int64_t Read(float* out, int64_t frames, std::string* error) = 0;
  // Once Read has given 0: a one-line warning about what the source lacked
  // (frames its header announced: a truncated file; damaged packets that
  // were skipped), else empty.
  virtual std::string ShortfallWarning() const { return {}; }
  // A reader of a shared stream (shared_audio.h): the frames decoded and
  // kept for it that it has not read yet, and a call made (from the thread
  // of the other reader, which decodes them) whenever they pass `frames`,
  // so that it can read ahead. Other streams keep nothing.
  virtual int64_t HeldFrames() const { return 0; }
  virtual void WakeWhenHeld(int64_t /*frames*/, std::function<void()> /*wake*/) {}
};

// Opens `path` (empty: the built-in demo signal) over `range`. Null with a
// one-line cause in *error. A file is decoded as it is read (FFmpeg's
// libraries: every container and codec they know); the range is cut to the
// sample, whatever the codec's packets. "-" and "pipe:0" are standard
// input; FIFOs, pipes (/dev/stdin, a shell's process substitution) and
// devices are read as they come, once.
std::unique_ptr<AudioStream> OpenAudio(const std::string& path, const AudioRange& range, std::string* error);

// What a command reads when no input is named: standard input ("-") when it
// carries data (a pipe, a FIFO, a socket or a file), else the built-in demo
// (empty): at a terminal, or from a device such as /dev/null.
std::string UnnamedInput();

// A stream over a clip already in memory.
std::unique_ptr<AudioStream> ClipAudio(AudioClip clip);

// The channels the control is fed (--channels): "mix" (or empty) the stream
// as it is, which the control mixes; "left" and "right" its first and second
// channel alone, as mono (a mono source's one channel for both).
std::unique_ptr<AudioStream> PickChannels(std::unique_ptr<AudioStream> source, const std::string& channels);
// The channel of a source of `source_channels` that "left" or "right" picks.
int32_t PickedChannel(const std::string& channels, int32_t source_channels);

// The channels of the control's blocks for a source: mono and stereo stay as
// they are, more channels are mixed down to mono.
int32_t ControlChannels(int32_t source_channels);
// Converts `frames` frames of `in` into the control's 16-bit samples
// (ControlChannels(source_channels) values a frame): scaled by 32768, rounded
// to nearest and clipped, so a 16-bit source comes back unchanged.
void ToControlSamples(const float* in, int64_t frames, int32_t source_channels, int16_t* out);

}  // namespace vumara::app
