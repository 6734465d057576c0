// The C interface over the C++ API: each call checks its pointers and
// lengths, converts, calls the C++ API once and turns its Status into a
// vumara_status and the thread's message. No behaviour lives here, and no
// exception leaves a call.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "embed/c_calls.h"

using namespace vumara::c_api;
using vumara::Property;
using vumara::Status;

namespace {

// The headers' version macros are the library's version (the build reads
// the project's version from include/vumara/version.h).
#define VUMARA_C_TEXT(x) #x
// Two macros are needed because # takes its argument unexpanded.
// VUMARA_C_TEXT(VUMARA_VERSION_MAJOR) alone would give the macro's name as text, while passing
// through VUMARA_C_NUMBER expands it to its number first.
#define VUMARA_C_NUMBER(x) VUMARA_C_TEXT(x)
// The adjacent literals join into one, so parts 1, 2 and 3 are compared as "1.2.3". Wrapping one
// side in std::string_view makes this a comparison of characters at compile time, not of two
// pointers.
static_assert(std::string_view(VUMARA_VERSION) == VUMARA_C_NUMBER(VUMARA_VERSION_MAJOR) "." VUMARA_C_NUMBER(
                                                      VUMARA_VERSION_MINOR) "." VUMARA_C_NUMBER(VUMARA_VERSION_PATCH),
              "include/vumara/version.h's VUMARA_VERSION_* must give the library's version");
#undef VUMARA_C_NUMBER
#undef VUMARA_C_TEXT

// The largest block the C++ API takes, in samples.
constexpr size_t kMaxBlockSamples = size_t{1} << 26;

}  // namespace

namespace vumara::c_api {

// One string for each thread, so a failure on one thread neither shows up on another nor needs a
// lock.
thread_local std::string last_error;

// Clearing the message here means that a success never leaves an earlier failure's text behind.
vumara_status Succeed() {
  last_error.clear();
  return VUMARA_OK;
}

// The message is moved in, and callers build it before this runs. If building it throws, Guard
// replaces both the message and the status.
vumara_status Fail(vumara_status status, std::string message) {
  last_error = std::move(message);
  return status;
}

// The kind counts only on failure. The C++ Status carries just a text, so each caller has to name
// the C status that fits what its call can fail with.
vumara_status From(const Status& status, vumara_status kind) {
  return status ? Succeed() : Fail(kind, status.message());
}

// The argument is a phrase that begins the sentence: "the control" becomes "the control is null".
vumara_status NullError(const char* what) { return Fail(VUMARA_ERROR_ARGUMENT, std::string(what) + " is null"); }

// Only an exact match passes, so a structure from a header with fewer or more fields is refused
// before anything past its size member is read or written. A match leaves the thread's message
// alone, since the caller still has work to do and ends in Succeed or Fail itself.
vumara_status CheckSize(size_t size, size_t known, const char* what) {
  if (size == known) return VUMARA_OK;
  return Fail(VUMARA_ERROR_ARGUMENT, std::string("the ") + what + " structure's size is " + std::to_string(size) +
                                         " bytes; this library knows " + std::to_string(known));
}

// The length told leaves out the NUL, on success and on a short buffer alike, so a caller
// allocates length + 1. For "true", a capacity of 4 fails with a length of 4 and writes no text; a
// capacity of 5 takes the four characters and the NUL.
vumara_status CopyText(const std::string& value, char* text, size_t capacity, size_t* length) {
  if (text == nullptr && capacity != 0) return NullError("the text buffer");
  // A null text with capacity 0 is the way to ask for the length, and it ends here, since even an
  // empty value needs one byte. The copy below therefore never sees a null pointer.
  if (capacity < value.size() + 1) {
    if (length != nullptr) *length = value.size();
    return Fail(VUMARA_ERROR_BUFFER_TOO_SMALL, "the value \"" + value + "\" needs " +
                                                   std::to_string(value.size() + 1) + " bytes; the buffer has " +
                                                   std::to_string(capacity));
  }
  std::memcpy(text, value.c_str(), value.size() + 1);
  if (length != nullptr) *length = value.size();
  return Succeed();
}

// Only words the failure. Callers store the needed count in their own out pointer first, so that
// the caller of the C function can allocate and try again.
vumara_status ShortBuffer(size_t needed, size_t capacity, const char* what) {
  return Fail(VUMARA_ERROR_BUFFER_TOO_SMALL, std::string("the ") + what + " need " + std::to_string(needed) +
                                                 " entries; the buffers have " + std::to_string(capacity));
}

}  // namespace vumara::c_api

