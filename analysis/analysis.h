// Spectrum analysis: the transform length of a block, the window functions,
// the radix-4 Hartley transform, bin levels in decibels and the mapping of
// bin levels onto lines. Every operation works in place on the caller's
// buffer of single-precision values and allocates nothing.
#pragma once

#include <cstdint>

#include "lines/line_list.h"

namespace vumara::analysis {

// The largest power of four not above count (count >= 1).
int32_t TransformLength(int32_t count);

// Multiplies values[0 .. n-1] by the window `windowType` (tagFFTWINDOWTYPE);
// any value outside 1 .. 4 leaves the buffer unchanged.
void ApplyWindow(float* values, int32_t n, int32_t windowType);

// (v[j], v[k]) <- (a*v[j] + b*v[k], b*v[j] - a*v[k]).
void RotatePair(float* v, int32_t j, int32_t k, float a, float b);

// In place, unnormalised discrete Hartley transform of values[0 .. n-1];
// n is a power of four.
void HartleyTransform(float* values, int32_t n);

// Replaces positions 1 .. n/2-1 of the transform output by the decibel
// levels of those bins (full-scale sinusoid = 0 dB, floor -91 dB).
void ComputeBinLevels(float* work, int32_t n);

// Averages the bin levels of `work` into one level per line of `lines` and
// stores them with SetLevel. The caller holds the line-list lock.
void MapLevelsToLines(const float* work, int32_t n, int32_t viewType, int32_t yPos, CMyLineList& lines);

}  // namespace vumara::analysis
