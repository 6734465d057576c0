// The public Control over CVumara2: this object is the control's in-place
// site (as a container is), keeps the window at the rectangle the control
// asks for, and turns the caller's spans and buffers into the safe arrays,
// device contexts and streams the control works with.
#include "control/control.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "analysis/analysis.h"
#include "control/persistence.h"
#include "embed/names.h"
#include "platform/clock.h"
#include "platform/graphics.h"
#include "platform/hosting.h"
#include "platform/portable/raster.h"
#include "platform/thread.h"
#include "render/line_types.h"
#include "vumara/vumara.h"

namespace vumara {
namespace {

// The largest side in pixels for windows, Draw buffers and snapped sizes. SideError's message
// spells the number out, so the two must change together.
constexpr int32_t kMaxSide = 8192;
// 67,108,864. The bound also keeps the sample count well inside a LONG, which Send relies on for
// the array's upper bound.
constexpr size_t kMaxBlockSamples = size_t{1} << 26;

// Returns a default Status, which tests as success, when both sides are in range; callers return
// the error as it is.
Status SideError(int32_t width, int32_t height) {
  if (width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide) return {};
  return Status::Error("a size of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels is outside 1 to 8192 a side");
}

// The cast to unsigned prints a failing, negative HRESULT as its usual eight digits, such as
// 0x80004005. Ten characters and the terminator fit the buffer.
std::string HexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

// 0x00RRGGBB as the word of R, G, B, 255 in memory order.
uint32_t RgbaWord(uint32_t p) {
  if constexpr (std::endian::native == std::endian::little) {
    return 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
  } else {
    return (p << 8) | 0xFFu;
  }
}

// 0x00RRGGBB to R, G, B, 255: one word a pixel, its bytes in memory order.
// One copy for both kinds of draw (the web module's size counts).
[[gnu::noinline]] void StoreRgba(const uint32_t* from, int32_t width, uint8_t* to) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t p = from[x];
    const uint32_t word = RgbaWord(p);
    std::memcpy(to + 4 * static_cast<size_t>(x), &word, sizeof word);
  }
}

// Whether the eight pixels from x on differ from what `to` holds for them.
bool EightDiffer(const uint32_t* from, const uint8_t* to, int32_t x) {
  uint32_t differ = 0;
  for (int32_t k = 0; k < 8; ++k) {
    uint32_t old;
    std::memcpy(&old, to + 4 * static_cast<size_t>(x + k), sizeof old);
    differ |= old ^ RgbaWord(from[x + k]);
  }
  return differ != 0;
}

bool Differs(const uint32_t* from, const uint8_t* to, int32_t x) {
  uint32_t old;
  std::memcpy(&old, to + 4 * static_cast<size_t>(x), sizeof old);
  return old != RgbaWord(from[x]);
}

// StoreRgba of the pixels of a row that differ from what `to` holds: the
// span from the first to the last of them, which it returns as
// [first, end) (empty, first == end, when none does). Eight at a time
// from either end, where the compiler widens the comparison.
std::pair<int32_t, int32_t> StoreRgbaChanges(const uint32_t* from, int32_t width, uint8_t* to) {
  int32_t first = 0;
  while (first + 8 <= width && !EightDiffer(from, to, first)) first += 8;
  while (first < width && !Differs(from, to, first)) ++first;
  if (first == width) return {width, width};
  int32_t end = width;
  while (end - 8 > first && !EightDiffer(from, to, end - 8)) end -= 8;
  while (!Differs(from, to, end - 1)) --end;
  StoreRgba(from + first, end - first, to + 4 * static_cast<size_t>(first));
  return {first, end};
}

}  // namespace

Status Status::Error(std::string message) {
  Status status;
  // A blank message is replaced, so an error made here always has text to show.
  status.message_ = message.empty() ? std::string("failed") : std::move(message);
  return status;
}

const char* Version() { return VUMARA_VERSION; }

struct ManualTime::Impl {
  // Time starts at 0 and moves when Advance is called.
  explicit Impl(platform::ManualClock::Workers workers) : clock(0, workers) {}
  platform::ManualClock clock;
};

