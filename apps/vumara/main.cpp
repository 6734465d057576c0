// vumara: the audio-spectrum control on the command line. It renders audio
// through a hosted control into video or pictures, prints the lines' levels,
// and writes and reads the control's property record.
//
// Exit status: 0 when everything asked for was done and written, 1 when a
// run failed (unreadable input, an encoder or a write that failed), 2 for a
// usage error (an unknown command, option or name, a bad value), found
// before any work starts.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "apps/vumara/cli_info.h"
#include "apps/vumara/colours.h"
#include "apps/vumara/levels_output.h"
#include "apps/vumara/live/keys.h"
#include "apps/vumara/live/live_command.h"
#include "apps/vumara/looks.h"
#include "apps/vumara/options.h"
#include "apps/vumara/output_file.h"
#include "apps/vumara/record_command.h"
#include "apps/vumara/render_command.h"
#include "apps/vumara/usage.h"
#include "apps/vumara/video_encoder.h"
#include "apps/vumara/video_sink.h"

namespace {

using vumara::app::ControlOptions;

// -y and -n, which every command that writes takes.
void AddOverwriteOptions(CLI::App* command, vumara::app::OverwriteOptions* options) {
  // Both flags are simply stored; giving -y and -n together is not refused at this point.
  command->add_flag("-y", options->yes, "Overwrite an existing output without asking");
  command->add_flag("-n", options->no, "Never overwrite an existing output");
}

// The help texts are put together from the encoder's own lists of containers and codecs, so a name
// added there shows up here without a change.
void AddEncoderOptions(CLI::App* command, vumara::app::EncoderOptions* options) {
  // Free text rather than a fixed set of choices, because names beyond the listed ones are
  // accepted too.
  command->add_option("-f,--format", options->format,
                      "Video container: " + vumara::app::ContainerNames() +
                          " or any other that libavformat writes (default: by the output's extension)");
  command->add_option(
      "-c,--codec", options->video_codec,
      "Video codec: " + vumara::app::VideoCodecNames() + " (default " + vumara::app::DefaultVideoCodecs() + ")");
  command->add_option("--crf", options->crf, "Constant quality of a lossy codec (default 18; lower is better)");
  command->add_option("--preset", options->preset, "Encoder preset (default medium for h264 and h265)");
  command->add_option("--pix-fmt", options->pixel_format, "Pixel format of the video (default yuv420p)");
  command->add_option(
      "--audio-codec", options->audio_codec,
      "Audio codec: " + vumara::app::AudioCodecNames() + " (default " + vumara::app::DefaultAudioCodecs() + ")");
  command->add_option("--audio-bitrate", options->audio_bitrate, "Audio bit rate")->capture_default_str();
  command->add_flag("--transparent", options->transparent,
                    "The background colour's pixels transparent: PNG, ffv1, prores (4444) and vp9 keep the alpha");
}

// The check of a time (--start, --duration, --at): seconds or
// [HH:]MM:SS[.mmm], by ParseTime. `as_seconds` rewrites the text to its
// seconds, for an option that CLI11 then reads as a number.
enum class TimeKind { kInstant, kLength };
// Builds a CLI11 validator, whose function answers with an empty string to accept the text and
// with a message to refuse it. The text comes by reference, so the function can also rewrite it.
CLI::Validator TimeCheck(TimeKind kind, bool as_seconds = false) {
  return CLI::Validator(
      [kind, as_seconds](std::string& text) {
        std::string error;
        const std::optional<double> seconds = vumara::app::ParseTime(text, &error);
        if (!seconds) return error;
        // An instant of 0 is the very start and is fine, but a length of 0 would leave nothing to
        // use.
        if (kind == TimeKind::kLength && *seconds <= 0.0) return "takes a length above 0, not \"" + text + "\"";
        if (as_seconds) {
          char number[32];
          // 17 significant digits bring a double back unchanged when the text is read again, and
          // the longest such number fits in 32 characters. "1:30" becomes "90".
          std::snprintf(number, sizeof number, "%.17g", *seconds);
          text = number;
        }
        return std::string();
      },
      "TIME");
}

// --hex-colours, which every command that takes --set shares.
std::string g_hex_colours = "control";

// The option of each command is bound to the same g_hex_colours. Exactly one command is parsed per
// run, so they cannot overwrite each other, and main reads the value once after parsing.
void AddHexColoursOption(CLI::App* command) {
  command
      ->add_option("--hex-colours", g_hex_colours,
                   "How --set reads a 0x colour: control (0x00BBGGRR, as always) or ffmpeg (0xRRGGBB)")
      ->capture_default_str();
}

// The settings of the control, which every command that makes one takes.
void AddSettingOptions(CLI::App* command, ControlOptions* options) {
  AddHexColoursOption(command);
  // Without allow_extra_args(false) CLI11 would let a list option swallow the arguments after it.
  // In "--set LineCount=80 song.wav" the file name would then be taken for a second setting
  // instead of the audio.
  command
      ->add_option("--set", options->sets,
                   "Name=Value of a property, repeatable, applied in order (vumara properties lists them)")
      ->allow_extra_args(false)
      ->type_name("NAME=VALUE");
  command
      ->add_option("--props", options->props,
                   "A look to start from: a 162-byte property record, or its Name=Value text (record --dump), "
                   "applied before --set")
      ->type_name("FILE");
  // The default in brackets holds for the commands that make pictures; RunCommand marks those
  // through `picture`.
  command
      ->add_option("--look", options->look,
                   "A named look (a record in looks/), applied before --set; control: the control's own defaults "
                   "[render, play, live: default]")
      ->type_name("NAME");
  command
      ->add_option("--gain", options->gain,
                   "Scale the samples by DB decibels (-40 .. 40) before the control sees them; clipping is reported")
      ->type_name("DB");
  command->add_flag("--auto-gain", options->auto_gain,
                    "Follow the loudest line: the gain falls at once when it overshoots and rises slowly "
                    "[on for render, play and live unless --gain or --look control is given]");
  command->add_option("--block", options->block, "Samples per channel in each block sent to the control, 1 .. 1048576")
      ->capture_default_str()
      ->type_name("N");
}

// --levels-out and its format, for the live commands.
void AddLevelsOutOptions(CLI::App* command, vumara::app::live::LiveOptions* options) {
  // A "-" here claims standard output, which RunLiveCommand refuses together with --terminal.
  command
      ->add_option("--levels-out", options->levels_out.path,
                   "Write each frame's line heights, line 0 first (a control per channel: the left's, then the "
                   "right's), to a FIFO, a file or - (standard output)")
      ->type_name("PATH|-");
  command
      ->add_option("--levels-format", options->levels_out.format,
                   "ascii (numbers 0 .. --levels-range, each ended by the delimiter, a frame a line), 8bit or 16bit "
                   "(little-endian) bytes")
      ->capture_default_str();
  command->add_option("--levels-range", options->levels_out.range, "The largest ascii value, 1 .. 65535")
      ->capture_default_str();
  command->add_option("--levels-delimiter", options->levels_out.delimiter, "What ends each ascii value")
      ->capture_default_str();
  // The file of --levels-out is the output that -y and -n speak of in the live commands.
  AddOverwriteOptions(command, &options->overwrite);
}

// What --channels takes: the control fed the mix or one channel, or one
// control per channel laid side by side or mirrored about the centre line.
struct ChannelChoice {
  // The word typed after --channels, matched exactly as spelled here.
  const char* name;
  // Goes in parentheses after the name in the option's help.
  const char* help;
};
// The order matters: commands take the first so many entries. "mirror" is last so that levels,
// with its 4 choices, leaves it out; a choice put in before it would shift what levels accepts.
constexpr ChannelChoice kChannelChoices[] = {
    {"mix", "all channels mixed"},
    {"left", "the left channel alone"},
    {"right", "the right channel alone"},
    {"split", "a control per channel, left and right side by side"},
    {"mirror", "a control per channel, the left one flipped so the low lines meet in the middle"},
};
// The choices of levels: one control, or one per channel.
constexpr size_t kLevelsChoices = 4;

// --channels with the first `channels` of its choices.
void AddChannelsOption(CLI::App* command, ControlOptions* options, size_t channels) {
  // Names for the check and the help text grow in the same loop, so the help cannot offer a choice
  // that the check refuses.
  std::vector<std::string> names;
  std::string help = "What the control is fed:";
  // `channels` must not exceed the table's length, which first() requires; callers pass std::size
  // of the table or kLevelsChoices.
  for (const ChannelChoice& choice : std::span(kChannelChoices).first(channels)) {
    names.emplace_back(choice.name);
    // The name has just been added, so a size of 1 means the first choice: it follows the colon
    // after a space, and later ones follow a semicolon. The result reads "What the control is fed:
    // mix (all channels mixed); left (the left channel alone)" and so on.
    help += std::string(names.size() == 1 ? " " : "; ") + choice.name + " (" + choice.help + ")";
  }
  command->add_option("--channels", options->channels, help)->check(CLI::IsMember(names))->capture_default_str();
}

// The audio and the part of it, for the commands that read a file, with the
// first `channels` of the choices of --channels.
void AddAudioOptions(CLI::App* command, ControlOptions* options, size_t channels) {
  // A positional argument without required(), so leaving it out is no parse error and the field
  // stays empty. RunCommand relies on that emptiness to fall back to the overlay's audio.
  command->add_option("audio", options->audio,
                      "Audio or video file (WAV, FLAC, MP3, m4a, mp4...), or - for standard input; none: standard "
                      "input when audio is piped in, else the demo");
  AddChannelsOption(command, options, channels);
  command->add_flag("--demo", options->demo,
                    "Draw the built-in demo signal (said on standard error when no input is named)");
  // check() leaves the text as the user typed it, unlike transform(), which --at uses to get plain
  // seconds.
  command->add_option("--start", options->start, "Start this far into the audio: seconds or [HH:]MM:SS[.mmm] (-ss)")
      ->check(TimeCheck(TimeKind::kInstant));
  command->add_option("-t,--duration", options->duration, "Use this much of the audio: seconds or [HH:]MM:SS[.mmm]")
      ->check(TimeCheck(TimeKind::kLength));
}

// For commands that read a file. The live command calls AddChannelsOption and AddSettingOptions
// itself, as it listens to a device and has no use for a file, a start or a duration.
void AddControlOptions(CLI::App* command, ControlOptions* options, size_t channels) {
  AddAudioOptions(command, options, channels);
  AddSettingOptions(command, options);
}

// ffmpeg's users type -ss for the start; CLI11 takes one letter after a
// single dash, so the spelling is turned into the long name before parsing.
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + std::max(argc, 1));
  // Only an argument that is exactly "-ss" changes. The program name stays at the front of the
  // result, and Parse takes it off.
  for (std::string& arg : args) {
    if (arg == "-ss") arg = "--start";
  }
  return args;
}

