// For tests of what the WebAssembly build (without pthreads, its files
// node's through emscripten) lacks: there such a test skips itself.
#pragma once

#include <gtest/gtest.h>

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
// The test starts threads; the web build runs one.
#define VUMARA_NEEDS_THREADS() GTEST_SKIP() << "this build runs one thread"
#else
#define VUMARA_NEEDS_THREADS() static_cast<void>(0)
#endif

#if defined(__EMSCRIPTEN__)
// The test holds files to POSIX rules (modes under the umask, hard links); a
// page has no files, and emscripten's view of node's keeps no such rules.
#define VUMARA_NEEDS_POSIX_FILES() GTEST_SKIP() << "this build's files are not POSIX files"
#else
#define VUMARA_NEEDS_POSIX_FILES() static_cast<void>(0)
#endif
