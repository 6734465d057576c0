// Spectrum analysis: the transform length of a block, the window functions,
// the radix-4 Hartley transform, bin levels in decibels and the mapping of
// bin levels onto lines. Every kernel works in place on the caller's buffer
// of single-precision values and allocates nothing; only AllocateWorkBuffer
// allocates, once per analysed block.
//
// Arithmetic: every value is stored in single precision after each operation,
// intermediate expressions are evaluated in double precision, and sines,
// cosines and window weights are computed afresh on every call (no tables),
// so results depend only on the inputs, never on an earlier block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/level.h"

namespace vumara::analysis {

// Test seam: while set, the transform, the window and the level conversion
// use their baseline instruction-set code even where a wider one is
// available (both give the same bits).
void UseBaselineKernelsForTesting(bool baseline);

// The largest power of four not above count, for count >= 1 (1 for count 1 .. 3).
int32_t TransformLength(int64_t count);

// The work buffer of one block is aligned to a cache line: the kernels'
// vector loads then never straddle two lines where their positions allow it,
// which unaligned buffers were measured to cost 10-40 % in the kernels.
inline constexpr size_t kWorkBufferAlignment = 64;
struct FreeWorkBuffer {
  void operator()(float* work) const;
};
using WorkBuffer = std::unique_ptr<float[], FreeWorkBuffer>;

// The work buffer of one block: n floats, or null when they cannot be had.
WorkBuffer AllocateWorkBuffer(int32_t n);
// Test seam: while set, AllocateWorkBuffer fails.
void FailWorkAllocationsForTesting(bool fail);

// Fills work[0 .. n-1] from 16-bit elements: with channels 2 (STEREO) the
// mean of elements 2i and 2i+1 (exact), otherwise element i. Reads n or 2n
// elements of `elements`.
void CombineSamples(const int16_t* elements, int32_t channels, float* work, int32_t n);

// Multiplies values[0 .. n-1] by the periodic window `windowType`
// (tagFFTWINDOWTYPE); any value outside 1 .. 4 leaves the buffer unchanged.
void ApplyWindow(float* values, int32_t n, int32_t windowType);

// CombineSamples followed by ApplyWindow, to the same bits, in one pass
// over the buffer where the window allows it.
void CombineAndWindow(const int16_t* elements, int32_t channels, float* work, int32_t n, int32_t windowType);

// (v[j], v[k]) <- (a*v[j] + b*v[k], b*v[j] - a*v[k]), both from the old values.
void RotatePair(float* v, int32_t j, int32_t k, float a, float b);

// What a caller of HartleyTransform knows of its values. The vector stages
// give the literal bits only for |v| < 2^64, so values of unknown range are
// scanned first; samples (16-bit values or their means, weighted by a window
// of at most 1: |v| <= 32768) are far inside, and need no scan.
enum class TransformInput { kAnyValues, kWindowedSamples };

// In place, unnormalised discrete Hartley transform of values[0 .. n-1]:
// H[k] = sum x[i] * (cos(2 pi i k / n) + sin(2 pi i k / n)); n is a power of four.
void HartleyTransform(float* values, int32_t n, TransformInput input = TransformInput::kAnyValues);

// The level of a bin of power p: 20 log10(sqrt(p) / 32767) dB, floored at
// kLevelFloor (and kLevelFloor for p == 0).
float LevelOfPower(float power);

// Replaces positions 1 .. n/2-1 of the transform output by the decibel levels
// of those bins; positions 0 and n/2 .. n-1 keep the transform output.
void ComputeBinLevels(float* work, int32_t n);

// The bin positions low .. high (inclusive, within 1 .. n/2-1) whose levels
// a line averages. Empty (high < low) only when the block has no bin levels.
struct BinRange {
  int32_t low = 1;
  int32_t high = 0;
};

// The range that line `line` (0 .. lineCount-1) averages for a block of
// length n, under the mapping chosen by viewType (tagFFTVIEWTYPE) and yPos
// (tagYPOS). Bands with no whole bin are widened to one bin, and ranges that
// would reach past the last bin level are clamped to it.
BinRange LineBinRange(int32_t n, int32_t lineCount, int32_t viewType, int32_t yPos, int32_t line);

// Averages the bin levels of `work` (after ComputeBinLevels) into one level
// per line: levels[0 .. lineCount-1], every one written. Reads only
// positions 1 .. n/2-1 of `work`; `levels` may lie beyond them in the same
// buffer.
void MapLevelsToLines(const float* work, int32_t n, int32_t viewType, int32_t yPos, float* levels, int32_t lineCount);

}  // namespace vumara::analysis