// Every command's options and, once parsed, which command was named.
struct Commands {
  vumara::app::RenderOptions render;
  // This and force_progress are raw flags; RunCommand folds them, with render.progress, into one
  // progress mode.
  bool quiet = false;
  bool force_progress = false;
  vumara::app::LevelsOptions levels;
  vumara::app::RecordOptions record;
  // Play and live have options of the same type but separate copies, since each is bound to its
  // own command's options. RunLiveCommand picks the one that was parsed.
  vumara::app::live::LiveOptions play;
  vumara::app::live::LiveOptions live;
  std::string help_topic;
  // The CLI::App that made these commands owns them, so the pointers are good only while it lives.
  // The record command has no pointer here: RunCommand reaches it when no other command was
  // parsed.
  CLI::App* render_cmd = nullptr;
  CLI::App* levels_cmd = nullptr;
  CLI::App* play_cmd = nullptr;
  CLI::App* live_cmd = nullptr;
  CLI::App* devices_cmd = nullptr;
  CLI::App* properties_cmd = nullptr;
  CLI::App* help_cmd = nullptr;
};

// CLI11 keeps references to the fields bound here, so `t` must stay in place until parsing is
// over. That holds for the other Add...Command functions too.
void AddRenderCommand(CLI::App& app, Commands* t) {
  t->render_cmd = app.add_subcommand("render", "Draw the control over audio: video, PNG sequence or still");
  AddControlOptions(t->render_cmd, &t->render.control, std::size(kChannelChoices));
  // Being required, a missing output is already an error in the parser, before any check of the
  // render options.
  t->render_cmd
      ->add_option("-o,--output", t->render.output,
                   "A video (" + vumara::app::ContainerExtensions() +
                       ") | OUT.png with --at | DIR/ | frames/%05d.png | - (with -f or --at)")
      ->required();
  t->render_cmd->add_option("--size", t->render.size,
                            "Window size WIDTHxHEIGHT, 1 .. 8192 a side [640x360, or the record's]");
  t->render_cmd
      ->add_option("--fps", t->render.fps, "Frames a second, above 0 and at most 1000: 30, 12.5, 29.97 or 30000/1001")
      ->capture_default_str();
  // transform() lets TimeCheck replace the text before CLI11 converts it: "--at 1:30" arrives as
  // 90. With check() the converter would see "1:30" and fail.
  t->render_cmd->add_option("--at", t->render.at, "Time of a single still picture: seconds or [HH:]MM:SS[.mmm]")
      ->transform(TimeCheck(TimeKind::kInstant, true))
      ->type_name("TIME");
  // The path is also copied into the audio option by RunCommand when no input and no --demo is
  // given.
  t->render_cmd
      ->add_option("--overlay", t->render.overlay,
                   "Draw over this video's frames: a file, or - for standard input (its size and frame rate unless "
                   "--size and --fps; its audio unless another input is named, read once with its frames)")
      ->type_name("VIDEO");
  t->render_cmd
      ->add_option("--overlay-position", t->render.overlay_position,
                   "Where the spectrum sits: X,Y or top-left, top-right, bottom-left, bottom-right, centre")
      ->capture_default_str();
  t->render_cmd->add_option("--overlay-size", t->render.overlay_size,
                            "The spectrum's size WIDTHxHEIGHT over the video [the whole frame]");
  // Both ends of the range are allowed: 0 and 1 pass.
  t->render_cmd->add_option("--overlay-opacity", t->render.overlay_opacity, "The spectrum's opacity, 0 .. 1")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  AddEncoderOptions(t->render_cmd, &t->render.encoder);
  AddOverwriteOptions(t->render_cmd, &t->render.overwrite);
  // When both are given, --quiet wins over --progress; see RunCommand.
  t->render_cmd->add_flag("-q,--quiet", t->quiet, "No progress, not even the final line");
  t->render_cmd->add_flag("--progress", t->force_progress, "Progress line even when standard error is not a terminal");
  // The earlier spelling of --quiet, kept for scripts; not shown.
  t->render_cmd->add_flag("!--no-progress", t->render.progress)->group("");
}