// Lengths below 1 are answered here with 0 and do not reach the analysis code.
int32_t TransformLength(int64_t blockFrames) { return blockFrames < 1 ? 0 : analysis::TransformLength(blockFrames); }

ManualTime::ManualTime() : ManualTime(WorkerCalls::kThreads) {}
ManualTime::ManualTime(WorkerCalls calls)
    : impl_(std::make_unique<Impl>(calls == WorkerCalls::kInline ? platform::ManualClock::Workers::kInline
                                                                 : platform::ManualClock::Workers::kThreads)) {}
ManualTime::~ManualTime() = default;
void ManualTime::Advance(uint32_t ms) { impl_->clock.Advance(ms); }
uint32_t ManualTime::Now() const { return impl_->clock.TickCount(); }

// The control with its repaint worker's calls reported to the caller.
class WatchedControl final : public CVumara2 {
 public:
  WatchedControl(platform::Clock& clock, std::function<void()> on_repaint)
      : CVumara2(clock), on_repaint_(std::move(on_repaint)) {}
  HRESULT OnTimer() override {
    // The control's own work comes first, so the callback runs after the tick has been handled. It
    // runs on the thread that called OnTimer, and its return does not alter the result.
    const HRESULT hr = CVumara2::OnTimer();
    // Calling an empty std::function would throw, so a control created without a callback skips
    // it.
    if (on_repaint_) on_repaint_();
    return hr;
  }

 private:
  // Const after construction, so the thread that runs OnTimer can read it without a lock.
  const std::function<void()> on_repaint_;
};

struct Control::Impl final : host::InPlaceSite {
  Impl(platform::Clock& clock, std::function<void()> on_repaint) : control(clock, std::move(on_repaint)) {
    control.SetClientSite(this);
  }
  ~Impl() {
    // Closed while the site is still attached, so the control can reach it during shutdown; only
    // then is the pointer cleared.
    control.Close();
    control.SetClientSite(nullptr);
  }

  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  // Position and clip are the same rectangle, so the control is not clipped within its area.
  HRESULT GetWindowContext(RECT* p, RECT* clip) override {
    if (p == nullptr || clip == nullptr) return E_POINTER;
    *p = pos;
    *clip = pos;
    return S_OK;
  }
  // A container gives the control the rectangle it asks for.
  HRESULT OnPosRectChange(const RECT& r) override {
    // Stored before the control is told, so that GetWindowContext would already answer with the
    // new rectangle.
    pos = r;
    return control.SetObjectRects(&r, &r);
  }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }

  // Sets the extent to width x height pixels (snapped under AutoSize) and
  // activates the control at the extent's size, so the first paint finds
  // the two in agreement.
  Status Activate(int32_t width, int32_t height) {
    SIZEL pixels{width, height};
    SIZEL extent{};
    host::PixelsToHimetric(&pixels, &extent);
    control.SetExtent(DVASPECT_CONTENT, &extent);
    // Read back rather than reused, because SetExtent may have snapped the size. Converting this
    // extent to pixels gives the size the control will compare its rectangle with.
    control.GetExtent(DVASPECT_CONTENT, &extent);
    host::HimetricToPixels(&extent, &pixels);
    // Must be set before the verb runs: GetWindowContext hands out pos, which is empty until now.
    pos = RECT{0, 0, pixels.cx, pixels.cy};
    // A successful verb is not enough; without a frame window there is nothing to paint into.
    if (FAILED(control.DoVerb(host::kVerbInPlaceActivate)) || control.FrameWindow() == nullptr) {
      return Status::Error("the control could not be activated in an off-screen window");
    }
    return {};
  }

  // The bitmap Draw composes into, of the buffer's size: kept from one draw
  // to the next while that size stays (a page draws every animation frame),
  // since each draw covers every pixel of it.
  gfx::Bitmap* DrawSurface(int32_t width, int32_t height) {
    const gfx::Size size = gfx::BitmapSize(drawSurface.get());
    if (size.cx != width || size.cy != height) {
      drawSurface.reset();  // the old one's memory goes first
      drawSurface.reset(gfx::CreateCompatibleBitmap(nullptr, width, height));
    }
    return drawSurface.get();
  }
  // Control::Draw; with `changed`, only the pixels that differ from the
  // buffer's are stored, and their bounds told.
  Status Draw(const RgbaBuffer& buffer, PixelRect* changed);

  WatchedControl control;
  RECT pos{};
  gfx::OwnedBitmap drawSurface;
};

