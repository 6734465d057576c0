// --gain and --auto-gain: the samples scaled before the control sees them,
// as a volume knob in front of the control would scale them. The control's
// arithmetic is untouched: a gain of G dB lifts every level above the floor
// by G dB, and what the 16-bit samples cannot hold is clipped (and counted).
//
// The automatic gain follows the loudest line: when it rises above the
// target the gain falls at once by the excess; when it stays below, the gain
// rises slowly (kReleaseDbPerSecond) until the loudest line reaches the
// target again, except in the first moments of the audio, when the gain
// jumps to the level the sound asks for. It never rises past the gain that
// would bring the samples' recent peak (held, and let fall at the same slow
// rate) to full scale: a volume knob turned up until the sound would clip,
// and no further. A mastered track that already peaks at full scale so keeps
// about 0 dB, while a quiet recording or a microphone is lifted. A block
// louder than the gain has yet followed (the gain learns of it once it has
// been sent) is turned down as far as it must be to stay whole, so the
// automatic gain clips nothing. Silence
// (every line near the floor) holds the gain where it is. The gain stays
// within kLowestDb .. kHighestDb.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "apps/vumara/audio_stream.h"
#include "vumara/vumara.h"

namespace vumara::app {

class Gain {
 public:
  static constexpr double kLowestDb = -40.0;
  static constexpr double kHighestDb = 40.0;
  // Where the automatic gain puts the loudest line: the level of a
  // full-scale sine through the Hann window, near the top of the -91 .. 0 dB
  // height.
  static constexpr double kTargetDb = -6.0;
  static constexpr double kReleaseDbPerSecond = 1.5;
  // How far below full scale the automatic gain keeps the held peak.
  static constexpr double kHeadroomDb = 0.5;
  // Lines at or below this level count as silence for the automatic gain.
  static constexpr double kSilenceDb = -80.0;

  // A fixed gain of `db` (0: the samples as they are); `automatic` starts
  // there and follows the loudest line.
  Gain(double db, bool automatic);

  double Db() const { return db_; }
  bool Automatic() const { return automatic_; }
  // True when the gain changes nothing: 0 dB and not automatic.
  bool Unity() const { return !automatic_ && db_ == 0.0; }

  // Scales `samples` (full scale at +-1.0) in place, counting those that the
  // gain takes past what the control's 16-bit samples hold.
  void Apply(std::span<float> samples);
  // After a block of `seconds` has been sent: the lines as the control now
  // holds them. Does nothing for a fixed gain.
  void Follow(const std::vector<vumara::LineReading>& lines, double seconds);

  int64_t ClippedSamples() const { return clipped_; }
  int64_t Samples() const { return samples_; }
  // "--gain 12 dB clipped 41 of 88200 samples (0.05 %)...", or empty when
  // nothing clipped (a gain of 0 dB counts nothing: the audio is as it is).
  std::string ClipReport() const;

 private:
  double db_;
  double factor_;
  bool automatic_;
  bool settled_ = false;      // the first loud moment has been met
  float block_peak_ = 0.0f;   // the largest sample before the gain since the last Follow
  double peak_db_ = -1000.0;  // the held peak, in dB of full scale
  int64_t clipped_ = 0;
  int64_t samples_ = 0;
};

// `stream` read through `gain` (both outlive the result): what it reads is
// scaled as Gain::Apply scales it.
std::unique_ptr<AudioStream> GainedStream(AudioStream& stream, Gain& gain);

// Checks a --gain value: decibels within Gain's range.
bool ValidGain(double db, std::string* cause);

}  // namespace vumara::app