void AddLevelsCommand(CLI::App& app, Commands* t) {
  t->levels_cmd = app.add_subcommand("levels", "Print every line's level and tick after each block");
  // kLevelsChoices leaves "mirror" out, as it only concerns how two controls are laid out in a
  // picture.
  AddControlOptions(t->levels_cmd, &t->levels.control, kLevelsChoices);
  t->levels_cmd->add_option("--format", t->levels.format, "csv or json")->capture_default_str();
  t->levels_cmd->add_option("-o,--output", t->levels.output,
                            "Write to a file instead of standard output (-: standard output)");
  t->levels_cmd
      ->add_option("--uncovered", t->levels.uncovered,
                   "Also write the runs of bins no line averages, once, as CSV (JSON has them in \"uncovered\")")
      ->type_name("FILE|-");
  AddOverwriteOptions(t->levels_cmd, &t->levels.overwrite);
}

void AddRecordCommand(CLI::App& app, Commands* t) {
  // Settings are added one by one instead of through AddSettingOptions, because a record is made
  // without audio and so takes no gain or block size.
  CLI::App* record_cmd = app.add_subcommand("record", "Write a property record, or print one by property name");
  record_cmd->add_option("--set", t->record.sets, "Name=Value of a property, repeatable")
      ->allow_extra_args(false)
      ->type_name("NAME=VALUE");
  // Shares the one variable with the other commands, so main can validate it without knowing which
  // command ran.
  AddHexColoursOption(record_cmd);
  record_cmd->add_option("--props", t->record.props, "A record or look text to start from")->type_name("FILE");
  record_cmd
      ->add_option("--look", t->record.look, "A named look to start from (control: the control's defaults) [default]")
      ->type_name("NAME");
  record_cmd->add_flag("--text", t->record.text,
                       "Write the look as Name=Value text, as --dump prints it (also for an output ending in .look)");
  record_cmd->add_option("--size", t->record.size, "The control's size WIDTHxHEIGHT in pixels");
  record_cmd->add_option("-o,--output", t->record.output,
                         "Where to write the record, or the values --dump prints (-: standard output)");
  AddOverwriteOptions(record_cmd, &t->record.overwrite);
  record_cmd->add_option("--dump", t->record.dump, "Print the values of this record or look text");
}