extern "C" {

const char* vumara_version(void) { return vumara::Version(); }

// The pointer is into the calling thread's own string. The next call on that thread that ends in
// Succeed or Fail changes the text and may move it, so a caller that wants to keep it copies it
// first.
const char* vumara_last_error(void) { return last_error.c_str(); }

// Takes a plain integer, so a number that is no status still gets a name from the return after the
// switch. A new status needs its case here, or it reads as unknown.
const char* vumara_status_name(int32_t status) {
  switch (status) {
    case VUMARA_OK:
      return "VUMARA_OK";
    case VUMARA_ERROR_ARGUMENT:
      return "VUMARA_ERROR_ARGUMENT";
    case VUMARA_ERROR_UNKNOWN_PROPERTY:
      return "VUMARA_ERROR_UNKNOWN_PROPERTY";
    case VUMARA_ERROR_READ_ONLY:
      return "VUMARA_ERROR_READ_ONLY";
    case VUMARA_ERROR_VALUE:
      return "VUMARA_ERROR_VALUE";
    case VUMARA_ERROR_BUFFER_TOO_SMALL:
      return "VUMARA_ERROR_BUFFER_TOO_SMALL";
    case VUMARA_ERROR_STATE:
      return "VUMARA_ERROR_STATE";
    case VUMARA_ERROR_RECORD:
      return "VUMARA_ERROR_RECORD";
    case VUMARA_ERROR_FILE:
      return "VUMARA_ERROR_FILE";
    case VUMARA_ERROR_MEMORY:
      return "VUMARA_ERROR_MEMORY";
    case VUMARA_ERROR_FAILED:
      return "VUMARA_ERROR_FAILED";
  }
  return "VUMARA_ERROR_UNKNOWN";
}

// --- Time.

vumara_status vumara_time_create(int32_t calls, vumara_time** time) {
  return Guard([&] {
    if (time == nullptr) return NullError("the time out pointer");
    // A C caller can pass any integer, so both values are tested by name. Without this, any number
    // other than VUMARA_WORKERS_INLINE would quietly mean threads in the choice below.
    if (calls != VUMARA_WORKERS_THREADS && calls != VUMARA_WORKERS_INLINE) {
      return Fail(VUMARA_ERROR_ARGUMENT, "worker calls are VUMARA_WORKERS_THREADS (0) or VUMARA_WORKERS_INLINE (1), "
                                         "not " + std::to_string(calls));
    }
    *time = new vumara_time(calls == VUMARA_WORKERS_INLINE ? vumara::WorkerCalls::kInline
                                                           : vumara::WorkerCalls::kThreads);
    return Succeed();
  });
}

vumara_status vumara_time_advance(vumara_time* time, uint32_t ms) {
  return Guard([&] {
    if (time == nullptr) return NullError("the time");
    time->time.Advance(ms);
    return Succeed();
  });
}

// A null time reads as 0, which is also what a new time reads, so 0 does not tell a caller that
// something failed. The thread's message is left as it was.
uint32_t vumara_time_now(const vumara_time* time) { return time == nullptr ? 0 : time->time.Now(); }

// Null is allowed, as delete ignores it. Controls made with this time work on a reference to its
// clock, not a copy, so destroy them first.
void vumara_time_destroy(vumara_time* time) { delete time; }

// --- The control.

void vumara_options_init(vumara_options* options) {
  if (options == nullptr) return;
  // The values come from a default-constructed ControlOptions, so the C defaults follow the C++
  // ones without a second list to keep in step.
  const vumara::ControlOptions defaults;
  *options = vumara_options{};
  // Lets the structure pass CheckSize in vumara_create. Callers who fill one by hand must set this
  // member themselves.
  options->size = sizeof(vumara_options);
  options->width = defaults.width;
  options->height = defaults.height;
  options->window = defaults.window ? 1 : 0;
}

vumara_status vumara_create(const vumara_options* options, vumara_control** control) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control out pointer");
    vumara_options given;
    // Null options mean the defaults. Options that are given replace them whole, so a caller
    // should start from vumara_options_init: a zeroed structure with its size set would ask for a
    // width and height of 0, not for the default ones.
    vumara_options_init(&given);
    if (options != nullptr) {
      if (const vumara_status size = CheckSize(options->size, sizeof(vumara_options), "vumara_options");
          size != VUMARA_OK) {
        return size;
      }
      given = *options;
    }
    vumara::ControlOptions cpp;
    cpp.width = given.width;
    cpp.height = given.height;
    // The clock is passed by address and stays the caller's; destroying the control does not
    // destroy it. With no time given, Control::Create uses the system clock.
    cpp.time = given.time != nullptr ? &given.time->time : nullptr;
    cpp.window = given.window != 0;
    // The function and its user pointer are copied into the callback, so the options structure may
    // go once this call returns. What user points at must last as long as repaints can still be
    // reported.
    if (given.on_repaint != nullptr) {
      cpp.onRepaint = [fn = given.on_repaint, user = given.user] { fn(user); };
    }
    // The handle is owned here until release() below, so an exception or a failed Create frees it,
    // and the caller's pointer is written only on success.
    auto made = std::make_unique<vumara_control>();
    Status status;
    made->control = vumara::Control::Create(cpp, &status);
    if (!made->control) return Fail(VUMARA_ERROR_ARGUMENT, status.message());
    *control = made.release();
    return Succeed();
  });
}

