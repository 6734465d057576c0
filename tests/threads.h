// For tests that start threads: the WebAssembly build without pthreads has
// one thread, where such a test skips itself.
#pragma once

#include <gtest/gtest.h>

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define VUMARA_NEEDS_THREADS() GTEST_SKIP() << "this build runs one thread"
#else
#define VUMARA_NEEDS_THREADS() static_cast<void>(0)
#endif
