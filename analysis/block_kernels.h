// Vector runs of the window and of the bin levels, for the middle of a block
// (the edges stay with the scalar loops in window.cpp and levels.cpp). They
// give the same bits as the scalar code: the same double-precision
// operations lane by lane, and cosines and logarithms that are exactly the
// library's rounded to float (exact_math.h).
#pragma once

#include <cstdint>

namespace vumara::analysis::detail {

// Multiplies samples i and n - i, for i from `first` while i + 3 < n/2, by
// base + swing * c(i) with c(i) = cos(2 pi (i - n/2) / n) in single
// precision. Returns the first i it left for the caller.
int32_t RaisedCosineRun(float* values, int32_t n, int32_t first, double base, double swing);

// Replaces positions k = first, first + 1, ... while k + 3 < n/2 by the
// levels of bins k (positions n - k are only read). Returns the first k it
// left for the caller.
int32_t BinLevelRun(float* work, int32_t n, int32_t first);

// Whether the code for the baseline instruction set is forced (test seam).
bool BaselineOnly();

}  // namespace vumara::analysis::detail
