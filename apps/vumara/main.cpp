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
  command->add_flag("-y", options->yes, "Overwrite an existing output without asking");
  command->add_flag("-n", options->no, "Never overwrite an existing output");
}

void AddEncoderOptions(CLI::App* command, vumara::app::EncoderOptions* options) {
  command->add_option("-f,--format", options->format,
                      "Video container: " + vumara::app::ContainerNames() +
                          " or any other that libavformat writes (default: by the output's extension)");
  command->add_option("-c,--codec", options->video_codec,
                      "Video codec: " + vumara::app::VideoCodecNames() + " (default h264; vp9 for webm)");
  command->add_option("--crf", options->crf, "Constant quality of a lossy codec (default 18; lower is better)");
  command->add_option("--preset", options->preset, "Encoder preset (default medium for h264 and h265)");
  command->add_option("--pix-fmt", options->pixel_format, "Pixel format of the video (default yuv420p)");
  command->add_option("--audio-codec", options->audio_codec,
                      "Audio codec: " + vumara::app::AudioCodecNames() + " (default aac; opus for webm)");
  command->add_option("--audio-bitrate", options->audio_bitrate, "Audio bit rate")->capture_default_str();
}

// The check of a time (--start, --duration, --at): seconds or
// [HH:]MM:SS[.mmm], by ParseTime. `as_seconds` rewrites the text to its
// seconds, for an option that CLI11 then reads as a number.
enum class TimeKind { kInstant, kLength };
CLI::Validator TimeCheck(TimeKind kind, bool as_seconds = false) {
  return CLI::Validator(
      [kind, as_seconds](std::string& text) {
        std::string error;
        const std::optional<double> seconds = vumara::app::ParseTime(text, &error);
        if (!seconds) return error;
        if (kind == TimeKind::kLength && *seconds <= 0.0) return "takes a length above 0, not \"" + text + "\"";
        if (as_seconds) {
          char number[32];
          std::snprintf(number, sizeof number, "%.17g", *seconds);
          text = number;
        }
        return std::string();
      },
      "TIME");
}

// --hex-colours, which every command that takes --set shares.
std::string g_hex_colours = "control";

void AddHexColoursOption(CLI::App* command) {
  command
      ->add_option("--hex-colours", g_hex_colours,
                   "How --set reads a 0x colour: control (0x00BBGGRR, as always) or ffmpeg (0xRRGGBB)")
      ->capture_default_str();
}

// The settings of the control, which every command that makes one takes.
void AddSettingOptions(CLI::App* command, ControlOptions* options) {
  AddHexColoursOption(command);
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
  command
      ->add_option("--levels-out", options->levels_out.path,
                   "Write each frame's line heights, line 0 first, to a FIFO, a file or - (standard output)")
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
  AddOverwriteOptions(command, &options->overwrite);
}

// The audio and the part of it, for the commands that read a file.
void AddAudioOptions(CLI::App* command, ControlOptions* options) {
  command->add_option("audio", options->audio, "Audio or video file (WAV, FLAC, MP3, m4a, mp4...); none: the demo");
  command->add_option("--start", options->start, "Start this far into the audio: seconds or [HH:]MM:SS[.mmm] (-ss)")
      ->check(TimeCheck(TimeKind::kInstant));
  command->add_option("-t,--duration", options->duration, "Use this much of the audio: seconds or [HH:]MM:SS[.mmm]")
      ->check(TimeCheck(TimeKind::kLength));
}

void AddControlOptions(CLI::App* command, ControlOptions* options) {
  AddAudioOptions(command, options);
  AddSettingOptions(command, options);
}

