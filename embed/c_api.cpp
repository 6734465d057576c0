// The C interface over the C++ API: each call checks its pointers and
// lengths, converts, calls the C++ API once and turns its Status into a
// vumara_status and the thread's message. No behaviour lives here, and no
// exception leaves a call.
#include "vumara/vumara_c.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vumara/vumara.h"

struct vumara_time {
  explicit vumara_time(vumara::WorkerCalls calls) : time(calls) {}
  vumara::ManualTime time;
};

struct vumara_control {
  std::unique_ptr<vumara::Control> control;
};

namespace {

using vumara::Property;
using vumara::PropertyInfo;
using vumara::Status;

// The C ids are the control's dispids, held to its table in embed/names.cpp.

// The header's version macros are the project's version.
#define VUMARA_C_TEXT(x) #x
#define VUMARA_C_NUMBER(x) VUMARA_C_TEXT(x)
static_assert(std::string_view(VUMARA_VERSION) == VUMARA_C_NUMBER(VUMARA_VERSION_MAJOR) "." VUMARA_C_NUMBER(
                                                      VUMARA_VERSION_MINOR) "." VUMARA_C_NUMBER(VUMARA_VERSION_PATCH),
              "include/vumara/vumara_c.h's VUMARA_VERSION_* must follow the project's version");
#undef VUMARA_C_NUMBER
#undef VUMARA_C_TEXT

// The largest block the C++ API takes, in samples.
constexpr size_t kMaxBlockSamples = size_t{1} << 26;

thread_local std::string last_error;

vumara_status Succeed() {
  last_error.clear();
  return VUMARA_OK;
}

vumara_status Fail(vumara_status status, std::string message) {
  last_error = std::move(message);
  return status;
}

vumara_status From(const Status& status, vumara_status kind) {
  return status ? Succeed() : Fail(kind, status.message());
}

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

vumara_status NullError(const char* what) { return Fail(VUMARA_ERROR_ARGUMENT, std::string(what) + " is null"); }

// The C text of the property descriptions, made once: the C++ API's views
// need not end in a NUL.
struct CatalogueEntry {
  std::string name, type_name, unit, meaning, accepts;
  std::vector<std::string> enumerator_names;
  std::vector<vumara_enumerator> enumerators;
  vumara_property_info info{};
};

vumara_property_type TypeOf(std::string_view name) {
  if (name == "colour") return VUMARA_TYPE_COLOUR;
  if (name == "boolean") return VUMARA_TYPE_BOOLEAN;
  if (name == "enumeration") return VUMARA_TYPE_ENUMERATION;
  return VUMARA_TYPE_INTEGER;
}

const std::vector<CatalogueEntry>& Catalogue() {
  static const std::vector<CatalogueEntry> catalogue = [] {
    const std::span<const PropertyInfo> properties = vumara::Properties();
    std::vector<CatalogueEntry> entries(properties.size());
    for (size_t i = 0; i < properties.size(); ++i) {
      const PropertyInfo& p = properties[i];
      CatalogueEntry& e = entries[i];
      e.name = p.name;
      e.type_name = p.type;
      e.unit = p.unit;
      e.meaning = p.meaning;
      e.accepts = p.accepts;
      for (const vumara::EnumeratorInfo& each : p.enumerators) e.enumerator_names.emplace_back(each.name);
      for (size_t k = 0; k < p.enumerators.size(); ++k) {
        e.enumerators.push_back({e.enumerator_names[k].c_str(), p.enumerators[k].value});
      }
      e.info.size = sizeof(vumara_property_info);
      e.info.name = e.name.c_str();
      e.info.id = static_cast<int32_t>(p.id);
      e.info.type = TypeOf(p.type);
      e.info.type_name = e.type_name.c_str();
      e.info.default_value = p.defaultValue;
      e.info.low = p.low;
      e.info.high = p.high;
      e.info.enumerators = e.enumerators.empty() ? nullptr : e.enumerators.data();
      e.info.enumerator_count = e.enumerators.size();
      e.info.unit = e.unit.c_str();
      e.info.meaning = e.meaning.c_str();
      e.info.accepts = e.accepts.c_str();
      e.info.read_only = p.readOnly ? 1 : 0;
      e.info.in_record = p.inRecord ? 1 : 0;
    }
    return entries;
  }();
  return catalogue;
}

const PropertyInfo* ById(int32_t id) {
  for (const PropertyInfo& p : vumara::Properties()) {
    if (static_cast<int32_t>(p.id) == id) return &p;
  }
  return nullptr;
}

vumara_status UnknownId(int32_t id) {
  return Fail(VUMARA_ERROR_UNKNOWN_PROPERTY, "no property has the id " + std::to_string(id));
}

// An out structure the caller sized: this library knows one size of each.
vumara_status CheckSize(size_t size, size_t known, const char* what) {
  if (size == known) return VUMARA_OK;
  return Fail(VUMARA_ERROR_ARGUMENT, std::string("the ") + what + " structure's size is " + std::to_string(size) +
                                         " bytes; this library knows " + std::to_string(known));
}

vumara_status CopyInfo(size_t index, vumara_property_info* info) {
  if (info == nullptr) return NullError("the property description");
  if (const vumara_status size = CheckSize(info->size, sizeof(vumara_property_info), "vumara_property_info");
      size != VUMARA_OK) {
    return size;
  }
  *info = Catalogue()[index].info;
  return Succeed();
}

size_t IndexOf(const PropertyInfo* property) {
  return static_cast<size_t>(property - vumara::Properties().data());
}

// Text out under the buffer rule: all of it with its NUL, or nothing.
vumara_status CopyText(const std::string& value, char* text, size_t capacity, size_t* length) {
  if (text == nullptr && capacity != 0) return NullError("the text buffer");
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

vumara_status ShortBuffer(size_t needed, size_t capacity, const char* what) {
  return Fail(VUMARA_ERROR_BUFFER_TOO_SMALL, std::string("the ") + what + " need " + std::to_string(needed) +
                                                 " entries; the buffers have " + std::to_string(capacity));
}

// Kinds of a failed property write, from what the C++ API's checks found.
vumara_status ParseFailure(const char* name) {
  const PropertyInfo* property = vumara::FindProperty(name);
  if (property == nullptr) return VUMARA_ERROR_UNKNOWN_PROPERTY;
  if (property->readOnly) return VUMARA_ERROR_READ_ONLY;
  return VUMARA_ERROR_VALUE;
}

}  // namespace

extern "C" {

const char* vumara_version(void) { return vumara::Version(); }

const char* vumara_last_error(void) { return last_error.c_str(); }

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

uint32_t vumara_time_now(const vumara_time* time) { return time == nullptr ? 0 : time->time.Now(); }

void vumara_time_destroy(vumara_time* time) { delete time; }

// --- The control.

void vumara_options_init(vumara_options* options) {
  if (options == nullptr) return;
  const vumara::ControlOptions defaults;
  *options = vumara_options{};
  options->size = sizeof(vumara_options);
  options->width = defaults.width;
  options->height = defaults.height;
  options->window = defaults.window ? 1 : 0;
}

vumara_status vumara_create(const vumara_options* options, vumara_control** control) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control out pointer");
    vumara_options given;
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
    cpp.time = given.time != nullptr ? &given.time->time : nullptr;
    cpp.window = given.window != 0;
    if (given.on_repaint != nullptr) {
      cpp.onRepaint = [fn = given.on_repaint, user = given.user] { fn(user); };
    }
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
    if (control->control->Width() > 0) return Fail(VUMARA_ERROR_STATE, "the control has a window already");
    return From(control->control->OpenWindow(width, height), VUMARA_ERROR_ARGUMENT);
  });
}

