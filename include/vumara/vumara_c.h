/**
 * @file vumara_c.h
 * @brief The vumara control for C and for every language that calls C.
 *
 * The same control as `<vumara/vumara.h>`, in plain C99 for programs in C
 * and for the bindings of other languages (Python's ctypes, Rust's bindgen,
 * Go's cgo, C#'s P/Invoke, WebAssembly): one opaque `vumara_control`, fixed
 * width integers, caller-owned buffers. Every call converts its arguments
 * and hands them to the C++ API, so levels, frames and records are those of
 * the C++ API byte for byte.
 *
 * @par Results
 * Every call that can fail returns a ::vumara_status: ::VUMARA_OK, or the
 * kind of failure. The one-line reason is then in vumara_last_error(), kept
 * per thread, so a call on one thread never overwrites the message another
 * thread is about to read, and a binding reads it after any failed call
 * without sizing a buffer first (an error buffer argument on every call
 * would double every signature for the rare failure; a Go caller keeps the
 * goroutine on its thread, runtime.LockOSThread, across the call and the
 * read). A failed call changes nothing: no property, buffer or out
 * argument is written, but for the size a ::VUMARA_ERROR_BUFFER_TOO_SMALL
 * reports in its count or length argument. No call aborts,
 * throws or reads outside a buffer for any argument: every pointer is
 * checked for null and every length against what the call needs.
 *
 * @par Ownership
 * What a `vumara_*_create` call makes, the caller frees with the matching
 * `vumara_*_destroy`; each destroy takes null and does nothing. Every buffer
 * is the caller's: the library writes into it during the call and keeps no
 * pointer to it. Text the library hands out (property names, meanings, the
 * version) is its own and lives as long as the library is loaded; the text
 * of vumara_last_error() lives until the next call on the same thread.
 *
 * @par Threads
 * A control belongs to the thread that created it: call every function that
 * takes a `vumara_control*` there, except vumara_lend_pixels(), which any
 * thread may call while the control lives. The functions without a control
 * (the property catalogue, the version, vumara_transform_length()) may be
 * called from any thread at any time. The control's two workers (repaint
 * and ticks) run on threads of their own on the system clock; with a
 * ::vumara_time they run only inside vumara_time_advance(), on the thread
 * that calls it. The repaint callback (vumara_options::on_repaint) runs on
 * the repaint worker's thread.
 *
 * @par Linking
 * `cc -std=c99 app.c $(pkg-config --cflags --libs vumara-c)`, or CMake's
 * `vumara::vumara` from `find_package(vumara)`. The library is C++ inside:
 * a program that links the static `libvumara.a` also links the C++ runtime
 * (`pkg-config --static --libs vumara-c` names it; under CMake, enable CXX
 * in `project()` for `vumara::vumara_static`).
 *
 * @par Structures that grow
 * ::vumara_options and ::vumara_property_info carry their own size in bytes
 * as their first field: set it to `sizeof` the structure (vumara_options_init()
 * does). Fields are only ever added at the end, so a program built against
 * an older header keeps working with a newer library; a size this library
 * does not know is refused with ::VUMARA_ERROR_ARGUMENT.
 */
#ifndef VUMARA_VUMARA_C_H_
#define VUMARA_VUMARA_C_H_

#include <stddef.h>
#include <stdint.h>

#include <vumara/version.h>

#if defined(VUMARA_SHARED_BUILD) && defined(__GNUC__)
#define VUMARA_C_API __attribute__((visibility("default")))
#else
#define VUMARA_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** The running library's version as text, "2.0.0". Never null. The
 * macros of `<vumara/version.h>` (::VUMARA_VERSION_MAJOR and the rest) tell
 * the version of the header a program was built with. */
VUMARA_C_API const char* vumara_version(void);

