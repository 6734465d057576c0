// 16-bit audio in memory: the built-in demo signal, and 16-bit WAV files
// written from it. Files are read as streams (audio_stream.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vumara::app {

// 16-bit PCM, one or two channels, interleaved.
struct AudioClip {
  int32_t sampleRate = 44100;
  int32_t channels = 2;
  std::vector<int16_t> samples;  // frames() * channels values

  int64_t frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
  double seconds() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0; }
};

// The built-in demo: 8 s of 44.1 kHz stereo, made in code so it is the same
// everywhere. A logarithmic sweep over the audible range, a chord that swells
// and fades, then a beat of kick, snare and hi-hat under a bass line.
AudioClip DemoClip();

// Writes a 16-bit PCM WAV file (at most 4 GB of samples, the format's
// limit); false with a cause in *error.
bool WriteWav(const std::string& path, const AudioClip& clip, std::string* error);

}  // namespace vumara::app
