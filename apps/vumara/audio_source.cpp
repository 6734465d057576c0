/*
 * Synthesizes a stereo demo clip and writes clips as 16-bit PCM WAV files. DemoClip steps through
 * the frames in time order and picks the section by time: the sweep, then the chord, then the
 * beat. Sweep and Chord depend on the time alone, but Beat carries its kick phase and noise state
 * from call to call, so it must be called once per frame, in order. WriteWav builds the whole file
 * in memory before it opens the path.
 */
#include "apps/vumara/audio_source.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace vumara::app {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Clamping first keeps the cast in range: 1.3 gives 32767 and -1.0 gives -32767, so -32768 never
// occurs.
int16_t ToSample(double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

// A small deterministic noise source for the percussion (no std::rand: its
// sequence differs between libraries).
class Noise {
 public:
  double Next() {
    // Unsigned arithmetic wraps modulo 2^64, which the generator relies on.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the top 53 bits, as the low bits of such a generator repeat soonest.
    // Subtracting 2^52 and dividing by it gives a range from -1 up to but not including 1: a
    // shifted value of 0 gives -1.0, and 2^52 gives 0.0.
    return static_cast<double>(static_cast<int64_t>(state_ >> 11) - (int64_t{1} << 52)) /
           static_cast<double>(int64_t{1} << 52);
  }

 private:
  // The fixed seed makes the noise the same on every run.
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace

namespace {

constexpr int kDemoRate = 44100;
constexpr double kDemoSeconds = 8.0;
// Section bounds in seconds.
constexpr double kSweepEnd = 3.0;
constexpr double kChordEnd = 5.0;

struct Stereo {
  double left = 0.0;
  double right = 0.0;
};

// Sweep: 40 Hz to 16 kHz, exponential, with its phase integrated exactly.
double Sweep(double t) {
  constexpr double kF0 = 40.0;
  constexpr double kF1 = 16000.0;
  const double k = std::log(kF1 / kF0) / kSweepEnd;
  // The integral of 40 * exp(k * t), which is 800 Hz at 1.5 s. Multiplying the current frequency
  // by t instead would give the wrong pitch.
  const double phase = kTwoPi * kF0 * (std::exp(k * t) - 1.0) / k;
  // Ramps of 50 ms at both ends avoid clicks; at 0.025 s the factor is 0.5.
  const double fade = std::min({1.0, t / 0.05, (kSweepEnd - t) / 0.05});
  return 0.7 * fade * std::sin(phase);
}

// Chord: A minor ninth over two octaves, each partial with two overtones.
Stereo Chord(double t) {
  constexpr double kChord[] = {110.0, 220.0, 261.63, 329.63, 392.0, 493.88, 659.25, 987.77};
  const double u = t - kSweepEnd;
  const double span = kChordEnd - kSweepEnd;
  // Rises over the first 0.4 s and falls over the last 0.6 s of the section, so it is 0.5 at u =
  // 0.2 and at u = 1.7.
  const double env = std::min(1.0, u / 0.4) * std::min(1.0, (span - u) / 0.6);
  Stereo out;
  for (size_t n = 0; n < std::size(kChord); ++n) {
    const double f = kChord[n];
    const double tone =
        std::sin(kTwoPi * f * u) + 0.4 * std::sin(kTwoPi * 2 * f * u) + 0.2 * std::sin(kTwoPi * 3 * f * u);
    // Spread the notes across the stereo field.
    const double pan = static_cast<double>(n) / (std::size(kChord) - 1);
    out.left += tone * (1.0 - 0.5 * pan);
    out.right += tone * (0.5 + 0.5 * pan);
  }
  // Each side's pan weights add up to 6 and a tone stays within 1.6, so the peak is at most 6 *
  // 1.6 * 0.09 = 0.864, below the clamp.
  out.left *= 0.09 * env;
  out.right *= 0.09 * env;
  return out;
}

// Beat: 120 beats per minute, a bar of kick, hat, snare, hat, over a bass
// line. The kick's phase runs on from sample to sample.
class Beat {
 public:
  double At(double t) {
    constexpr double kBeat = 0.25;
    constexpr double kBass[] = {55.0, 55.0, 65.41, 49.0};
    const double u = t - kChordEnd;
    // At t = 6.3, u is 1.3, so beat is 5, b is 0.05 and step is 1.
    const int beat = static_cast<int>(u / kBeat);
    const double b = u - beat * kBeat;  // time since this beat
    const int step = beat % 4;
    double mix = 0.0;
    if (step == 0) {
      // Kick: a sine gliding from 150 Hz down to 45 Hz.
      const double f = 45.0 + 105.0 * std::exp(-b / 0.03);
      // The frequency changes during the kick, so the phase is summed one sample at a time, which
      // assumes one call per frame at kDemoRate.
      kick_phase_ += kTwoPi * f / kDemoRate;
      mix += 0.9 * std::exp(-b / 0.18) * std::sin(kick_phase_);
    } else {
      // Lets the next kick start from phase zero.
      kick_phase_ = 0.0;
    }
    if (step == 2) mix += 0.5 * std::exp(-b / 0.07) * (0.6 * noise_.Next() + 0.4 * std::sin(kTwoPi * 190.0 * b));
    // Hi-hat on every eighth: bright noise, very short.
    const double e = std::fmod(u, kBeat / 2);
    // Drawn in its own statement so that the order of the two draws is fixed; within one
    // expression it would be unspecified.
    const double hat = noise_.Next();
    mix += 0.25 * std::exp(-e / 0.012) * (hat - 0.8 * noise_.Next());
    // Integer division holds each note for two beats: beat 5 gives index 2, 65.41 Hz.
    const double bass_f = kBass[(beat / 2) % 4];
    mix += 0.3 * std::sin(kTwoPi * bass_f * u) * (0.6 + 0.4 * std::exp(-b / 0.2));
    const double tail = std::min(1.0, (kDemoSeconds - t) / 0.05);
    return mix * tail;
  }

 private:
  Noise noise_;
  double kick_phase_ = 0.0;
};

}  // namespace

AudioClip DemoClip() {
  const int64_t frames = static_cast<int64_t>(kDemoRate * kDemoSeconds);
  AudioClip clip;
  clip.sampleRate = kDemoRate;
  clip.channels = 2;
  clip.samples.resize(static_cast<size_t>(frames) * 2);
  Beat beat;
  for (int64_t i = 0; i < frames; ++i) {
    // Computed from the index rather than summed, so rounding errors do not build up.
    const double t = static_cast<double>(i) / kDemoRate;
    Stereo v;
    if (t < kSweepEnd) {
      v.left = v.right = Sweep(t);
    } else if (t < kChordEnd) {
      v = Chord(t);
    } else {
      v.left = v.right = beat.At(t);
    }
    clip.samples[static_cast<size_t>(i) * 2] = ToSample(v.left);
    clip.samples[static_cast<size_t>(i) * 2 + 1] = ToSample(v.right);
  }
  return clip;
}

bool WriteWav(const std::string& path, const AudioClip& clip, std::string* error) {
  const uint64_t data_bytes = static_cast<uint64_t>(clip.samples.size()) * 2;
  // The RIFF size field has 32 bits and counts 36 header bytes besides the samples.
  if (clip.channels < 1 || clip.sampleRate < 1 || data_bytes > 0xFFFFFFFFull - 36) {
    *error = "cannot write \"" + path + "\": the audio does not fit a WAV file";
    return false;
  }
  const uint32_t block_align = static_cast<uint32_t>(clip.channels) * 2;
  std::vector<uint8_t> bytes;
  bytes.reserve(44 + data_bytes);
  // Writes the low byte first on any host: 44100 in four bytes becomes 44 AC 00 00.
  auto put = [&](uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto tag = [&](const char* four) { bytes.insert(bytes.end(), four, four + 4); };
  tag("RIFF");
  // The bytes after this field: 4 for WAVE, 24 for the format chunk, 8 for the data header, then
  // the samples.
  put(36 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(static_cast<uint32_t>(clip.channels), 2);
  put(static_cast<uint32_t>(clip.sampleRate), 4);
  put(static_cast<uint64_t>(clip.sampleRate) * block_align, 4);
  put(block_align, 2);
  put(16, 2);
  tag("data");
  put(data_bytes, 4);
  for (int16_t sample : clip.samples) put(static_cast<uint16_t>(sample), 2);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes buffered data, so a full disk may show only here. It runs after a short write
  // too, so the handle is always released.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vumara::app