void vumara_destroy(vumara_control* control) { delete control; }

vumara_status vumara_open_window(vumara_control* control, int32_t width, int32_t height) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    // Control::OpenWindow makes the same test, but its failure would come out as an argument error
    // through From. Testing first gives it the state error; Width() is 0 as long as there is no
    // window.
    if (control->control->Width() > 0) return Fail(VUMARA_ERROR_STATE, "the control has a window already");
    return From(control->control->OpenWindow(width, height), VUMARA_ERROR_ARGUMENT);
  });
}

vumara_status vumara_run_pending_work(vumara_control* control) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    // The dispatch behind this takes no control, so the handle is checked but does not narrow down
    // which work is run.
    control->control->RunPendingWork();
    return Succeed();
  });
}

// --- Audio and levels.

vumara_status vumara_set_format(vumara_control* control, int32_t sample_rate, int32_t channels) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    // The C++ call refuses anything but 1 or 2 channels and a positive rate, which are both
    // argument errors. Set the format before sending: vumara_send reads the channel count back
    // from the control to turn frames into samples.
    return From(control->control->SetFormat(sample_rate, channels), VUMARA_ERROR_ARGUMENT);
  });
}

vumara_status vumara_send(vumara_control* control, const int16_t* samples, size_t frames) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (samples == nullptr && frames != 0) return NullError("the samples");
    // ArrayChannels holds the enumerators MONO (1) and STEREO (2).
    const size_t channels = control->control->Get(Property::ArrayChannels) == 1 ? 1 : 2;
    // Dividing the limit avoids multiplying a caller's frame count, which could wrap round and
    // pass. With two channels 33554432 frames are the most, with one 67108864.
    if (frames > kMaxBlockSamples / channels) {
      return Fail(VUMARA_ERROR_ARGUMENT, "a block holds at most 2^26 samples, not " + std::to_string(frames) +
                                             " frames of " + std::to_string(channels));
    }
    const vumara_status sent = From(
        control->control->Send(std::span<const int16_t>(samples, frames * channels)), VUMARA_ERROR_FAILED);
    // Control::Send gives back only a text, so running out of memory is told apart by the word in
    // its message. Rewording that message in embed/control.cpp would turn this status into
    // VUMARA_ERROR_FAILED.
    if (sent == VUMARA_ERROR_FAILED && last_error.find("memory") != std::string::npos) return VUMARA_ERROR_MEMORY;
    return sent;
  });
}

vumara_status vumara_line_count(const vumara_control* control, size_t* count) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (count == nullptr) return NullError("the count out pointer");
    *count = static_cast<size_t>(std::max(control->control->Get(Property::LineCount), 0));
    return Succeed();
  });
}

vumara_status vumara_lines(const vumara_control* control, float* levels, float* ticks, size_t capacity,
                           size_t* count) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    // Lines() copies the readings while it holds the line list's lock, so the levels and ticks of
    // one call belong together. The capacity is checked against this same copy, so a list that has
    // grown since the caller last asked gives a short buffer, not an overrun.
    const std::vector<vumara::LineReading> lines = control->control->Lines();
    // With both arrays null this is a plain question for the count and succeeds whatever the
    // capacity, unlike the calls that answer such a question with VUMARA_ERROR_BUFFER_TOO_SMALL.
    // Either array may also be null on its own.
    if ((levels != nullptr || ticks != nullptr) && capacity < lines.size()) {
      if (count != nullptr) *count = lines.size();
      return ShortBuffer(lines.size(), capacity, "lines");
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (levels != nullptr) levels[i] = lines[i].level;
      if (ticks != nullptr) ticks[i] = lines[i].tick;
    }
    if (count != nullptr) *count = lines.size();
    return Succeed();
  });
}