vumara_status vumara_run_pending_work(vumara_control* control) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    control->control->RunPendingWork();
    return Succeed();
  });
}

// --- Properties.

size_t vumara_property_count(void) { return vumara::Properties().size(); }

vumara_status vumara_property_at(size_t index, vumara_property_info* info) {
  return Guard([&] {
    if (index >= vumara::Properties().size()) {
      return Fail(VUMARA_ERROR_ARGUMENT, "there are " + std::to_string(vumara::Properties().size()) +
                                             " properties; no index " + std::to_string(index));
    }
    return CopyInfo(index, info);
  });
}

vumara_status vumara_find_property(const char* name, vumara_property_info* info) {
  return Guard([&] {
    if (name == nullptr) return NullError("the property name");
    const PropertyInfo* property = vumara::FindProperty(name);
    if (property == nullptr) {
      // ParseValue's message says so with a suggestion.
      Property id{};
      int32_t value = 0;
      return Fail(VUMARA_ERROR_UNKNOWN_PROPERTY, vumara::ParseValue(name, "", &id, &value).message());
    }
    return CopyInfo(IndexOf(property), info);
  });
}

vumara_status vumara_property_by_id(int32_t id, vumara_property_info* info) {
  return Guard([&] {
    const PropertyInfo* property = ById(id);
    if (property == nullptr) return UnknownId(id);
    return CopyInfo(IndexOf(property), info);
  });
}

vumara_status vumara_parse_value(const char* name, const char* text, int32_t* id, int32_t* value) {
  return Guard([&] {
    if (name == nullptr) return NullError("the property name");
    if (text == nullptr) return NullError("the value text");
    if (id == nullptr || value == nullptr) return NullError("the id or value out pointer");
    Property property{};
    int32_t parsed = 0;
    const Status status = vumara::ParseValue(name, text, &property, &parsed);
    if (!status) return Fail(ParseFailure(name), status.message());
    *id = static_cast<int32_t>(property);
    *value = parsed;
    return Succeed();
  });
}

vumara_status vumara_format_value(int32_t id, int32_t value, char* text, size_t capacity, size_t* length) {
  return Guard([&] {
    const PropertyInfo* property = ById(id);
    if (property == nullptr) return UnknownId(id);
    return CopyText(vumara::FormatValue(*property, value), text, capacity, length);
  });
}