Control::Control(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
Control::~Control() = default;

std::unique_ptr<Control> Control::Create(const ControlOptions& options, Status* status) {
  // Without a window the width and height are not looked at, so any values pass.
  Status result = options.window ? SideError(options.width, options.height) : Status();
  std::unique_ptr<Impl> impl;
  if (result) {
    // The clock is passed by reference and stays the property of the caller's ManualTime; without
    // one, the system clock is used.
    platform::Clock& clock =
        options.time != nullptr ? static_cast<platform::Clock&>(options.time->impl_->clock) : platform::SystemClock();
    impl = std::make_unique<Impl>(clock, options.onRepaint);
    if (options.window) result = impl->Activate(options.width, options.height);
  }
  if (status != nullptr) *status = result;
  // If activation failed, impl is destroyed on this return, which closes the control and detaches
  // its site.
  if (!result) return nullptr;
  return std::unique_ptr<Control>(new Control(std::move(impl)));
}

Status Control::OpenWindow(int32_t width, int32_t height) {
  // Checked before the size, so a second call reports the existing window even when its size is
  // also out of range.
  if (impl_->control.FrameWindow() != nullptr) return Status::Error("the control has a window already");
  if (Status size = SideError(width, height); !size) return size;
  return impl_->Activate(width, height);
}

Status Control::Set(std::string_view name, std::string_view value) {
  Property property{};
  int32_t parsed = 0;
  // Nothing reaches the control unless the text parses; the message from the parser is returned as
  // it is.
  if (Status status = ParseValue(name, value, &property, &parsed); !status) return status;
  return Set(property, parsed);
}

std::optional<std::string> Control::Get(std::string_view name) const {
  const PropertyInfo* property = FindProperty(name);
  if (property == nullptr) return std::nullopt;
  // Only an unknown name gives nullopt. A known property that cannot be read is formatted as 0,
  // since the numeric Get answers 0 on failure.
  return FormatValue(*property, Get(property->id));
}

Status Control::Set(Property property, int32_t value) {
  const auto id = static_cast<persist::DispId>(property);
  // The property's declared type decides how the value is wrapped, and VT_EMPTY marks an id with
  // no property.
  const VARTYPE type = persist::PropertyType(id);
  if (type == VT_EMPTY) return Status::Error("no property has the id " + std::to_string(id));
  // The unsigned form keeps the bit pattern, so a system colour held as a negative number goes in
  // as 0x80000005. The boolean form narrows to 16 bits, where -1 stays VARIANT_TRUE.
  const persist::Variant variant = type == VT_UI4    ? persist::Variant::UI4(static_cast<uint32_t>(value))
                                   : type == VT_BOOL ? persist::Variant::Bool(static_cast<VARIANT_BOOL>(value))
                                                     : persist::Variant::I4(value);
  const HRESULT hr = impl_->control.Properties().PutProperty(id, variant);
  // Unknown ids were turned away above, so this code is reported as a property that can be read
  // but not set.
  if (hr == persist::kDispMemberNotFound) return Status::Error(embed::ReadOnlyMessage(property));
  if (FAILED(hr)) return Status::Error("the control refused the value (" + HexCode(hr) + ")");
  return {};
}

int32_t Control::Get(Property property) const {
  persist::Variant value;
  // A failed read gives 0, which the caller cannot tell from a stored 0.
  if (FAILED(impl_->control.Properties().GetProperty(static_cast<persist::DispId>(property), &value))) return 0;
  return static_cast<int32_t>(value.integer);
}

Status Control::SetFormat(int32_t sampleRate, int32_t channels) {
  // Both arguments are checked before the control is touched, so a refused call leaves the format
  // as it was.
  if (channels != 1 && channels != 2) {
    return Status::Error("blocks have 1 or 2 channels, not " + std::to_string(channels));
  }
  if (sampleRate < 1) return Status::Error("a sample rate must be positive, not " + std::to_string(sampleRate));
  impl_->control.SetFormatArray(static_cast<FrequencyConstants>(sampleRate), channels == 1 ? MONO : STEREO);
  return {};
}

Status Control::Send(std::span<const int16_t> samples) {
  if (samples.size() > kMaxBlockSamples) {
    return Status::Error("a block holds at most 2^26 samples, not " + std::to_string(samples.size()));
  }
  // A descriptor on the stack around the caller's samples: nothing is copied here, and the span
  // has to stay valid for the whole call.
  SAFEARRAY array;
  array.vt = VT_I2;
  array.cDims = 1;
  array.lowerBound = 0;
  // The upper bound is inclusive: 1024 samples give 1023, and an empty span gives -1, an array of
  // no elements.
  array.upperBound = static_cast<LONG>(samples.size()) - 1;
  array.data = samples.data();
  SAFEARRAY* pointer = &array;
  const HRESULT hr = impl_->control.SendArray(&pointer);
  if (hr == E_OUTOFMEMORY) return Status::Error("out of memory for the block's analysis");
  if (FAILED(hr)) return Status::Error("the control refused the block (" + HexCode(hr) + ")");
  return {};
}

std::vector<LineReading> Control::Lines() const {
  CMyLineList& lines = impl_->control.Lines();
  // Held across the count and the reads, so the readings belong to one state of the list.
  platform::LockGuard hold(lines.LineListLock());
  // A negative count would turn into a huge size_t, so it is raised to 0 first.
  std::vector<LineReading> readings(static_cast<size_t>(std::max(lines.Count(), 0)));
  for (size_t i = 0; i < readings.size(); ++i) {
    const LineState* line = lines.GetLine(static_cast<int32_t>(i));
    // A missing line keeps its default reading, so an index in the result is still the line's
    // number.
    if (line != nullptr) readings[i] = LineReading{line->level, line->tick};
  }
  return readings;
}

// Tells which transform bins, and so which frequencies, feed each line for a given block length
// and sample rate. It works from the current properties and needs no block to have been sent.
Status Control::LineBands(int32_t blockFrames, int32_t sampleRate, std::vector<std::optional<LineBand>>* bands) const {
  if (bands == nullptr) return Status::Error("the band list is null");
  if (blockFrames < 1 || static_cast<size_t>(blockFrames) > kMaxBlockSamples) {
    return Status::Error("a block holds 1 to 2^26 frames, not " + std::to_string(blockFrames));
  }
  if (sampleRate < 1) return Status::Error("a sample rate must be positive, not " + std::to_string(sampleRate));
  const int32_t count = std::max(Get(Property::LineCount), 0);
  const int32_t view = Get(Property::FFTViewType);
  const int32_t y_pos = Get(Property::YPos);
  const int32_t n = analysis::TransformLength(blockFrames);
  // Sized before the early return below, so the caller gets one entry per line even when the
  // transform is shorter than the line count; all of them are then empty.
  bands->assign(static_cast<size_t>(count), std::nullopt);
  if (n < count) return {};
  // The width of one bin. At 44100 Hz with n = 1024 it is about 43.07 Hz, so a line over bins 10
  // to 13 runs from 430.7 to 559.9 Hz with its centre at 495.3.
  const double bin_hz = static_cast<double>(sampleRate) / n;
  for (int32_t line = 0; line < count; ++line) {
    const analysis::BinRange r = analysis::LineBinRange(n, count, view, y_pos, line);
    // An empty range means that no bin feeds the line; its entry stays nullopt.
    if (r.high < r.low) continue;
    // A line's level is the mean of its bins' levels; its centre is the
    // mean of their frequencies.
    (*bands)[static_cast<size_t>(line)] =
        LineBand{r.low, r.high, r.low * bin_hz, (r.low + r.high) * bin_hz / 2.0, r.high * bin_hz};
  }
  return {};
}

void Control::Repaint() { impl_->control.Repaint(); }

int32_t Control::Width() const {
  // The size comes from the window's surface, so it can differ from the size asked for when
  // AutoSize has snapped it.
  const gfx::Window* window = impl_->control.FrameWindow();
  return window == nullptr ? 0 : gfx::WindowSurfaceSize(window).cx;
}
int32_t Control::Height() const {
  const gfx::Window* window = impl_->control.FrameWindow();
  return window == nullptr ? 0 : gfx::WindowSurfaceSize(window).cy;
}

std::vector<uint32_t> Control::Pixels() const {
  std::vector<uint32_t> pixels;
  // Without a window the result is empty, not an error.
  if (const gfx::Window* window = impl_->control.FrameWindow(); window != nullptr) {
    gfx::ReadWindowPixels(window, &pixels);
  }
  return pixels;
}

Status Control::LendPixels(const PixelReader& use) const {
  if (!use) return Status::Error("the pixel reader is empty");
  const gfx::Window* window = impl_->control.FrameWindow();
  if (window == nullptr) return Status::Error("the control has no window");
  // The reader sees the pixels where they lie instead of a copy, so the span must not be kept
  // after the callback returns.
  const gfx::Size size = gfx::ReadWindowPixelsInPlace(window, [&](const uint32_t* pixels, gfx::Size lent) {
    use(std::span<const uint32_t>(pixels, static_cast<size_t>(lent.cx) * lent.cy), lent.cx, lent.cy);
  });
  // The returned size shows whether there was anything to lend.
  if (size.cx <= 0 || size.cy <= 0) return Status::Error("the control's window has no pixels");
  return {};
}

void Control::StopRepaintWorker() { impl_->control.RepaintTimer().Stop(); }

Status Control::Draw(const RgbaBuffer& buffer) { return impl_->Draw(buffer, nullptr); }

Status Control::Draw(const RgbaBuffer& buffer, PixelRect* changed) {
  if (changed == nullptr) return Status::Error("the changed rectangle is null");
  return impl_->Draw(buffer, changed);
}

Status Control::Impl::Draw(const RgbaBuffer& buffer, PixelRect* changed) {
  if (buffer.data == nullptr) return Status::Error("the buffer is null");
  if (Status size = SideError(buffer.width, buffer.height); !size) return size;
  if (buffer.stride < static_cast<size_t>(buffer.width) * 4) {
    return Status::Error("a stride of " + std::to_string(buffer.stride) + " bytes is less than 4 x the width");
  }
  gfx::Bitmap* bitmap = DrawSurface(buffer.width, buffer.height);
  gfx::MemoryDc memory(nullptr, bitmap);
  if (memory.get() == nullptr) {
    return Status::Error("out of memory for a " + std::to_string(buffer.width) + " x " +
                         std::to_string(buffer.height) + " frame");
  }
  const RECT bounds{0, 0, buffer.width, buffer.height};
  const HRESULT hr = control.Draw(DVASPECT_CONTENT, memory.get(), &bounds);
  memory.Deselect();
  if (FAILED(hr)) return Status::Error("the control could not draw (" + HexCode(hr) + ")");
  const uint32_t* pixels = gfx::BitmapPixels(bitmap);
  if (changed == nullptr) {
    for (int32_t y = 0; y < buffer.height; ++y) {
      StoreRgba(pixels + static_cast<size_t>(y) * buffer.width, buffer.width, buffer.data + y * buffer.stride);
    }
    return {};
  }
  int32_t left = buffer.width, right = 0, top = buffer.height, bottom = 0;
  for (int32_t y = 0; y < buffer.height; ++y) {
    const auto [first, end] =
        StoreRgbaChanges(pixels + static_cast<size_t>(y) * buffer.width, buffer.width, buffer.data + y * buffer.stride);
    if (first == end) continue;
    left = std::min(left, first), right = std::max(right, end);
    top = std::min(top, y), bottom = y + 1;
  }
  *changed = top < bottom ? PixelRect{left, top, right - left, bottom - top} : PixelRect{};
  return {};
}

Status Control::Resize(int32_t width, int32_t height) {
  if (Status size = SideError(width, height); !size) return size;
  // As a container resizes a control: the new extent first (snapped under
  // AutoSize), then the position rectangle, which the control fits to it.
  SIZEL pixels{width, height};
  SIZEL extent{};
  host::PixelsToHimetric(&pixels, &extent);
  HRESULT hr = impl_->control.SetExtent(DVASPECT_CONTENT, &extent);
  // Without a window only the extent changes; there is no rectangle to move.
  if (SUCCEEDED(hr) && impl_->control.FrameWindow() != nullptr) {
    // The top left corner stays put. The rectangle has the size asked for, not the snapped one.
    impl_->pos = RECT{impl_->pos.left, impl_->pos.top, impl_->pos.left + width, impl_->pos.top + height};
    hr = impl_->control.SetObjectRects(&impl_->pos, &impl_->pos);
  }
  if (FAILED(hr)) return Status::Error("the control refused the size (" + HexCode(hr) + ")");
  return {};
}

Status Control::SnapSize(int32_t width, int32_t height, std::pair<int32_t, int32_t>* size) const {
  if (size == nullptr) return Status::Error("the size is null");
  if (Status sides = SideError(width, height); !sides) return sides;
  *size = {width, height};
  if (Get(Property::AutoSize) != 0 && render::TakesBarLayout(Get(Property::LineType))) {
    // By the control's own rule for the window's size.
    const SIZEL snapped = impl_->control.SnappedSize(width, height);
    *size = {snapped.cx, snapped.cy};
  }
  return {};
}

void Control::RunPendingWork() { platform::DispatchMessages(); }

std::vector<uint8_t> Control::SaveRecord() const {
  persist::MemoryStream stream;
  // Failure is reported as an empty vector, which SaveRecordFile tests for.
  if (FAILED(impl_->control.Persistence().Save(&stream, true))) return {};
  return stream.Bytes();
}

std::pair<int32_t, int32_t> Control::RecordSize() const {
  // Taken from the extent rather than the window, so it also works before a window is opened.
  SIZEL extent{};
  impl_->control.GetExtent(DVASPECT_CONTENT, &extent);
  SIZEL pixels{};
  host::HimetricToPixels(&extent, &pixels);
  return {pixels.cx, pixels.cy};
}

Status Control::LoadRecord(std::span<const uint8_t> record) {
  // Load applies each entry as it reads it; a record that fails halfway
  // would leave a mix. Try it on a scratch control first, so a failed load
  // changes nothing here. Its clock makes the timers' calls itself (it is
  // never advanced): the trial starts no thread, on any build.
  const std::vector<uint8_t> bytes(record.begin(), record.end());
  {
    platform::ManualClock scratch_clock(0, platform::ManualClock::Workers::kInline);
    CVumara2 scratch(scratch_clock);
    persist::MemoryStream trial(bytes);
    const HRESULT hr = scratch.Persistence().Load(&trial);
    if (FAILED(hr)) return Status::Error("not a property record the control can load (" + HexCode(hr) + ")");
  }
  persist::MemoryStream stream(bytes);
  const HRESULT hr = impl_->control.Persistence().Load(&stream);
  if (FAILED(hr)) return Status::Error("not a property record the control can load (" + HexCode(hr) + ")");
  return {};
}

Status Control::SaveRecordFile(const std::string& path) const {
  const std::vector<uint8_t> record = SaveRecord();
  // Stops before the file is written, so a failed save does not replace an existing record with an
  // empty one.
  if (record.empty()) return Status::Error("the control could not save its record");
  std::string error;
  if (!embed::WriteFileReplacing(path, record, &error)) return Status::Error(std::move(error));
  return {};
}

Status Control::LoadRecordFile(const std::string& path) {
  std::vector<uint8_t> record;
  std::string error;
  if (!embed::ReadFileUpTo(path, persist::kMaxRecordSize, &record, &error)) return Status::Error(std::move(error));
  Status status = LoadRecord(record);
  if (!status) return Status::Error("\"" + path + "\" is " + status.message());
  return status;
}

}  // namespace vumara