vumara_status vumara_line_bands(const vumara_control* control, int32_t block_frames, int32_t sample_rate,
                                vumara_band* bands, size_t capacity, size_t* count) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (bands == nullptr && capacity != 0) return NullError("the bands");
    std::vector<std::optional<vumara::LineBand>> found;
    if (const Status status = control->control->LineBands(block_frames, sample_rate, &found); !status) {
      return Fail(VUMARA_ERROR_ARGUMENT, status.message());
    }
    // There is one entry for each line, with or without bins, so the index in the caller's array
    // is the line's number.
    if (capacity < found.size()) {
      if (count != nullptr) *count = found.size();
      return ShortBuffer(found.size(), capacity, "bands");
    }
    for (size_t i = 0; i < found.size(); ++i) {
      bands[i] = vumara_band{};
      // A line without bins keeps the zeroed entry, whose first member is 0; the others get 1
      // there. With a rate of 48000 and a transform length of 1024 a bin is 46.875 Hz wide, so a
      // line over bins 2 to 3 reads 93.75, 117.1875 and 140.625 Hz.
      if (!found[i]) continue;
      bands[i] = vumara_band{1, found[i]->firstBin, found[i]->lastBin, found[i]->lowHz, found[i]->centreHz,
                             found[i]->highHz};
    }
    if (count != nullptr) *count = found.size();
    return Succeed();
  });
}

// A block of less than one frame gives 0. There is no Guard and no message here.
int32_t vumara_transform_length(int64_t block_frames) { return vumara::TransformLength(block_frames); }

// --- Pictures.

vumara_status vumara_repaint(vumara_control* control) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    control->control->Repaint();
    return Succeed();
  });
}

// Reads 0 x 0, with success, while the control has no window. vumara_record_size gives a size in
// that case too.
vumara_status vumara_size(const vumara_control* control, int32_t* width, int32_t* height) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (width == nullptr || height == nullptr) return NullError("the width or height out pointer");
    *width = control->control->Width();
    *height = control->control->Height();
    return Succeed();
  });
}

vumara_status vumara_draw(vumara_control* control, uint8_t* rgba, int32_t width, int32_t height, size_t stride) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (rgba == nullptr) return NullError("the pixel buffer");
    // The size and stride are checked in the C++ call. The stride is in bytes and at least 4 x the
    // width, so 2560 for 640 pixels; bytes beyond the width in a row are left alone. The size need
    // not be the window's, as the control draws into a bitmap of the buffer's size.
    return From(control->control->Draw({rgba, width, height, stride}), VUMARA_ERROR_ARGUMENT);
  });
}

// The new frame is compared with what the buffer holds, so the caller keeps the buffer unchanged
// between calls to get small rectangles. If pixels 3 to 5 of row 10 and pixel 4 of row 12 differ,
// the result is x 3, y 10, width 3, height 3.
vumara_status vumara_draw_changes(vumara_control* control, uint8_t* rgba, int32_t width, int32_t height,
                                  size_t stride, int32_t changed[4]) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (rgba == nullptr) return NullError("the pixel buffer");
    if (changed == nullptr) return NullError("the changed rectangle");
    vumara::PixelRect rect;
    const vumara_status status =
        From(control->control->Draw({rgba, width, height, stride}, &rect), VUMARA_ERROR_ARGUMENT);
    // The rectangle is written only on success; after a failure the caller's four numbers are what
    // they were.
    if (status == VUMARA_OK) changed[0] = rect.x, changed[1] = rect.y, changed[2] = rect.width, changed[3] = rect.height;
    return status;
  });
}

vumara_status vumara_pixels(const vumara_control* control, uint32_t* pixels, size_t capacity, size_t* count) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (pixels == nullptr && capacity != 0) return NullError("the pixel buffer");
    // Without a window Pixels() returns an empty list, which would pass the checks below as a
    // success with no pixels.
    if (control->control->Width() <= 0) return Fail(VUMARA_ERROR_STATE, "the control has no window");
    const std::vector<uint32_t> window = control->control->Pixels();
    if (capacity < window.size()) {
      if (count != nullptr) *count = window.size();
      return ShortBuffer(window.size(), capacity, "pixels");
    }
    std::copy(window.begin(), window.end(), pixels);
    if (count != nullptr) *count = window.size();
    return Succeed();
  });
}