/** The outcome of a call. */
typedef enum vumara_status {
  VUMARA_OK = 0,                    /**< The call did what it says. */
  VUMARA_ERROR_ARGUMENT = 1,        /**< A null pointer, a size out of range, a struct's size not known. */
  VUMARA_ERROR_UNKNOWN_PROPERTY = 2, /**< No property has the name or id. */
  VUMARA_ERROR_READ_ONLY = 3,       /**< The property follows the audio's format and takes no write. */
  VUMARA_ERROR_VALUE = 4,           /**< The text is not a value of the property's kind. */
  VUMARA_ERROR_BUFFER_TOO_SMALL = 5, /**< The capacity is short; the count out argument tells what is needed. */
  VUMARA_ERROR_STATE = 6,           /**< The control has no window (or has one, for vumara_open_window()). */
  VUMARA_ERROR_RECORD = 7,          /**< Not a property record the control can load. */
  VUMARA_ERROR_FILE = 8,            /**< A file could not be read or written. */
  VUMARA_ERROR_MEMORY = 9,          /**< Memory ran out. */
  VUMARA_ERROR_FAILED = 10          /**< The control refused the call for a reason of its own. */
} vumara_status;

/** The calling thread's message for its last call that failed: one line
 * saying why, or "" when its last call succeeded (every call that returns a
 * ::vumara_status sets it). Valid until the thread's next call into the
 * library. Never null. */
VUMARA_C_API const char* vumara_last_error(void);

/** The enumerator of `status` (a ::vumara_status) as text,
 * "VUMARA_ERROR_VALUE"; "VUMARA_ERROR_UNKNOWN" for a value none of them has.
 * Never null; any thread. The enumerations a caller passes in travel as
 * int32_t, so that any value a binding sends is a value the library can
 * test. */
VUMARA_C_API const char* vumara_status_name(int32_t status);

/** @name Hand-driven time
 * Time that moves only when the caller moves it, for offline rendering: the
 * same input then gives the same frames and levels on every machine.
 * @{ */
/** Time that moves only when the caller moves it (vumara_time_advance()). */
typedef struct vumara_time vumara_time;

/** Where the workers of the controls on a ::vumara_time run. */
typedef enum vumara_worker_calls {
  /** Each worker keeps a thread of its own, which vumara_time_advance() wakes and waits for. */
  VUMARA_WORKERS_THREADS = 0,
  /** vumara_time_advance() makes the workers' calls itself, on its own thread, at the same times and in
   * the same order (the same frames and levels for less work). */
  VUMARA_WORKERS_INLINE = 1
} vumara_worker_calls;

/** Makes a time at 0 ms into *time, its workers' calls as `calls` (a
 * ::vumara_worker_calls). ::VUMARA_ERROR_ARGUMENT for a null `time` or a
 * `calls` none of ::vumara_worker_calls. The time must outlive every
 * control made on it; free it with vumara_time_destroy(). */
VUMARA_C_API vumara_status vumara_time_create(int32_t calls, vumara_time** time);
/** Moves time on by `ms` milliseconds: every worker call due on the way
 * (tick passes, repaints and their callbacks) runs at its own time before it
 * returns. Call it on the thread of the controls that use this time. */
VUMARA_C_API vumara_status vumara_time_advance(vumara_time* time, uint32_t ms);
/** Milliseconds since the time was made (wraps after 49.7 days); 0 for null. */
VUMARA_C_API uint32_t vumara_time_now(const vumara_time* time);
/** Frees a time no control uses any more. Null does nothing. */
VUMARA_C_API void vumara_time_destroy(vumara_time* time);
/** @} */

/** @name The control
 * @{ */
/** A control: made by vumara_create(), freed by vumara_destroy(). */
typedef struct vumara_control vumara_control;

/** Called after each repaint the repaint worker makes, with the `user` of
 * ::vumara_options, on the worker's thread (with a ::vumara_time, inside
 * vumara_time_advance() on its caller's thread), while the new frame is in
 * the window. Keep it short and call nothing of the control from it but
 * vumara_lend_pixels() (a caller that shows frames as they come wakes its
 * own thread here). */
typedef void (*vumara_repaint_fn)(void* user);

/** How a control starts. Fill it with vumara_options_init(), then change
 * what differs. */
typedef struct vumara_options {
  /** sizeof(vumara_options): the fields the caller knows. */
  size_t size;
  /** The window's width in pixels, 1 to 8192 (402). AutoSize may snap it. */
  int32_t width;
  /** The window's height in pixels, 1 to 8192 (152). AutoSize may snap it. */
  int32_t height;
  /** Null: the system clock, workers on threads of their own. Else the workers run inside
   * vumara_time_advance() on this time, which must outlive the control. */
  vumara_time* time;
  /** Nonzero (the default): the control starts in a window of its own. Zero: without one (width and
   * height are not used), for reading levels, editing records, or settings that must come before the
   * window; vumara_open_window() gives it one later. */
  int32_t window;
  /** Null, or called after each repaint of the repaint worker with `user`. */
  vumara_repaint_fn on_repaint;
  /** Passed to on_repaint as it is. */
  void* user;
} vumara_options;

