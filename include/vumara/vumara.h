/// @file vumara.h
/// @brief The vumara control: an audio-spectrum control to embed in a program.
///
/// A Control takes blocks of 16-bit PCM, turns each block into one level in
/// decibels per line (bar) on a linear or logarithmic frequency axis, keeps a
/// peak tick per line that holds and then falls, and draws segmented LED bars
/// or curves into a window of its own, whose pixels a program reads or has
/// drawn into a buffer of its own. Its look is its property set (the names of
/// the automation interface: LineCount, LineType, BackColor, ...), which saves
/// to and loads from a 162-byte record.
///
/// @par Threads
/// A Control belongs to the thread that created it: call every
/// member function there (LendPixels alone may be called from any thread).
/// Its two workers run beside it: the repaint worker redraws the window every
/// 20 ms (10 ms after AutoRepaint is set true), telling the caller through
/// ControlOptions::onRepaint, and the tick worker lets the ticks fall. With a
/// ManualTime the workers run only inside ManualTime::Advance, on the thread
/// that calls it, at exact times: the same input then gives the same frames
/// on every machine.
///
/// @par Errors
/// No function throws. Those that can fail return a Status whose
/// message says why in one line; a failed call changes nothing.
#pragma once

// The header uses std::span and designated initialisers: C++20 or later.
#if __cplusplus < 202002L
#error "vumara/vumara.h needs C++20 or later (-std=c++20)"
#endif

#include <vumara/version.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// @cond internal
#if defined(VUMARA_SHARED_BUILD)
#define VUMARA_API [[gnu::visibility("default")]]
#else
#define VUMARA_API
#endif
/// @endcond

/// The vumara control and what goes with it: its time, its properties and
/// the buffers it draws into.
namespace vumara {

/// The running library's version, "2.0.0"; the record and the properties
/// are those of the control's automation interface 2.0. The macros of
/// `<vumara/version.h>` (::VUMARA_VERSION_NUMBER and the rest) tell the
/// version of the header a program was built with.
VUMARA_API const char* Version();

/// The outcome of a call that can fail: success, or a one-line message that
/// says why not. A Status the caller drops is a compiler warning
/// (`[[nodiscard]]`): cast it to void to drop it on purpose.
class [[nodiscard]] VUMARA_API Status {
 public:
  Status() = default;  ///< Success.
  /// A failure, with the one-line message that says why.
  static Status Error(std::string message);

  /// True on success.
  bool ok() const { return message_.empty(); }
  /// The same as ok(), for `if (!status)`.
  explicit operator bool() const { return ok(); }
  /// Why the call failed; empty on success.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

/// Where a ManualTime's worker calls run. kThreads: each worker keeps a
/// thread of its own, which Advance wakes and waits for, one worker at a
/// time, in time order and, at one instant, in the order they started; a
/// worker's start is complete when the call that started it returns, so its
/// first call comes one period after that call, at the period it gave,
/// however late its thread runs. kInline: Advance makes the calls itself on
/// its own thread, at the same times and in the same order, with no thread
/// hand-off per call (the same frames and levels, for less work).
enum class WorkerCalls { kThreads, kInline };

/// Time that moves only when the caller moves it, for offline rendering.
class VUMARA_API ManualTime {
 public:
  ManualTime();  ///< WorkerCalls::kThreads
  /// Time at 0, whose worker calls run where `calls` says.
  explicit ManualTime(WorkerCalls calls);
  ~ManualTime();
  ManualTime(const ManualTime&) = delete;
  ManualTime& operator=(const ManualTime&) = delete;

  /// Moves time on by `ms` milliseconds. Every worker call due on the way
  /// (tick passes, repaints) runs at its own time before Advance returns.
  /// Call it on the thread of the controls that use this time.
  void Advance(uint32_t ms);
  /// Milliseconds since this time was made (wraps after 49.7 days).
  uint32_t Now() const;

