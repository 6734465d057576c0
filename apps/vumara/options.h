// What the command line asks for, and the parsing of its values that CLI11
// does not do itself (sizes, frame rates, output kinds).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vumara/audio_source.h"
#include "apps/vumara/audio_stream.h"
#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/gain.h"
#include "apps/vumara/output_file.h"
#include "apps/vumara/pixel_size.h"
#include "apps/vumara/progress.h"
#include "apps/vumara/video_encoder.h"
#include "vumara/vumara.h"

namespace vumara::app {

// Options that every command shares: the audio, and the control's settings.
struct ControlOptions {
  std::string audio;              // empty: standard input, or the demo (ChosenInput)
  bool demo = false;              // --demo: the built-in demo, asked for
  std::string channels = "mix";   // --channels: what the control is fed (PickChannels)
  std::string props;              // a saved record, applied first
  std::string look;               // a named look: its record becomes `props` before the run
  std::vector<std::string> sets;  // Name=Value, applied in order after the record
  int32_t block = 1024;           // frames (samples per channel) per SendArray
  std::string start;              // -ss/--start: where in the audio to begin; empty: at its start
  std::string duration;           // -t/--duration: how much of it; empty: to its end
  std::optional<double> gain;     // --gain DB: the samples scaled before the control sees them
  bool auto_gain = false;         // --auto-gain: the gain follows the loudest line
  // Set by the picture commands (render, play, live): with neither --look
  // nor --props the tool's default look applies, and the gain follows the
  // loudest line unless --gain is given.
  bool picture = false;
  bool control_defaults = false;  // --look control: the control as it is, no gain unless asked
  bool default_look = false;      // the tool's own default look is drawn (FitDefaultLook)
};

// The name of the tool's default look among the looks, and the --look name
// that asks for the control's own defaults instead.
inline constexpr std::string_view kDefaultLook = "default";
inline constexpr std::string_view kControlLook = "control";

// The window size of a render that names none and takes no record.
inline constexpr PixelSize kDefaultRenderSize{640, 360};

struct RenderOptions {
  ControlOptions control;
  std::string output;
  std::string size;  // WxH; empty: the record's extent, else 640x360
  std::string fps = "30";
  bool fps_given = false;  // --fps named (an overlay otherwise takes its footage's rate)
  // --overlay VIDEO: the spectrum drawn over this video's frames, its audio
  // the one drawn unless an input is named.
  std::string overlay;
  std::string overlay_position = "0,0";  // X,Y or a corner
  std::string overlay_size;              // WxH of the spectrum; empty: the whole frame
  double overlay_opacity = 1.0;
  std::optional<double> at;  // seconds, for a still picture
  EncoderOptions encoder;
  OverwriteOptions overwrite;
  bool progress = true;  // false: --no-progress, the same as --quiet
  ProgressMode progressMode = ProgressMode::kAuto;
};

struct LevelsOptions {
  ControlOptions control;
  std::string format = "csv";
  std::string output;  // empty: standard output
  std::string uncovered;  // where the bins no line covers go, once; empty: nowhere apart
  OverwriteOptions overwrite;
};

struct RecordOptions {
  std::vector<std::string> sets;
  std::string props;
  std::string look;
  std::string size;
  std::string output;
  std::string dump;
  bool text = false;  // --text: write the look's Name=Value text, not a record
  OverwriteOptions overwrite;
  bool default_look = false;  // the tool's own default look is recorded (FitDefaultLook)
};

// "640x360": both sides 1 .. 8192.
bool ValidSize(PixelSize size);
std::optional<PixelSize> ParseSize(const std::string& text, std::string* error);
// "30", "12.5", "29.97" (taken as 30000/1001), "30000/1001": above 0 and at
// most 1000 frames a second.
std::optional<FrameRate> ParseFrameRate(const std::string& text, std::string* error);

enum class OutputKind { kVideo, kStill, kSequence };
// The kind of output: a video when a container is named (`format`, -f) or
// the name ends in an extension of the container table (ContainerForName,
// any case); .png with --at a
// still; a directory, a name ending in '/', or a name with a %d field a
// sequence. "-" is standard output, for a still or a video with -f.
std::optional<OutputKind> ClassifyOutput(const std::string& output, bool has_at, const std::string& format,
                                         std::string* error);

// `text` as it may be shown on a terminal: control characters (C0, DEL and
// the C1 range) and bytes that are not UTF-8 are written as escapes (\n,
// \t, \r, \xNN, \u00NN), so that a name taken from the command line or a
// file can neither move the cursor, set the terminal's title nor break a
// message over two lines. Printable characters, UTF-8 included, stay.
std::string Printable(std::string_view text);

// Prints "vumara: <cause>" on one line (through Printable) and gives the
// exit status of a failure.
int Fail(const std::string& cause);
// Prints "vumara: warning: <text>" on one line, through Printable.
void Warning(const std::string& text);

// The latest time --start, --duration and --at take, in seconds (some 31
// years): at any sample rate a 32-bit count allows, the sample it names
// still fits a 64-bit count.
inline constexpr double kMaxTimeSeconds = 1e9;

// A time for --start, --duration and --at: seconds ("90", "2.5") or
// [HH:]MM:SS[.fraction] ("1:30", "01:02:03.250"), at most kMaxTimeSeconds.
// Nothing with a cause in *error for anything else (negative values,
// exponents, "inf" and "nan" included).
std::optional<double> ParseTime(const std::string& text, std::string* error);

// The part of the audio that --start and --duration choose.
AudioRange RangeOf(const ControlOptions& options);
// Seconds from the start of the audio at which the range begins.
double StartSeconds(const ControlOptions& options);

// The audio a command works on, as a stream over the chosen range: the audio
// file, or the demo when none is named. Also checks the block length and the
// range's values. Null with a cause in *error. `open` opens the input
// chosen (an input already open for another reader may be read instead).
using AudioOpener =
    std::function<std::unique_ptr<AudioStream>(const std::string& path, const AudioRange& range, std::string* error)>;
std::unique_ptr<AudioStream> OpenClip(const ControlOptions& options, std::string* error,
                                      const AudioOpener& open = OpenAudio);
// What a command reads: the input named; with none, standard input when it
// carries data (UnnamedInput), else the built-in demo (empty), which
// *unasked says --demo did not ask for (DemoNote tells the user). --demo with
// an input is a usage error, refused before (CheckControlUsage).
std::string ChosenInput(const ControlOptions& options, bool* unasked);
// Says on standard error that the demo is drawn because no input was named.
void DemoNote();
// The cause given when the audio ends before one block is full.
std::string ShorterThanABlock(int32_t block_frames);

// The gain a command's options ask for: --gain and --auto-gain as given;
// else the automatic gain for a picture command (but for --look control),
// none (0 dB) for the others.
Gain GainOf(const ControlOptions& options);

// Checks a --set: Name=Value with a name and value the control takes. False
// with the cause of a usage error.
// A colour takes the forms of colours.h; a 0x colour that reads differently
// in ffmpeg's order leaves a warning in *warning (when given).
bool ParseSetting(const std::string& setting, vumara::Property* property, int32_t* value, std::string* error,
                  std::string* warning = nullptr);

// A control without a window on `time`, with --props and then every --set
// applied; a window (OpenWindow) comes after, at the size they decide. Null
// with a cause.
std::unique_ptr<vumara::Control> ConfiguredControl(vumara::ManualTime* time, const std::string& props,
                                                   const std::vector<std::string>& sets, std::string* error,
                                                   std::function<void()> on_repaint = nullptr);

}  // namespace vumara::app
