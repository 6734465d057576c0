// What the files of the C interface share: the objects behind its opaque
// handles, the thread's message, the statuses a call returns, the guard that
// keeps exceptions inside, and the rules for a caller's sizes and buffers.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "vumara/vumara.h"
#include "vumara/vumara_c.h"

struct vumara_time {
  explicit vumara_time(vumara::WorkerCalls calls) : time(calls) {}
  vumara::ManualTime time;
};

struct vumara_control {
  std::unique_ptr<vumara::Control> control;
};

namespace vumara::c_api {

// The thread's message, which vumara_last_error() returns.
extern thread_local std::string last_error;

vumara_status Succeed();
vumara_status Fail(vumara_status status, std::string message);
// Succeed, or fail as kind with the status's message.
vumara_status From(const vumara::Status& status, vumara_status kind);
vumara_status NullError(const char* what);

// Runs one call's body, turning anything it throws (std::bad_alloc from a
// string or a vector) into a status: C callers cannot catch.
template <typename Body>
vumara_status Guard(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    last_error.assign("out of memory");  // a short string fits in place
    return VUMARA_ERROR_MEMORY;
  } catch (...) {
    last_error.assign("the call failed");
    return VUMARA_ERROR_FAILED;
  }
}

// An out structure the caller sized: this library knows one size of each.
vumara_status CheckSize(size_t size, size_t known, const char* what);
// Text out under the buffer rule: all of it with its NUL, or nothing.
vumara_status CopyText(const std::string& value, char* text, size_t capacity, size_t* length);
vumara_status ShortBuffer(size_t needed, size_t capacity, const char* what);

}  // namespace vumara::c_api