 private:
  friend class Control;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The properties by their dispatch ids. Values travel as 32-bit integers:
/// colours as OLE colours 0x00BBGGRR (system colours have the top bit set),
/// booleans as -1 (true) or 0 (a boolean keeps the low 16 bits of what is
/// written, as the control's put does: 1 reads back as 1), enumerations as
/// their values.
enum class Property : int32_t {
  BackColor = 11,
  BorderStyle = 12,
  BorderColor = 13,
  LineLowColor = 14,
  LineMidColor = 15,
  LineHighColor = 16,
  BackLineLowColor = 17,
  BackLineMidColor = 18,
  BackLineHighColor = 19,
  TickDelayTime = 20,
  TickReleaseTime = 21,
  SpotHeight = 22,
  SpotInterval = 23,
  LineCount = 24,
  MidPoint = 25,
  HighPoint = 26,
  LineInterval = 27,
  YPos = 28,
  XPos = 29,
  BorderWidth = 31,
  AutoRepaint = 32,
  ShowTicks = 33,
  FFTWindowType = 34,
  FFTViewType = 35,
  LineType = 36,
  AutoSize = 37,
  ArrayChannels = 38,   ///< read only: SetFormat writes it
  ArrayFrequency = 39,  ///< read only: SetFormat writes it
};

/// One named value of an enumeration property.
struct EnumeratorInfo {
  std::string_view name;  ///< "ltPolySpline"
  int32_t value;          ///< its value, as Control::Get(Property) gives it
};

/// What a person needs to know of a property.
struct PropertyInfo {
  std::string_view name;  ///< "LineCount"
  Property id;            ///< its dispatch id
  std::string_view type;  ///< "colour", "integer", "boolean" or "enumeration"
  int32_t defaultValue;   ///< the value of a new control
  /// @{
  /// What a write can store, low to high (writes outside are clamped where
  /// the property clamps).
  int64_t low, high;
  /// @}
  std::span<const EnumeratorInfo> enumerators;  ///< for enumerations
  std::string_view unit;                        ///< "ms", "px", "%", "lines", "Hz" or empty
  std::string_view meaning;  ///< what it does, in a line: the type library's help string
  bool readOnly;             ///< set by Control::SetFormat alone, never written
  std::string_view accepts;  ///< what a write takes, for people: "#RRGGBB or 0x00BBGGRR", "1 .. 1000; ..."
  bool inRecord;             ///< the record holds it (HighPoint and the read-only ones it does not)
};

/// Every property, in the order of the automation interface.
VUMARA_API std::span<const PropertyInfo> Properties();
/// The property called `name`, matched without regard to case; null if none.
VUMARA_API const PropertyInfo* FindProperty(std::string_view name);
/// Reads `text` as a value of the property called `name` the way
/// Control::Set(name, text) does, without a control, into *property and
/// *value: for checking settings before any control exists. Fails, with the
/// message that Set gives, for an unknown name, a read-only property or a
/// value of the wrong kind; null out pointers fail too.
VUMARA_API Status ParseValue(std::string_view name, std::string_view text, Property* property, int32_t* value);
/// The value as text the way Control::Get(name) gives it, and ParseValue
/// reads back to the same value (booleans included: true is -1 alone); a
/// description that is none of Properties()' gives the value in decimal.
VUMARA_API std::string FormatValue(const PropertyInfo& property, int32_t value);
/// Whether a LineType value draws bars of spots, which take whole lines and
/// spot rows; the curve types, and values that are no line type, do not.
VUMARA_API bool DrawsBars(int32_t lineType);
/// " (did you mean X?)" for the name among `candidates` closest to `name`
/// (compared without regard to case) when it is a slip of a few letters from
/// it, else "": the suggestion the library's own messages make, for a host's
/// names of its own (commands, presets).
VUMARA_API std::string DidYouMean(std::string_view name, std::span<const std::string_view> candidates);

/// A caller's pixel buffer: `width` x `height` pixels of 4 bytes in the order
/// R, G, B, A (A is written 255), rows top to bottom, `stride` bytes from one
/// row's start to the next (at least 4 * width).
struct RgbaBuffer {
  uint8_t* data = nullptr;  ///< the first pixel's R byte
  int32_t width = 0;        ///< pixels a row
  int32_t height = 0;       ///< rows
  size_t stride = 0;        ///< bytes from one row's start to the next
};

/// A rectangle of pixels: its top-left corner and its size (empty when
/// either side is 0).
struct PixelRect {
  int32_t x = 0;       ///< the left column
  int32_t y = 0;       ///< the top row
  int32_t width = 0;   ///< columns
  int32_t height = 0;  ///< rows
};

/// A line's reading in decibels: its level and its peak tick (both at the
/// floor, -91, for a line that has heard nothing or lies below it).
struct LineReading {
  /// The level of the last block, in dB: the mean of the decibel levels of
  /// the line's bins (0 dB is the bin of a full-scale sine centred on it,
  /// without a window), so a tone alone in a wide band reads below its bin.
  float level = 0.0f;
  float tick = 0.0f;  ///< the peak tick: the highest recent level, held, then falling
};

/// The transform bins a line averages for one block length, and their
/// frequencies: bins firstBin to lastBin inclusive (neighbouring lines may
/// share an edge bin), lowHz and highHz those of the first and last bin,
/// centreHz the mean of the two. Bins outside every line's band (bin 0, the
/// bin at half the sample rate, and any the mapping leaves between or beyond
/// the lines) move no line.
struct LineBand {
  int32_t firstBin = 0;   ///< the first bin the line averages
  int32_t lastBin = 0;    ///< the last bin the line averages (inclusive)
  double lowHz = 0.0;     ///< the first bin's frequency
  double centreHz = 0.0;  ///< the mean of lowHz and highHz
  double highHz = 0.0;    ///< the last bin's frequency
};

/// The transform length for a block of `blockFrames` frames: the largest
/// power of four not above it; 0 for a count below 1.
VUMARA_API int32_t TransformLength(int64_t blockFrames);

/// How Control::Create makes a control.
struct ControlOptions {
  /// @{
  /// The window's size in pixels, 1 to 8192 a side. With AutoSize set (by a
  /// record loaded later, or a property) the control may snap it.
  int32_t width = 402;
  int32_t height = 152;
  /// @}
  /// Null: the system clock, with the workers on threads of their own. Else
  /// the workers run inside time->Advance. The time must outlive the control.
  ManualTime* time = nullptr;
  /// False: the control starts without a window (width and height are then
  /// not used), for reading levels, editing records, or settings that must
  /// come before the window (a record whose size the window should take);
  /// OpenWindow gives it one later.
  bool window = true;
  /// Called after each repaint the repaint worker makes, on the worker's
  /// thread (with a ManualTime, inside Advance on its caller's thread), while
  /// the new frame is in the window: a caller that shows frames as they come
  /// can wake its own thread here, or read the frame with LendPixels. Keep
  /// it short, and call nothing else of the control from it. Empty: nothing
  /// is called.
  std::function<void()> onRepaint = nullptr;
};

/// The control: properties, audio in, levels and pictures out, and its
/// record. Made by Create; used on the thread that made it.
class VUMARA_API Control {
 public:
  /// Creates a control, active in a window of its own of the options' size
  /// (or without one: ControlOptions::window). Null with the cause in
  /// *status (when given) for a size out of range.
  static std::unique_ptr<Control> Create(const ControlOptions& options, Status* status = nullptr);
  /// Gives a control made without a window its window, of width x height
  /// pixels (1 to 8192 a side; AutoSize may snap it), as Create would have.
  /// Fails for a control that has one.
  Status OpenWindow(int32_t width, int32_t height);
  /// Stops the workers and closes the window.
  ~Control();
  Control(const Control&) = delete;             ///< Not copied.
  Control& operator=(const Control&) = delete;  ///< Not copied.