vumara_status vumara_lend_pixels(const vumara_control* control, vumara_pixel_reader read, void* user) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (read == nullptr) return NullError("the pixel reader");
    // The reader gets the window's pixels in place, not a copy, so its pointer holds only until it
    // returns. It runs before this call does, which is why capturing by reference is enough.
    const Status status = control->control->LendPixels(
        [&](std::span<const uint32_t> pixels, int32_t width, int32_t height) { read(pixels.data(), width, height, user); });
    // The lambda is never empty, so the failures left are a missing window and one without pixels,
    // both a matter of state.
    return From(status, VUMARA_ERROR_STATE);
  });
}

vumara_status vumara_stop_repaint_worker(vumara_control* control) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    control->control->StopRepaintWorker();
    return Succeed();
  });
}

vumara_status vumara_resize(vumara_control* control, int32_t width, int32_t height) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    // Without a window only the extent changes. Under AutoSize the control may settle on another
    // size than the one asked for; vumara_snap_size tells it beforehand.
    return From(control->control->Resize(width, height), VUMARA_ERROR_ARGUMENT);
  });
}

vumara_status vumara_snap_size(const vumara_control* control, int32_t width, int32_t height, int32_t* snapped_width,
                               int32_t* snapped_height) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (snapped_width == nullptr || snapped_height == nullptr) return NullError("the snapped size out pointer");
    // A local pair takes the result, so a refused size leaves both of the caller's numbers
    // untouched. The size comes back as given unless AutoSize is on and the line type takes the
    // bar layout.
    std::pair<int32_t, int32_t> size;
    if (const Status status = control->control->SnapSize(width, height, &size); !status) {
      return Fail(VUMARA_ERROR_ARGUMENT, status.message());
    }
    *snapped_width = size.first;
    *snapped_height = size.second;
    return Succeed();
  });
}

// --- The record.

vumara_status vumara_save_record(const vumara_control* control, uint8_t* record, size_t capacity, size_t* length) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (record == nullptr && capacity != 0) return NullError("the record buffer");
    const std::vector<uint8_t> bytes = control->control->SaveRecord();
    // SaveRecord() reports failure as an empty list. This must come before the capacity check,
    // which an empty list would always pass.
    if (bytes.empty()) return Fail(VUMARA_ERROR_FAILED, "the control could not save its record");
    if (capacity < bytes.size()) {
      if (length != nullptr) *length = bytes.size();
      return Fail(VUMARA_ERROR_BUFFER_TOO_SMALL, "a record needs " + std::to_string(bytes.size()) +
                                                     " bytes; the buffer has " + std::to_string(capacity));
    }
    std::copy(bytes.begin(), bytes.end(), record);
    if (length != nullptr) *length = bytes.size();
    return Succeed();
  });
}

vumara_status vumara_load_record(vumara_control* control, const uint8_t* record, size_t length) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (record == nullptr && length != 0) return NullError("the record");
    // The C++ call tries the bytes on a scratch control first, so a record refused there leaves
    // this control as it was.
    return From(control->control->LoadRecord(std::span<const uint8_t>(record, length)), VUMARA_ERROR_RECORD);
  });
}

vumara_status vumara_save_record_file(const vumara_control* control, const char* path) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (path == nullptr) return NullError("the path");
    // A record the control could not produce is reported as a file error too, and only the message
    // tells the two apart.
    return From(control->control->SaveRecordFile(path), VUMARA_ERROR_FILE);
  });
}

vumara_status vumara_load_record_file(vumara_control* control, const char* path) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (path == nullptr) return NullError("the path");
    // The status is chosen by how the message starts, so the wording of the file reader's error
    // matters. A refused record's message starts with the path in quotes, so even a path that
    // begins with "cannot read" is not mistaken for an unread file.
    const Status status = control->control->LoadRecordFile(path);
    if (status) return Succeed();
    // A file that could not be read says so first; the rest are records
    // the control refused.
    const bool unread = status.message().starts_with("cannot read");
    return Fail(unread ? VUMARA_ERROR_FILE : VUMARA_ERROR_RECORD, status.message());
  });
}

vumara_status vumara_record_size(const vumara_control* control, int32_t* width, int32_t* height) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (width == nullptr || height == nullptr) return NullError("the width or height out pointer");
    // Worked out from the control's extent, not from its window, so it answers before a window is
    // opened.
    const std::pair<int32_t, int32_t> size = control->control->RecordSize();
    *width = size.first;
    *height = size.second;
    return Succeed();
  });
}

}  // extern "C"
