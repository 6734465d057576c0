// For the files that build their loops twice, for the baseline instruction
// set and for AVX2, and pick the AVX2 copy at run time where the processor
// has it. VUMARA_WIDE_COPIES says whether the AVX2 copy is built.
#pragma once

// 256-bit vectors never cross a call between the instruction-set copies
// (every helper that takes or returns one is part of its copy), so the ABI
// note about them without AVX does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Built by GCC-compatible compilers for x86-64, except on Windows, where GCC
// does not align the stack for 256-bit spills.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define VUMARA_WIDE_COPIES 1
#endif