  // --- Properties. Each write has the control's own effects at once: it
  // clamps where the property clamps, rebuilds and repaints.

  /// By name (any case) with a value as text: numbers ("32", "-3", "0x1F"),
  /// enumerator names ("ltPolySpline", any case) or their numbers, booleans
  /// (true/false, yes/no, on/off, 1, 0, -1, or 16 bits as "0x0002"), colours
  /// ("#RRGGBB" or an OLE colour "0x00BBGGRR"). A boolean's words store -1
  /// (true, as automation's VARIANT_TRUE) and 0; its numbers store
  /// themselves.
  Status Set(std::string_view name, std::string_view value);
  /// The value as text that Set stores again as the same value: colours as
  /// `#RRGGBB` (system colours as 0x8000000N), enumerators by name, booleans as
  /// "true" for -1 and "false" for 0; a boolean holding anything else, as the
  /// defaults of AutoRepaint and ShowTicks (1) do, gives its number, "1", or
  /// for other values its 16 bits, "0x0002" (a record or a typed Set may
  /// store any). Nothing for an unknown name.
  std::optional<std::string> Get(std::string_view name) const;
  /// Typed: writes the 32-bit value of the automation interface.
  Status Set(Property property, int32_t value);
  /// Typed: the 32-bit value of the automation interface.
  int32_t Get(Property property) const;

  // --- Audio.

  /// The layout of the blocks that follow: sampleRate in Hz (the control only
  /// keeps it), channels 1 (mono) or 2 (stereo, interleaved left, right).
  Status SetFormat(int32_t sampleRate, int32_t channels);
  /// One block: the transform takes the largest power of four of frames it
  /// holds (stereo pairs averaged); a block shorter than LineCount frames puts
  /// every line out. Copies what it needs before it returns. Fails only when
  /// the block is larger than 2^26 samples or memory runs out.
  Status Send(std::span<const int16_t> samples);

  /// Every line's level and tick as they are now, line 0 (the lowest band)
  /// first; LineCount entries.
  std::vector<LineReading> Lines() const;
  /// Each line's band for blocks of `blockFrames` frames (1 to 2^26) at
  /// `sampleRate` Hz under the current LineCount, FFTViewType and YPos, into
  /// *bands (LineCount entries). A line left without a bin, and every line
  /// when the transform is shorter than LineCount, has no band.
  Status LineBands(int32_t blockFrames, int32_t sampleRate, std::vector<std::optional<LineBand>>* bands) const;

