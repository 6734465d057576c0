// Constants of the level scale shared by the scalar and vector conversions.
#pragma once

namespace vumara::analysis::detail {

// Bin amplitude of 0 dB: a full-scale sinusoid of 16-bit samples.
inline constexpr double kFullScale = 32767.0;

// Below this power the level is certainly under the floor: at amplitude
// 0.9165 the level is -91.06 dB, far more than the rounding of the
// conversion away from -91.0, and every step of it is monotonic. Skipping the
// logarithm there gives the same result at less cost.
inline constexpr float kPowerSurelyBelowFloor = 0.84f;

// The level of a bin whose amplitude / 32767, rounded to float, is `ratio`
// (> 0): the last steps of LevelOfPower.
float LevelOfRatio(float ratio);

}  // namespace vumara::analysis::detail