/** Fills *options with the defaults: size set, 402 x 152, the system clock,
 * a window, no callback. Null does nothing. */
VUMARA_C_API void vumara_options_init(vumara_options* options);

/** Makes a control into *control, active in a window of its own of the
 * options' size (or without one). Null `options` takes the defaults.
 * ::VUMARA_ERROR_ARGUMENT for a null `control`, an options size not known
 * or a window size outside 1 to 8192 a side. Free it with vumara_destroy()
 * on the thread that made it. */
VUMARA_C_API vumara_status vumara_create(const vumara_options* options, vumara_control** control);
/** Frees a control: its workers end, its callback is not called again.
 * Null does nothing. Never from the control's repaint callback. */
VUMARA_C_API void vumara_destroy(vumara_control* control);
/** Gives a control made without a window its window, of width x height
 * pixels (1 to 8192 a side; AutoSize may snap it). ::VUMARA_ERROR_STATE for
 * a control that has one. */
VUMARA_C_API vumara_status vumara_open_window(vumara_control* control, int32_t width, int32_t height);
/** Runs the work the control's workers handed to this thread (a repaint
 * worker that finds the window behind the control's size asks for it and
 * waits): a caller that sleeps between calls, waiting for the repaint
 * callback, calls this on each turn. Returns at once when nothing waits. */
VUMARA_C_API vumara_status vumara_run_pending_work(vumara_control* control);
/** @} */

/** @name Properties
 * The control's look is its property set, by the names of its automation
 * interface ("LineCount", "LineType", "BackColor", ...) or by their ids.
 * Values travel as 32-bit integers: colours as OLE colours 0x00BBGGRR
 * (system colours have the top bit set), booleans as -1 (true) or 0 (a
 * boolean keeps the low 16 bits of what is written), enumerations as their
 * values. As text they are the tool's spellings: numbers ("32", "-3",
 * "0x1F"), enumerator names ("ltPolySpline", any case) or their numbers,
 * booleans (true/false, yes/no, on/off, 1, 0, -1), colours ("#RRGGBB" or
 * "0x00BBGGRR"). Each write has the control's own effects at once: it
 * clamps where the property clamps, rebuilds and repaints.
 * @{ */

/** The properties' ids (those of the automation interface). */
typedef enum vumara_property {
  VUMARA_PROPERTY_BackColor = 11,
  VUMARA_PROPERTY_BorderStyle = 12,
  VUMARA_PROPERTY_BorderColor = 13,
  VUMARA_PROPERTY_LineLowColor = 14,
  VUMARA_PROPERTY_LineMidColor = 15,
  VUMARA_PROPERTY_LineHighColor = 16,
  VUMARA_PROPERTY_BackLineLowColor = 17,
  VUMARA_PROPERTY_BackLineMidColor = 18,
  VUMARA_PROPERTY_BackLineHighColor = 19,
  VUMARA_PROPERTY_TickDelayTime = 20,
  VUMARA_PROPERTY_TickReleaseTime = 21,
  VUMARA_PROPERTY_SpotHeight = 22,
  VUMARA_PROPERTY_SpotInterval = 23,
  VUMARA_PROPERTY_LineCount = 24,
  VUMARA_PROPERTY_MidPoint = 25,
  VUMARA_PROPERTY_HighPoint = 26,
  VUMARA_PROPERTY_LineInterval = 27,
  VUMARA_PROPERTY_YPos = 28,
  VUMARA_PROPERTY_XPos = 29,
  VUMARA_PROPERTY_BorderWidth = 31,
  VUMARA_PROPERTY_AutoRepaint = 32,
  VUMARA_PROPERTY_ShowTicks = 33,
  VUMARA_PROPERTY_FFTWindowType = 34,
  VUMARA_PROPERTY_FFTViewType = 35,
  VUMARA_PROPERTY_LineType = 36,
  VUMARA_PROPERTY_AutoSize = 37,
  VUMARA_PROPERTY_ArrayChannels = 38, /**< read only: vumara_set_format() writes it */
  VUMARA_PROPERTY_ArrayFrequency = 39 /**< read only: vumara_set_format() writes it */
} vumara_property;

