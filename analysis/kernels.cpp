// The vector kernels of kernels.h. This file is compiled once for the
// baseline instruction set and, where CMakeLists.txt says so, once more with
// AVX2 and FMA enabled, or in WebAssembly with 128-bit SIMD;
// VUMARA_KERNELS_FOR_AVX2 and VUMARA_KERNELS_FOR_WASM_SIMD name the table the
// copy fills. Nothing here may depend on the instruction set except speed.
//
// The kernels come in three parts, included below into one anonymous
// namespace so that each copy stays one translation unit whose only visible
// symbol is its table: the raised-cosine windows (kernels_window.inc), the
// bin levels (kernels_levels.inc) and the transform's stages
// (kernels_hartley.inc).
#include "analysis/kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "analysis/analysis.h"
#include "analysis/exact_math.h"
#include "analysis/levels_detail.h"
#include "analysis/vector.h"

namespace vumara::analysis::detail {
namespace {

using namespace vec;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;

#include "analysis/kernels_window.inc"
#include "analysis/kernels_levels.inc"
#include "analysis/kernels_hartley.inc"

}  // namespace

#if defined(VUMARA_KERNELS_FOR_AVX2)
const KernelTable kAvx2Kernels = {RaisedCosineRun, BinLevelRun, HartleyStages, HartleyPowerOfFour};
#elif defined(VUMARA_KERNELS_FOR_WASM_SIMD)
const KernelTable kWasmSimdKernels = {RaisedCosineRun, BinLevelRun, HartleyStages, HartleyPowerOfFour};
#else
const KernelTable kBaselineKernels = {RaisedCosineRun, BinLevelRun, HartleyStages, HartleyPowerOfFour};
#endif

}  // namespace vumara::analysis::detail