void AddLiveCommands(CLI::App& app, Commands* t) {
  t->play_cmd = app.add_subcommand("play", "Play audio and watch the control live, in step with what is heard");
  AddControlOptions(t->play_cmd, &t->play.control, std::size(kChannelChoices));
  t->play_cmd->add_option("--size", t->play.size, "The window's first size WIDTHxHEIGHT")->capture_default_str();
  t->play_cmd->add_flag("--terminal", t->play.terminal, "Draw in the terminal instead of a window");
  AddLevelsOutOptions(t->play_cmd, &t->play);
  // The argument of KeySummary is true for play and false for live, so the two commands can list
  // different keys.
  t->play_cmd->footer(std::string("Keys: ") + vumara::app::live::KeySummary(true));

  t->live_cmd = app.add_subcommand("live", "Watch the control live on an input: a microphone, a line in, a monitor");
  // No AddAudioOptions here: the sound comes from --device or --monitor, so a file name on the
  // command line is not accepted.
  AddChannelsOption(t->live_cmd, &t->live.control, std::size(kChannelChoices));
  AddSettingOptions(t->live_cmd, &t->live.control);
  t->live_cmd->add_option("--device", t->live.device,
                          "The input by name (see vumara devices); default: the default input");
  t->live_cmd->add_flag("--monitor", t->live.monitor, "The monitor of an output: what the machine is playing");
  t->live_cmd->add_option("--size", t->live.size, "The window's first size WIDTHxHEIGHT")->capture_default_str();
  t->live_cmd->add_flag("--terminal", t->live.terminal, "Draw in the terminal instead of a window");
  AddLevelsOutOptions(t->live_cmd, &t->live);
  t->live_cmd->footer(std::string("Keys: ") + vumara::app::live::KeySummary(false));

  t->devices_cmd = app.add_subcommand("devices", "List the audio outputs and inputs (with monitors)");
  t->properties_cmd = app.add_subcommand("properties", "List the control's properties, values and defaults");
  t->help_cmd = app.add_subcommand("help", "Show the options of a command, or of vumara itself");
  // The topic is optional; without one PrintHelp receives an empty string.
  t->help_cmd->add_option("command", t->help_topic, "The command");
}

