#include "apps/vumara/audio_source.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vumara::app {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

int16_t ToSample(double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

// A small deterministic noise source for the percussion (no std::rand: its
// sequence differs between libraries).
class Noise {
 public:
  double Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(static_cast<int64_t>(state_ >> 11) - (int64_t{1} << 52)) /
           static_cast<double>(int64_t{1} << 52);
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace

bool LoadAudio(const std::string& path, AudioClip* clip, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    *error = "cannot read audio file \"" + path + "\": " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    *error = "\"" + path + "\" has no audio channels";
    return false;
  }
  // libsndfile scales every format to the full 16-bit range when it reads
  // shorts; floating-point sources are clipped instead of wrapping.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const int channels = info.channels;
  std::vector<int16_t> raw;
  std::vector<int16_t> chunk(static_cast<size_t>(4096) * channels);
  for (;;) {
    const sf_count_t got = sf_readf_short(file, chunk.data(), 4096);
    if (got <= 0) break;
    raw.insert(raw.end(), chunk.begin(), chunk.begin() + got * channels);
  }
  const int status = sf_error(file);
  const std::string status_text = sf_strerror(file);
  sf_close(file);
  if (status != SF_ERR_NO_ERROR) {
    *error = "cannot decode \"" + path + "\": " + status_text;
    return false;
  }
  if (raw.empty()) {
    *error = "\"" + path + "\" holds no samples";
    return false;
  }
  clip->sampleRate = info.samplerate;
  if (channels <= 2) {
    clip->channels = channels;
    clip->samples = std::move(raw);
    return true;
  }
  clip->channels = 1;
  const size_t frames = raw.size() / channels;
  clip->samples.resize(frames);
  for (size_t f = 0; f < frames; ++f) {
    int64_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += raw[f * channels + c];
    clip->samples[f] = static_cast<int16_t>(sum / channels);
  }
  return true;
}

AudioClip DemoClip() {
  constexpr int kRate = 44100;
  constexpr double kSeconds = 8.0;
  const int64_t frames = static_cast<int64_t>(kRate * kSeconds);
  AudioClip clip;
  clip.sampleRate = kRate;
  clip.channels = 2;
  clip.samples.resize(static_cast<size_t>(frames) * 2);
  Noise noise;
  // Section bounds in seconds.
  constexpr double kSweepEnd = 3.0;
  constexpr double kChordEnd = 5.0;
  // Sweep: 40 Hz to 16 kHz, exponential, with its phase integrated exactly.
  constexpr double kF0 = 40.0;
  constexpr double kF1 = 16000.0;
  const double k = std::log(kF1 / kF0) / kSweepEnd;
  // Chord: A minor ninth over two octaves, each partial with two overtones.
  constexpr double kChord[] = {110.0, 220.0, 261.63, 329.63, 392.0, 493.88, 659.25, 987.77};
  // Beat: 120 beats per minute, a bar of kick, hat, snare, hat.
  constexpr double kBeat = 0.25;
  constexpr double kBass[] = {55.0, 55.0, 65.41, 49.0};
  double kick_phase = 0.0;
  for (int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double left = 0.0;
    double right = 0.0;
    if (t < kSweepEnd) {
      const double phase = kTwoPi * kF0 * (std::exp(k * t) - 1.0) / k;
      const double fade = std::min({1.0, t / 0.05, (kSweepEnd - t) / 0.05});
      left = right = 0.7 * fade * std::sin(phase);
    } else if (t < kChordEnd) {
      const double u = t - kSweepEnd;
      const double span = kChordEnd - kSweepEnd;
      const double env = std::min(1.0, u / 0.4) * std::min(1.0, (span - u) / 0.6);
      for (size_t n = 0; n < std::size(kChord); ++n) {
        const double f = kChord[n];
        const double tone =
            std::sin(kTwoPi * f * u) + 0.4 * std::sin(kTwoPi * 2 * f * u) + 0.2 * std::sin(kTwoPi * 3 * f * u);
        // Spread the notes across the stereo field.
        const double pan = static_cast<double>(n) / (std::size(kChord) - 1);
        left += tone * (1.0 - 0.5 * pan);
        right += tone * (0.5 + 0.5 * pan);
      }
      left *= 0.09 * env;
      right *= 0.09 * env;
    } else {
      const double u = t - kChordEnd;
      const int beat = static_cast<int>(u / kBeat);
      const double b = u - beat * kBeat;  // time since this beat
      const int step = beat % 4;
      double mix = 0.0;
      if (step == 0) {
        // Kick: a sine gliding from 150 Hz down to 45 Hz.
        const double f = 45.0 + 105.0 * std::exp(-b / 0.03);
        kick_phase += kTwoPi * f / kRate;
        mix += 0.9 * std::exp(-b / 0.18) * std::sin(kick_phase);
      } else {
        kick_phase = 0.0;
      }
      if (step == 2) mix += 0.5 * std::exp(-b / 0.07) * (0.6 * noise.Next() + 0.4 * std::sin(kTwoPi * 190.0 * b));
      // Hi-hat on every eighth: bright noise, very short.
      const double e = std::fmod(u, kBeat / 2);
      const double hat = noise.Next();
      mix += 0.25 * std::exp(-e / 0.012) * (hat - 0.8 * noise.Next());
      const double bass_f = kBass[(beat / 2) % 4];
      mix += 0.3 * std::sin(kTwoPi * bass_f * u) * (0.6 + 0.4 * std::exp(-b / 0.2));
      const double tail = std::min(1.0, (8.0 - t) / 0.05);
      left = right = mix * tail;
    }
    clip.samples[static_cast<size_t>(i) * 2] = ToSample(left);
    clip.samples[static_cast<size_t>(i) * 2 + 1] = ToSample(right);
  }
  return clip;
}

bool WriteWav(const std::string& path, const AudioClip& clip, std::string* error) {
  SF_INFO info{};
  info.samplerate = clip.sampleRate;
  info.channels = clip.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    *error = "cannot write \"" + path + "\": " + sf_strerror(nullptr);
    return false;
  }
  const sf_count_t written = sf_writef_short(file, clip.samples.data(), clip.frames());
  const bool ok = written == clip.frames();
  if (!ok) *error = "cannot write \"" + path + "\": " + sf_strerror(file);
  sf_close(file);
  return ok;
}

}  // namespace vumara::app
