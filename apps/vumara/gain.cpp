#include "apps/vumara/gain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vumara::app {
namespace {

// The largest sample the control's 16 bits hold (ToControlSamples scales by
// 32768 and clips to 32767).
constexpr float kLargestWhole = 32767.5f / 32768.0f;
// A peak the automatic gain may lift a block to: just short of that, so
// that the float product stays below it.
constexpr double kWholeBelow = kLargestWhole * (1.0 - 1e-6);

double Factor(double db) { return std::pow(10.0, db / 20.0); }

class GainStream : public AudioStream {
 public:
  GainStream(AudioStream& stream, Gain& gain) : stream_(stream), gain_(gain) {}
  int32_t SampleRate() const override { return stream_.SampleRate(); }
  int32_t Channels() const override { return stream_.Channels(); }
  int64_t AnnouncedFrames() const override { return stream_.AnnouncedFrames(); }
  int64_t Read(float* out, int64_t frames, std::string* error) override {
    const int64_t got = stream_.Read(out, frames, error);
    if (got > 0) gain_.Apply(std::span<float>(out, static_cast<size_t>(got * stream_.Channels())));
    return got;
  }
  std::string ShortfallWarning() const override { return stream_.ShortfallWarning(); }

 private:
  AudioStream& stream_;
  Gain& gain_;
};

}  // namespace

Gain::Gain(double db, bool automatic) : db_(db), factor_(Factor(db)), automatic_(automatic) {}

void Gain::Apply(std::span<float> samples) {
  if (Unity()) return;
  samples_ += static_cast<int64_t>(samples.size());
  float peak = 0.0f;
  for (const float v : samples) peak = std::max(peak, std::fabs(v));
  block_peak_ = std::max(block_peak_, peak);
  // The automatic gain learns of a louder sound only after the block that
  // brings it; that block is turned down just enough to stay whole.
  double scale = factor_;
  if (automatic_ && peak > 0.0f) scale = std::min(scale, kWholeBelow / peak);
  const auto factor = static_cast<float>(scale);
  for (float& v : samples) {
    const float before = std::fabs(v);
    v *= factor;
    // Only what the gain pushed past full scale: a source that clips by
    // itself is the source's.
    clipped_ += before < kLargestWhole && std::fabs(v) >= kLargestWhole ? 1 : 0;
  }
}

void Gain::Follow(const std::vector<vumara::LineReading>& lines, double seconds) {
  if (!automatic_ || lines.empty()) return;
  const double block_peak_db = block_peak_ > 0.0f ? 20.0 * std::log10(block_peak_) : -1000.0;
  block_peak_ = 0.0f;
  peak_db_ = std::max(block_peak_db, peak_db_ - kReleaseDbPerSecond * seconds);
  float loudest = lines.front().level;
  for (const vumara::LineReading& line : lines) loudest = std::max(loudest, line.level);
  if (loudest <= kSilenceDb) return;
  // The gain that would put the loudest line on the target, short of the
  // one that would clip the held peak.
  const double wanted =
      std::clamp(std::min(db_ + (kTargetDb - loudest), -kHeadroomDb - peak_db_), kLowestDb, kHighestDb);
  if (wanted < db_) {
    db_ = wanted;
    settled_ = true;
  } else if (!settled_) {
    db_ = wanted;
  } else {
    db_ = std::min(wanted, db_ + kReleaseDbPerSecond * seconds);
  }
  factor_ = Factor(db_);
}

std::string Gain::ClipReport() const {
  if (clipped_ == 0) return {};
  char text[160];
  const double percent = samples_ > 0 ? 100.0 * static_cast<double>(clipped_) / static_cast<double>(samples_) : 0.0;
  if (automatic_) {
    std::snprintf(text, sizeof text, "--auto-gain clipped %lld of %lld samples (%.3g %%)",
                  static_cast<long long>(clipped_), static_cast<long long>(samples_), percent);
  } else {
    std::snprintf(text, sizeof text,
                  "--gain %g dB clipped %lld of %lld samples (%.3g %%); a lower gain keeps them whole", db_,
                  static_cast<long long>(clipped_), static_cast<long long>(samples_), percent);
  }
  return text;
}

std::unique_ptr<AudioStream> GainedStream(AudioStream& stream, Gain& gain) {
  return std::make_unique<GainStream>(stream, gain);
}

bool ValidGain(double db, std::string* cause) {
  if (std::isfinite(db) && db >= Gain::kLowestDb && db <= Gain::kHighestDb) return true;
  char text[96];
  std::snprintf(text, sizeof text, "--gain takes %g to %g dB, not %g", Gain::kLowestDb, Gain::kHighestDb, db);
  *cause = text;
  return false;
}

}  // namespace vumara::app