// Parses the command line; an exit status when the tool is done (help,
// the version, a usage error), else nothing.
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  // Runs on the raw arguments, ahead of the parser, so that an unknown command is answered with
  // this function's message and not with CLI11's.
  if (const std::string cause = vumara::app::UnknownCommand(app, argc, argv); !cause.empty()) {
    return vumara::app::UsageError(cause);
  }
  std::vector<std::string> args = Arguments(argc, argv);
  // CLI11's parse of a vector expects arguments alone, without the program name. It has to go
  // before UnknownOption and the parser see the list.
  args.erase(args.begin());
  // Before CLI11, which names a mistyped option only as an argument it did
  // not expect (or as a required one missing), and suggests nothing.
  if (const std::string cause = vumara::app::UnknownOption(app, args); !cause.empty()) {
    return vumara::app::UsageError(cause);
  }
  try {
    // Must stay after UnknownOption, which gets the arguments in the order typed.
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    // exit() prints the help text and gives the status. The help and version exceptions derive
    // from ParseError, so their handlers must come before that one; otherwise a request for help
    // would end as a usage error.
    return vumara::app::FinishOutput(app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return vumara::app::FinishOutput(app.exit(e));
  } catch (const CLI::CallForVersion&) {
    std::fputs(vumara::app::VersionText().c_str(), stdout);
    return vumara::app::FinishOutput(0);
  } catch (const CLI::ParseError& e) {
    // Covers the remaining parse failures, such as a missing required option, a refused value or
    // no command at all.
    return vumara::app::UsageError(std::string(e.what()) + " (see vumara help)");
  }
  // Nothing means parsing succeeded and the command is still to be run.
  return std::nullopt;
}