/** A property's kind of value. */
typedef enum vumara_property_type {
  VUMARA_TYPE_INTEGER = 0,
  VUMARA_TYPE_COLOUR = 1,
  VUMARA_TYPE_BOOLEAN = 2,
  VUMARA_TYPE_ENUMERATION = 3
} vumara_property_type;

/** One named value of an enumeration. */
typedef struct vumara_enumerator {
  const char* name; /**< "ltPolySpline" */
  int32_t value;    /**< its value, as vumara_get_value() gives it */
} vumara_enumerator;

/** What a person (or a settings dialog) needs to know of a property. Every
 * pointer is the library's, valid while it is loaded, never null. */
typedef struct vumara_property_info {
  size_t size;                    /**< sizeof(vumara_property_info), set by the caller */
  const char* name;               /**< "LineCount" */
  int32_t id;                     /**< a ::vumara_property */
  vumara_property_type type;      /**< its kind */
  const char* type_name;          /**< "integer", "colour", "boolean" or "enumeration" */
  int32_t default_value;          /**< a new control's value */
  int64_t low;                    /**< the lowest value a write can store (writes outside clamp where it clamps) */
  int64_t high;                   /**< the highest */
  const vumara_enumerator* enumerators; /**< for enumerations, enumerator_count entries */
  size_t enumerator_count;        /**< 0 for the other kinds */
  const char* unit;               /**< "ms", "px", "%", "lines", "Hz" or "" */
  const char* meaning;            /**< one line on what it does */
  const char* accepts;            /**< what a write takes, for people: "#RRGGBB or 0x00BBGGRR" */
  int32_t read_only;              /**< nonzero: follows the audio's format */
  int32_t in_record;              /**< nonzero: the record holds it */
} vumara_property_info;

/** The number of properties (28). */
VUMARA_C_API size_t vumara_property_count(void);
/** The description of property `index` (0 to vumara_property_count() - 1,
 * in the order of the automation interface) into *info, whose size field
 * the caller sets first. */
VUMARA_C_API vumara_status vumara_property_at(size_t index, vumara_property_info* info);
/** The description of the property called `name` (any case), into *info. */
VUMARA_C_API vumara_status vumara_find_property(const char* name, vumara_property_info* info);
/** The description of the property with the id `id`, into *info. */
VUMARA_C_API vumara_status vumara_property_by_id(int32_t id, vumara_property_info* info);

/** Reads `text` as a value of the property called `name`, as vumara_set()
 * does, without a control: its id into *id and the value into *value (for
 * checking settings before any control exists). ::VUMARA_ERROR_UNKNOWN_PROPERTY,
 * ::VUMARA_ERROR_READ_ONLY or ::VUMARA_ERROR_VALUE with vumara_set()'s message. */
VUMARA_C_API vumara_status vumara_parse_value(const char* name, const char* text, int32_t* id, int32_t* value);
/** The value of property `id` as text the way vumara_get() gives it, into
 * `text` (NUL-terminated) of `capacity` bytes; its length without the NUL
 * into *length when `length` is not null. ::VUMARA_ERROR_BUFFER_TOO_SMALL,
 * with the length needed in *length and `text` untouched, when it does not
 * fit; `text` may then be null with `capacity` 0, to ask the length. */
VUMARA_C_API vumara_status vumara_format_value(int32_t id, int32_t value, char* text, size_t capacity,
                                               size_t* length);

/** Sets the property called `name` (any case) from `text`. */
VUMARA_C_API vumara_status vumara_set(vumara_control* control, const char* name, const char* text);
/** The value of the property called `name` as text that vumara_set() reads
 * back to the same value (colours as `#RRGGBB`, system colours as
 * 0x8000000N, enumerators by name, booleans as true/false), into `text`
 * under the buffer rule of vumara_format_value(). */
VUMARA_C_API vumara_status vumara_get(const vumara_control* control, const char* name, char* text, size_t capacity,
                                      size_t* length);