vumara_status vumara_set(vumara_control* control, const char* name, const char* text) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (name == nullptr) return NullError("the property name");
    if (text == nullptr) return NullError("the value text");
    const Status status = control->control->Set(name, text);
    if (status) return Succeed();
    const vumara_status kind = ParseFailure(name);
    // A value that parsed but that the control refused.
    Property id{};
    int32_t parsed = 0;
    const bool parses = vumara::ParseValue(name, text, &id, &parsed).ok();
    return Fail(parses ? VUMARA_ERROR_FAILED : kind, status.message());
  });
}

vumara_status vumara_get(const vumara_control* control, const char* name, char* text, size_t capacity,
                         size_t* length) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (name == nullptr) return NullError("the property name");
    const std::optional<std::string> value = control->control->Get(name);
    if (!value) {
      Property id{};
      int32_t parsed = 0;
      return Fail(VUMARA_ERROR_UNKNOWN_PROPERTY, vumara::ParseValue(name, "", &id, &parsed).message());
    }
    return CopyText(*value, text, capacity, length);
  });
}

vumara_status vumara_set_value(vumara_control* control, int32_t id, int32_t value) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    const PropertyInfo* property = ById(id);
    if (property == nullptr) return UnknownId(id);
    return From(control->control->Set(property->id, value),
                property->readOnly ? VUMARA_ERROR_READ_ONLY : VUMARA_ERROR_FAILED);
  });
}

vumara_status vumara_get_value(const vumara_control* control, int32_t id, int32_t* value) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (value == nullptr) return NullError("the value out pointer");
    const PropertyInfo* property = ById(id);
    if (property == nullptr) return UnknownId(id);
    *value = control->control->Get(property->id);
    return Succeed();
  });
}

// --- Audio and levels.

vumara_status vumara_set_format(vumara_control* control, int32_t sample_rate, int32_t channels) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    return From(control->control->SetFormat(sample_rate, channels), VUMARA_ERROR_ARGUMENT);
  });
}

vumara_status vumara_send(vumara_control* control, const int16_t* samples, size_t frames) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (samples == nullptr && frames != 0) return NullError("the samples");
    // ArrayChannels holds the enumerators MONO (1) and STEREO (2).
    const size_t channels = control->control->Get(Property::ArrayChannels) == 1 ? 1 : 2;
    if (frames > kMaxBlockSamples / channels) {
      return Fail(VUMARA_ERROR_ARGUMENT, "a block holds at most 2^26 samples, not " + std::to_string(frames) +
                                             " frames of " + std::to_string(channels));
    }
    const vumara_status sent = From(
        control->control->Send(std::span<const int16_t>(samples, frames * channels)), VUMARA_ERROR_FAILED);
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
    const std::vector<vumara::LineReading> lines = control->control->Lines();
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
    if (capacity < found.size()) {
      if (count != nullptr) *count = found.size();
      return ShortBuffer(found.size(), capacity, "bands");
    }
    for (size_t i = 0; i < found.size(); ++i) {
      bands[i] = vumara_band{};
      if (!found[i]) continue;
      bands[i] = vumara_band{1, found[i]->firstBin, found[i]->lastBin, found[i]->lowHz, found[i]->centreHz,
                             found[i]->highHz};
    }
    if (count != nullptr) *count = found.size();
    return Succeed();
  });
}

int32_t vumara_transform_length(int64_t block_frames) { return vumara::TransformLength(block_frames); }

// --- Pictures.

vumara_status vumara_repaint(vumara_control* control) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    control->control->Repaint();
    return Succeed();
  });
}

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
    return From(control->control->Draw({rgba, width, height, stride}), VUMARA_ERROR_ARGUMENT);
  });
}

vumara_status vumara_pixels(const vumara_control* control, uint32_t* pixels, size_t capacity, size_t* count) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (pixels == nullptr && capacity != 0) return NullError("the pixel buffer");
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
    const Status status = control->control->LendPixels(
        [&](std::span<const uint32_t> pixels, int32_t width, int32_t height) { read(pixels.data(), width, height, user); });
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
    return From(control->control->Resize(width, height), VUMARA_ERROR_ARGUMENT);
  });
}

vumara_status vumara_snap_size(const vumara_control* control, int32_t width, int32_t height, int32_t* snapped_width,
                               int32_t* snapped_height) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (snapped_width == nullptr || snapped_height == nullptr) return NullError("the snapped size out pointer");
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
    return From(control->control->LoadRecord(std::span<const uint8_t>(record, length)), VUMARA_ERROR_RECORD);
  });
}

vumara_status vumara_save_record_file(const vumara_control* control, const char* path) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (path == nullptr) return NullError("the path");
    return From(control->control->SaveRecordFile(path), VUMARA_ERROR_FILE);
  });
}

vumara_status vumara_load_record_file(vumara_control* control, const char* path) {
  return Guard([&] {
    if (control == nullptr) return NullError("the control");
    if (path == nullptr) return NullError("the path");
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
    const std::pair<int32_t, int32_t> size = control->control->RecordSize();
    *width = size.first;
    *height = size.second;
    return Succeed();
  });
}

}  // extern "C"