int RunLiveCommand(Commands& t) {
  // A reference, not a copy: CheckControlUsage gets a pointer to the control options, and what it
  // changes there must reach RunPlay or RunLive below.
  vumara::app::live::LiveOptions& options = t.play_cmd->parsed() ? t.play : t.live;
  std::string cause;
  // The first check that fails ends the condition, so `cause` holds the message of one problem,
  // not a mix of two.
  if (!vumara::app::CheckControlUsage(&options.control, &cause) ||
      !vumara::app::live::CheckLevelsOut(options.levels_out, &cause)) {
    return vumara::app::UsageError(cause);
  }
  // Frames and level data written to the same stream would corrupt each other, so this is refused
  // before anything starts.
  if (options.levels_out.path == "-" && options.terminal) {
    return vumara::app::UsageError("--levels-out - and --terminal both want standard output; give a FIFO or a file");
  }
  vumara::app::WarnAboutLive(options.control);
  return vumara::app::FinishOutput(t.play_cmd->parsed() ? vumara::app::live::RunPlay(t.play)
                                                        : vumara::app::live::RunLive(t.live));
}

// Runs the command parsed; its exit status.
int RunCommand(Commands& t) {
  // The commands that make pictures start from the tool's default look.
  t.render.control.picture = t.play.control.picture = t.live.control.picture = true;
  std::string cause;
  if (t.render_cmd->parsed()) {
    // Quiet comes first, so "-q --progress" prints nothing. The hidden --no-progress clears
    // render.progress and leads to the same mode. With no flag at all the mode is kAuto.
    t.render.progressMode = t.quiet || !t.render.progress ? vumara::app::ProgressMode::kQuiet
                            : t.force_progress            ? vumara::app::ProgressMode::kAlways
                                                          : vumara::app::ProgressMode::kAuto;
    // An overlay's own audio is drawn unless an input is named.
    if (!t.render.overlay.empty() && t.render.control.audio.empty() && !t.render.control.demo) {
      // Done before CheckRenderUsage, so that the check sees the input that will really be used.
      // With --demo or a named file the audio option is left alone.
      t.render.control.audio = t.render.overlay;
    }
    if (!vumara::app::CheckRenderUsage(&t.render, &cause)) return vumara::app::UsageError(cause);
    vumara::app::WarnAboutRender(t.render);
    // Counts how often the option was typed, which the value cannot tell: "--fps" with the default
    // rate counts as given, and leaving it out does not. This matters for an overlay, whose own
    // rate applies unless --fps is set.
    t.render.fps_given = t.render_cmd->get_option("--fps")->count() > 0;
    return vumara::app::FinishOutput(vumara::app::RunRender(t.render));
  }
  if (t.levels_cmd->parsed()) {
    if (!vumara::app::CheckLevelsUsage(&t.levels, &cause)) return vumara::app::UsageError(cause);
    vumara::app::WarnAboutLevels(t.levels);
    return vumara::app::FinishOutput(vumara::app::RunLevels(t.levels));
  }
  // Both are sent on together; RunLiveCommand tells them apart again.
  if (t.play_cmd->parsed() || t.live_cmd->parsed()) return RunLiveCommand(t);
  if (t.devices_cmd->parsed()) return vumara::app::FinishOutput(vumara::app::live::RunDevices());
  // Only record is left here: main has dealt with help and properties, and the other commands
  // returned above. A new command needs its own branch before this line, or it would run as
  // record.
  if (!vumara::app::CheckRecordUsage(&t.record, &cause)) return vumara::app::UsageError(cause);
  vumara::app::WarnAboutRecord(t.record);
  return vumara::app::FinishOutput(vumara::app::RunRecord(t.record));
}

}  // namespace