/** Sets property `id` (a ::vumara_property) to the 32-bit `value`. */
VUMARA_C_API vumara_status vumara_set_value(vumara_control* control, int32_t id, int32_t value);
/** The 32-bit value of property `id` into *value. */
VUMARA_C_API vumara_status vumara_get_value(const vumara_control* control, int32_t id, int32_t* value);
/** @} */

/** @name Audio and levels
 * @{ */

/** The layout of the blocks that follow: `sample_rate` in Hz (positive;
 * the control only keeps it), `channels` 1 (mono) or 2 (stereo,
 * interleaved left, right). */
VUMARA_C_API vumara_status vumara_set_format(vumara_control* control, int32_t sample_rate, int32_t channels);
/** One block of `frames` frames (frames x channels samples of the last
 * vumara_set_format(), interleaved): the transform takes the largest power
 * of four of frames it holds (stereo pairs averaged); a block shorter than
 * LineCount frames puts every line out. Copies what it needs before it
 * returns. `samples` may be null only when `frames` is 0. At most 2^26
 * samples. */
VUMARA_C_API vumara_status vumara_send(vumara_control* control, const int16_t* samples, size_t frames);

/** The number of lines (LineCount) into *count: the capacity vumara_lines()
 * and vumara_line_bands() need. */
VUMARA_C_API vumara_status vumara_line_count(const vumara_control* control, size_t* count);
/** Every line's level and peak tick in decibels as they are now, line 0 (the
 * lowest band) first, into `levels` and `ticks` (either may be null when not
 * wanted) of `capacity` entries each; the number of lines into *count when
 * `count` is not null. Both are at the floor, -91, for a line that heard
 * nothing. ::VUMARA_ERROR_BUFFER_TOO_SMALL, with the number needed in *count
 * and nothing written, when the capacity is short. */
VUMARA_C_API vumara_status vumara_lines(const vumara_control* control, float* levels, float* ticks, size_t capacity,
                                        size_t* count);

/** The transform bins one line averages for one block length. */
typedef struct vumara_band {
  int32_t has_band;  /**< zero: the line has no bin (and the other fields are 0) */
  int32_t first_bin; /**< bins first_bin to last_bin inclusive (neighbours may share an edge bin) */
  int32_t last_bin;  /**< the last bin the line averages */
  double low_hz;     /**< the first bin's frequency */
  double centre_hz;  /**< the mean of low_hz and high_hz */
  double high_hz;    /**< the last bin's frequency */
} vumara_band;

/** Each line's band for blocks of `block_frames` frames (1 to 2^26) at
 * `sample_rate` Hz under the current LineCount, FFTViewType and YPos, into
 * `bands` of `capacity` entries under vumara_lines()' buffer rule. A line
 * left without a bin, and every line when the transform is shorter than
 * LineCount, has no band. */
VUMARA_C_API vumara_status vumara_line_bands(const vumara_control* control, int32_t block_frames,
                                             int32_t sample_rate, vumara_band* bands, size_t capacity,
                                             size_t* count);
/** The transform length for a block of `block_frames` frames: the largest
 * power of four not above it; 0 for a count below 1. */
VUMARA_C_API int32_t vumara_transform_length(int64_t block_frames);
/** @} */

/** @name Pictures
 * @{ */

/** Redraws the window now (the repaint worker also does it every period). */
VUMARA_C_API vumara_status vumara_repaint(vumara_control* control);
/** The window's size in pixels into *width and *height; 0 x 0 without a window. */
VUMARA_C_API vumara_status vumara_size(const vumara_control* control, int32_t* width, int32_t* height);
/** Draws the control as it is now into `rgba`: `width` x `height` pixels
 * (1 to 8192 a side) of 4 bytes R, G, B, A (A is 255), rows top to bottom,
 * `stride` bytes from one row's start to the next (at least 4 x width; the
 * buffer holds (height - 1) x stride + 4 x width bytes). The picture is
 * scaled to the buffer as a container's print would draw it: the layout of
 * a control of the buffer's size. The bytes between rows are not written.
 * A buffer narrower than 2 x LineCount + 1 pixels has no room for a line (a
 * pixel each and a pixel between): it gets the background and border alone
 * and the call returns ::VUMARA_OK, as that is the control's picture at that
 * size (its window shows the same). */
VUMARA_C_API vumara_status vumara_draw(vumara_control* control, uint8_t* rgba, int32_t width, int32_t height,
                                       size_t stride);