// ffmpeg's users type -ss for the start; CLI11 takes one letter after a
// single dash, so the spelling is turned into the long name before parsing.
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + std::max(argc, 1));
  for (std::string& arg : args) {
    if (arg == "-ss") arg = "--start";
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  // A broken pipe (a reader closed) is reported as an error
  // where the write fails, not by a silent death.
  signal(SIGPIPE, SIG_IGN);
  vumara::app::RemoveTemporariesOnInterrupt();

  CLI::App app{"vumara: the audio-spectrum control, rendered from audio files", "vumara"};
  app.require_subcommand(1);
  app.set_version_flag("--version", vumara::app::VersionText());
  // Every command's options at once, for the man page.
  app.set_help_all_flag("--help-all", "Show the options of every command");
  app.footer(
      "vumara help COMMAND shows a command's options; vumara properties lists the control's properties with their\n"
      "values and defaults.");

  vumara::app::RenderOptions render;
  bool quiet = false;
  bool forceProgress = false;
  CLI::App* render_cmd = app.add_subcommand("render", "Draw the control over audio: video, PNG sequence or still");
  AddControlOptions(render_cmd, &render.control);
  render_cmd
      ->add_option("-o,--output", render.output,
                   "OUT" + vumara::app::ContainerExtensions() +
                       " | OUT.png with --at | DIR/ | frames/%05d.png | - (with -f or --at)")
      ->required();
  render_cmd->add_option("--size", render.size,
                         "Window size WIDTHxHEIGHT, 1 .. 8192 a side [640x360, or the record's]");
  render_cmd
      ->add_option("--fps", render.fps, "Frames a second, above 0 and at most 1000: 30, 12.5, 29.97 or 30000/1001")
      ->capture_default_str();
  render_cmd->add_option("--at", render.at, "Time of a single still picture: seconds or [HH:]MM:SS[.mmm]")
      ->transform(TimeCheck(TimeKind::kInstant, true))
      ->type_name("TIME");
  AddEncoderOptions(render_cmd, &render.encoder);
  AddOverwriteOptions(render_cmd, &render.overwrite);
  render_cmd->add_flag("-q,--quiet", quiet, "No progress, not even the final line");
  render_cmd->add_flag("--progress", forceProgress, "Progress line even when standard error is not a terminal");
  // The earlier spelling of --quiet, kept for scripts; not shown.
  render_cmd->add_flag("!--no-progress", render.progress)->group("");

  vumara::app::LevelsOptions levels;
  CLI::App* levels_cmd = app.add_subcommand("levels", "Print every line's level and tick after each block");
  AddControlOptions(levels_cmd, &levels.control);
  levels_cmd->add_option("--format", levels.format, "csv or json")->capture_default_str();
  levels_cmd->add_option("-o,--output", levels.output,
                         "Write to a file instead of standard output (-: standard output)");
  levels_cmd
      ->add_option("--uncovered", levels.uncovered,
                   "Also write the runs of bins no line averages, once, as CSV (JSON has them in \"uncovered\")")
      ->type_name("FILE|-");
  AddOverwriteOptions(levels_cmd, &levels.overwrite);

  vumara::app::RecordOptions record;
  CLI::App* record_cmd = app.add_subcommand("record", "Write a property record, or print one by property name");
  record_cmd->add_option("--set", record.sets, "Name=Value of a property, repeatable")
      ->allow_extra_args(false)
      ->type_name("NAME=VALUE");
  AddHexColoursOption(record_cmd);
  record_cmd->add_option("--props", record.props, "A record or look text to start from")->type_name("FILE");
  record_cmd
      ->add_option("--look", record.look, "A named look to start from (control: the control's defaults) [default]")
      ->type_name("NAME");
  record_cmd->add_flag("--text", record.text,
                       "Write the look as Name=Value text, as --dump prints it (also for an output ending in .look)");
  record_cmd->add_option("--size", record.size, "The control's size WIDTHxHEIGHT in pixels");
  record_cmd->add_option("-o,--output", record.output,
                         "Where to write the record, or the values --dump prints (-: standard output)");
  AddOverwriteOptions(record_cmd, &record.overwrite);
  record_cmd->add_option("--dump", record.dump, "Print the values of this record or look text");

  vumara::app::live::LiveOptions play;
  CLI::App* play_cmd = app.add_subcommand("play", "Play audio and watch the control live, in step with what is heard");
  AddControlOptions(play_cmd, &play.control);
  play_cmd->add_option("--size", play.size, "The window's first size WIDTHxHEIGHT")->capture_default_str();
  play_cmd->add_flag("--terminal", play.terminal, "Draw in the terminal instead of a window");
  AddLevelsOutOptions(play_cmd, &play);
  play_cmd->footer(std::string("Keys: ") + vumara::app::live::KeySummary(true));

  vumara::app::live::LiveOptions live;
  CLI::App* live_cmd =
      app.add_subcommand("live", "Watch the control live on an input: a microphone, a line in, a monitor");
  AddSettingOptions(live_cmd, &live.control);
  live_cmd->add_option("--device", live.device, "The input by name (see vumara devices); default: the default input");
  live_cmd->add_flag("--monitor", live.monitor, "The monitor of an output: what the machine is playing");
  live_cmd->add_option("--size", live.size, "The window's first size WIDTHxHEIGHT")->capture_default_str();
  live_cmd->add_flag("--terminal", live.terminal, "Draw in the terminal instead of a window");
  AddLevelsOutOptions(live_cmd, &live);
  live_cmd->footer(std::string("Keys: ") + vumara::app::live::KeySummary(false));

  CLI::App* devices_cmd = app.add_subcommand("devices", "List the audio outputs and inputs (with monitors)");

  CLI::App* properties_cmd = app.add_subcommand("properties", "List the control's properties, values and defaults");

  std::string helpTopic;
  CLI::App* help_cmd = app.add_subcommand("help", "Show the options of a command, or of vumara itself");
  help_cmd->add_option("command", helpTopic, "The command");

  if (const std::string cause = vumara::app::UnknownCommand(app, argc, argv); !cause.empty()) {
    return vumara::app::UsageError(cause);
  }
  std::vector<std::string> args = Arguments(argc, argv);
  args.erase(args.begin());
  // Before CLI11, which names a mistyped option only as an argument it did
  // not expect (or as a required one missing), and suggests nothing.
  if (const std::string cause = vumara::app::UnknownOption(app, args); !cause.empty()) {
    return vumara::app::UsageError(cause);
  }
  try {
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return vumara::app::FinishOutput(app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return vumara::app::FinishOutput(app.exit(e));
  } catch (const CLI::CallForVersion&) {
    std::fputs(vumara::app::VersionText().c_str(), stdout);
    return vumara::app::FinishOutput(0);
  } catch (const CLI::ParseError& e) {
    return vumara::app::UsageError(std::string(e.what()) + " (see vumara help)");
  }

  if (help_cmd->parsed()) return vumara::app::FinishOutput(vumara::app::PrintHelp(app, helpTopic));
  if (properties_cmd->parsed()) {
    std::fputs(vumara::app::PropertiesText().c_str(), stdout);
    return vumara::app::FinishOutput(0);
  }

  if (const auto hex = vumara::app::ParseHexColours(g_hex_colours)) {
    vumara::app::SetHexColours(*hex);
  } else {
    return vumara::app::UsageError("--hex-colours takes control or ffmpeg, not \"" + g_hex_colours + "\"");
  }
  // The commands that make pictures start from the tool's default look.
  render.control.picture = play.control.picture = live.control.picture = true;
  std::string cause;
  if (render_cmd->parsed()) {
    render.progressMode = quiet || !render.progress ? vumara::app::ProgressMode::kQuiet
                          : forceProgress           ? vumara::app::ProgressMode::kAlways
                                                    : vumara::app::ProgressMode::kAuto;
    if (!vumara::app::CheckRenderUsage(&render, &cause)) return vumara::app::UsageError(cause);
    vumara::app::WarnAboutRender(render);
    return vumara::app::FinishOutput(vumara::app::RunRender(render));
  }
  if (levels_cmd->parsed()) {
    if (!vumara::app::CheckLevelsUsage(&levels, &cause)) return vumara::app::UsageError(cause);
    vumara::app::WarnAboutLevels(levels);
    return vumara::app::FinishOutput(vumara::app::RunLevels(levels));
  }
  if (play_cmd->parsed() || live_cmd->parsed()) {
    vumara::app::live::LiveOptions& options = play_cmd->parsed() ? play : live;
    if (!vumara::app::CheckControlUsage(&options.control, &cause) ||
        !vumara::app::live::CheckLevelsOut(options.levels_out, &cause)) {
      return vumara::app::UsageError(cause);
    }
    if (options.levels_out.path == "-" && options.terminal) {
      return vumara::app::UsageError("--levels-out - and --terminal both want standard output; give a FIFO or a file");
    }
    vumara::app::WarnAboutLive(options.control);
    return vumara::app::FinishOutput(play_cmd->parsed() ? vumara::app::live::RunPlay(play)
                                                        : vumara::app::live::RunLive(live));
  }
  if (devices_cmd->parsed()) return vumara::app::FinishOutput(vumara::app::live::RunDevices());
  if (!vumara::app::CheckRecordUsage(&record, &cause)) return vumara::app::UsageError(cause);
  vumara::app::WarnAboutRecord(record);
  return vumara::app::FinishOutput(vumara::app::RunRecord(record));
}
