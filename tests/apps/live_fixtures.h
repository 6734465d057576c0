// What the live tests share: tones written as files, and the loudest line of
// a frame found from its pixels, with the same found on a frame the control
// draws offline from the same tone as the reference.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "apps/vumara/audio_source.h"
#include "apps/vumara/frame_renderer.h"
#include "vumara/vumara.h"

namespace vumara::live_test {

// A stereo clip with a tone of `left_hz` in its left channel and one of
// `right_hz` in its right.
inline app::AudioClip Tones(double left_hz, double right_hz, double seconds, int32_t rate = 44100) {
  app::AudioClip clip;
  clip.sampleRate = rate;
  clip.channels = 2;
  const int64_t frames = static_cast<int64_t>(seconds * rate);
  for (int64_t i = 0; i < frames; ++i) {
    for (const double hz : {left_hz, right_hz}) {
      clip.samples.push_back(
          static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * hz * i / rate))));
    }
  }
  return clip;
}

// The same tone in both channels.
inline app::AudioClip Tone(double hz, double seconds, int32_t rate = 44100) { return Tones(hz, hz, seconds, rate); }

// The x of the column with the most lit pixels (any channel bright: the lit
// colours of every segment, where the unlit ones are dark).
inline int32_t LoudestColumn(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  int32_t best = -1;
  int32_t most = 0;
  for (int32_t x = 0; x < width; ++x) {
    int32_t lit = 0;
    for (int32_t y = 0; y < height; ++y) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      if (((p >> 16) & 0xFF) >= 0xB0 || ((p >> 8) & 0xFF) >= 0xB0 || (p & 0xFF) >= 0xB0) ++lit;
    }
    if (lit > most) {
      most = lit;
      best = x;
    }
  }
  return best;
}

// The loudest column of the control drawn offline at width x height after
// one second of `clip`, with the default settings and then `sets`
// (Name=Value).
inline int32_t ReferenceLoudestColumn(const app::AudioClip& clip, int32_t width, int32_t height,
                                      const std::vector<std::string>& sets = {}) {
  vumara::ManualTime clock;
  vumara::ControlOptions options;
  options.width = width;
  options.height = height;
  options.time = &clock;
  const std::unique_ptr<vumara::Control> control = vumara::Control::Create(options);
  if (!control) return -1;
  for (const std::string& set : sets) {
    const size_t equals = set.find('=');
    if (equals == std::string::npos || !control->Set(set.substr(0, equals), set.substr(equals + 1))) return -1;
  }
  control->StopRepaintWorker();
  app::SpectrumRun run(*control, clock, clip, 1024);
  run.RunTo(clip.sampleRate);
  control->Repaint();
  return LoudestColumn(control->Pixels(), control->Width(), control->Height());
}

}  // namespace vumara::live_test
