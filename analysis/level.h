// The scale of a level: decibels relative to a full-scale sinusoid (a bin
// amplitude of 32767 is 0 dB), floored at kLevelFloor. The floor is also the
// level of a new line and of a reset one (lines/line_list.h).
#pragma once

namespace vumara {

// The level floor: the lowest level (-91 dB).
inline constexpr float kLevelFloor = -91.0f;

}  // namespace vumara