  // --- Pictures.

  /// Redraws the window now (a repaint worker also does it every period).
  void Repaint();
  /// The window's width in pixels; 0 without a window.
  int32_t Width() const;
  /// The window's height in pixels; 0 without a window.
  int32_t Height() const;
  /// The window's pixels as 0x00RRGGBB, rows top to bottom, Width() x Height().
  std::vector<uint32_t> Pixels() const;
  /// What LendPixels calls with the window's pixels.
  using PixelReader = std::function<void(std::span<const uint32_t> pixels, int32_t width, int32_t height)>;
  /// Lends the window's pixels where they are, with no copy: `use` sees
  /// Width() x Height() pixels as 0x00RRGGBB, rows top to bottom with no gap,
  /// valid only during the call. Every drawing (the repaint worker's too)
  /// waits until `use` returns, so the frame stays whole: keep it short and
  /// call nothing of the control from it. Drawing goes first: a lend that
  /// comes while a drawing waits waits until it has drawn, so a drawing waits
  /// for at most the lends under way, however often they come. Unlike the
  /// other members it may be called from any thread while the control lives
  /// (an encoder's thread reading the frame the control's thread has drawn).
  /// Fails, without calling `use`, for an empty `use` or a control without a
  /// window.
  Status LendPixels(const PixelReader& use) const;
  /// Ends the repaint worker, for a caller that repaints at instants of its
  /// own (each frame of a video); Repaint still draws. Setting AutoRepaint
  /// true starts the worker again.
  void StopRepaintWorker();
  /// Draws the control as it is now into `buffer`, scaled to the buffer's
  /// size as a container's print or preview would draw it (the layout is
  /// that of a control of the buffer's size). Sizes 1 to 8192 a side. A
  /// buffer narrower than 2 x LineCount + 1 pixels has no room for a line (a
  /// pixel each and a pixel between): it gets the background and border
  /// alone and the call succeeds, as that is the control's picture at that
  /// size (its window shows the same).
  Status Draw(const RgbaBuffer& buffer);
  /// Draw, which also tells in `changed` the smallest rectangle outside of
  /// which every pixel of the buffer held the picture already (empty when
  /// all of it did): a caller that shows the same buffer frame after frame
  /// need show only that part again. Null `changed` is an error.
  Status Draw(const RgbaBuffer& buffer, PixelRect* changed);
  /// Resizes the window as a container does: the control's size first
  /// (AutoSize may snap it), then the window to it (Width() and Height() tell
  /// the size taken). Without a window, the size the record holds. 1 to 8192
  /// a side.
  Status Resize(int32_t width, int32_t height);
  /// The size Resize(width, height) would take under the present properties
  /// (snapped to whole lines and spot rows under AutoSize with a bar
  /// LineType; else width x height), into *size, changing nothing. 1 to 8192
  /// a side.
  Status SnapSize(int32_t width, int32_t height, std::pair<int32_t, int32_t>* size) const;
  /// Runs the work the control's workers have handed to this thread. A
  /// repaint worker that finds the window behind the size the control holds
  /// asks this thread to bring it there, and waits: a caller that sleeps
  /// between its own calls (waiting for onRepaint) calls this on each turn.
  /// Returns at once when nothing waits.
  void RunPendingWork();

  // --- The record: the property set and the size, 162 bytes.

  /// The record of the control as it is now: 162 bytes, as the Windows
  /// control saves its property set.
  std::vector<uint8_t> SaveRecord() const;
  /// The size the control holds in its record, in whole pixels (a loaded
  /// record brings its own): width and height.
  std::pair<int32_t, int32_t> RecordSize() const;
  /// Loads a record saved by this library or by the Windows control. Fails,
  /// changing nothing (no property, no size), on a record that is short, of
  /// another version or holds a value of the wrong type.
  Status LoadRecord(std::span<const uint8_t> record);
  /// SaveRecord into a file, written as the vumara tool
  /// writes its outputs: a symbolic link is followed (by the system, as any
  /// open follows it) and stays a link; a regular file, or a new name, is
  /// written to a new file beside it and renamed onto it once complete, so a
  /// failure leaves the old file whole, and a replaced file keeps its
  /// permissions (a new one gets 0666 less the umask); a device or a FIFO is
  /// written in place (a FIFO no one reads is refused); a directory is
  /// refused.
  Status SaveRecordFile(const std::string& path) const;
  /// LoadRecord through a file; a file larger than a record is refused
  /// unread.
  Status LoadRecordFile(const std::string& path);

 private:
  struct Impl;
  explicit Control(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  ///< namespace vumara