// Signal handling is set up first, then the commands are declared, parsed and run. Help and
// properties are answered here; the rest goes to RunCommand once the colour order is known.
int main(int argc, char** argv) {
  // A broken pipe (a reader closed) is reported as an error
  // where the write fails, not by a silent death.
  signal(SIGPIPE, SIG_IGN);
  // Installed before any command runs, so that it is in place by the time an output is being
  // written.
  vumara::app::RemoveTemporariesOnInterrupt();

  CLI::App app{"vumara: the audio-spectrum control, rendered from audio files", "vumara"};
  // Exactly one command has to be named; none makes the parser fail, which Parse turns into a
  // usage error.
  app.require_subcommand(1);
  app.set_version_flag("--version", vumara::app::VersionText());
  // Every command's options at once, for the man page.
  app.set_help_all_flag("--help-all", "Show the options of every command");
  app.footer(
      "vumara help COMMAND shows a command's options; vumara properties lists the control's properties with their\n"
      "values and defaults.");
  // Lives until the end of main, as the options declared below write into it during parsing.
  Commands commands;
  AddRenderCommand(app, &commands);
  AddLevelsCommand(app, &commands);
  AddRecordCommand(app, &commands);
  AddLiveCommands(app, &commands);
  // A value here is the final exit status, for help, the version or a usage error, and no command
  // runs.
  if (const std::optional<int> done = Parse(app, argc, argv)) return *done;

  // Answered before the colour order is looked at, since neither help nor properties takes --set.
  if (commands.help_cmd->parsed()) return vumara::app::FinishOutput(vumara::app::PrintHelp(app, commands.help_topic));
  if (commands.properties_cmd->parsed()) {
    std::fputs(vumara::app::PropertiesText().c_str(), stdout);
    return vumara::app::FinishOutput(0);
  }
  // Must come before RunCommand, because the 0x colours in --set are read according to this order
  // once the settings are parsed.
  if (const auto hex = vumara::app::ParseHexColours(g_hex_colours)) {
    vumara::app::SetHexColours(*hex);
  } else {
    // The option has no check of its own in the parser, so a wrong word is caught at this point,
    // before any work starts.
    return vumara::app::UsageError("--hex-colours takes control or ffmpeg, not \"" + g_hex_colours + "\"");
  }
  return RunCommand(commands);
}