/** vumara_draw, which also writes into changed[0 .. 3] the smallest
 * rectangle (x, y, width, height) outside of which every pixel of `rgba`
 * held the picture already (width and height 0 when all of it did): a
 * caller that shows the same buffer frame after frame need show only that
 * part again. */
VUMARA_C_API vumara_status vumara_draw_changes(vumara_control* control, uint8_t* rgba, int32_t width,
                                               int32_t height, size_t stride, int32_t changed[4]);
/** Copies the window's pixels as 0x00RRGGBB, rows top to bottom with no
 * gap, into `pixels` of `capacity` entries; width x height into *count when
 * `count` is not null; under vumara_lines()' buffer rule.
 * ::VUMARA_ERROR_STATE without a window. */
VUMARA_C_API vumara_status vumara_pixels(const vumara_control* control, uint32_t* pixels, size_t capacity,
                                         size_t* count);

/** Sees the window's pixels where they are: `width` x `height` pixels as
 * 0x00RRGGBB, rows top to bottom with no gap, valid only during the call. */
typedef void (*vumara_pixel_reader)(const uint32_t* pixels, int32_t width, int32_t height, void* user);
/** Lends the window's pixels to `read` with `user`, with no copy. Every
 * drawing (the repaint worker's too) waits until `read` returns, so the
 * frame stays whole: keep it short and call nothing of the control from it.
 * Any thread may call this while the control lives. ::VUMARA_ERROR_ARGUMENT
 * for a null `read`, ::VUMARA_ERROR_STATE without a window; `read` is not
 * called then. */
VUMARA_C_API vumara_status vumara_lend_pixels(const vumara_control* control, vumara_pixel_reader read, void* user);
/** Ends the repaint worker, for a caller that repaints at instants of its
 * own (each frame of a video); vumara_repaint() still draws. Setting
 * AutoRepaint true starts it again. */
VUMARA_C_API vumara_status vumara_stop_repaint_worker(vumara_control* control);
/** Resizes the window as a container does: the control's size first
 * (AutoSize may snap it), then the window to it (vumara_size() tells the
 * size taken). Without a window, the size the record holds. 1 to 8192 a
 * side. */
VUMARA_C_API vumara_status vumara_resize(vumara_control* control, int32_t width, int32_t height);
/** The size vumara_resize(width, height) would take under the present
 * properties (snapped to whole lines and spot rows under AutoSize with a
 * bar LineType), into *snapped_width and *snapped_height, changing nothing. */
VUMARA_C_API vumara_status vumara_snap_size(const vumara_control* control, int32_t width, int32_t height,
                                            int32_t* snapped_width, int32_t* snapped_height);
/** @} */

/** @name The record
 * The property set and the size in VUMARA_RECORD_SIZE bytes, the same bytes
 * the Windows control saves.
 * @{ */
/** The size of a record in bytes. */
#define VUMARA_RECORD_SIZE 162

/** Saves the record into `record` of `capacity` bytes (at least
 * VUMARA_RECORD_SIZE); its length into *length when `length` is not null. */
VUMARA_C_API vumara_status vumara_save_record(const vumara_control* control, uint8_t* record, size_t capacity,
                                              size_t* length);
/** Loads `length` bytes of a record saved by this library or by the Windows
 * control. ::VUMARA_ERROR_RECORD for one that is short, of another version
 * or holds a value of the wrong type. */
VUMARA_C_API vumara_status vumara_load_record(vumara_control* control, const uint8_t* record, size_t length);
/** Saves the record to the file `path` (a regular file is replaced whole,
 * through a new file and a rename). */
VUMARA_C_API vumara_status vumara_save_record_file(const vumara_control* control, const char* path);
/** Loads the record in the file `path`; a file longer than a record is
 * refused unread (::VUMARA_ERROR_FILE for one that cannot be read,
 * ::VUMARA_ERROR_RECORD for one that is not a record). */
VUMARA_C_API vumara_status vumara_load_record_file(vumara_control* control, const char* path);
/** The size the record holds, in whole pixels, into *width and *height. */
VUMARA_C_API vumara_status vumara_record_size(const vumara_control* control, int32_t* width, int32_t* height);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* VUMARA_VUMARA_C_H_ */
