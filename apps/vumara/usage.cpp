/*
 * Command-line words and option values are judged here before a command does any work. A check
 * that fails leaves a one-line cause, which UsageError can print for exit status 2. The Check
 * functions also write into their options: ResolveLook puts a look's record into props, and the
 * WarnAbout functions read it from there, so the check has to pass before its warnings run. The
 * warnings come from a throwaway control on a manual clock, set up from the same record and
 * settings. FinishOutput belongs at the very end, after the last byte has been printed.
 */
#include "apps/vumara/usage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "apps/vumara/looks.h"
#include "apps/vumara/overlay_frame.h"
#include "apps/vumara/video_encoder.h"
#include "apps/vumara/warnings.h"
#include "vumara/vumara.h"

namespace vumara::app {

namespace {

// The most samples a block may hold, as the clip loader allows.
constexpr int32_t kMaxBlock = 1 << 20;

// The sizes are compared first, as std::equal gets no end for b and would read past a shorter one.
// The casts keep negative chars, undefined for tolower, out of it.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The user's own default look, $XDG_CONFIG_HOME/vumara/default.look (or
// ~/.config/vumara/default.look), when there is one.
std::optional<std::string> UserDefaultLook() {
  // A relative path in either variable is passed over: XDG_CONFIG_HOME=conf falls through to HOME,
  // and without an absolute HOME the user has no look here.
  std::filesystem::path dir;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    dir = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    dir = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  const std::filesystem::path file = dir / "vumara" / "default.look";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  return file.string();
}

// --look NAME becomes --props with the look's record; --look control leaves
// the control's own defaults (*control_defaults is then set). With neither
// --look nor --props, `tool_defaults` takes the tool's default look (or the
// user's own); *default_look says the tool's is drawn.
bool ResolveLook(const std::string& look, bool tool_defaults, std::string* props, bool* control_defaults,
                 bool* default_look, std::string* cause) {
  // Tested before props is written below, so a path found here came with the options. Once a look
  // has been resolved to its record, a second call on the same options would be refused here.
  if (!look.empty() && !props->empty()) {
    *cause = "give --look or --props, not both";
    return false;
  }
  if (look.empty() && (!tool_defaults || !props->empty())) return true;
  *control_defaults = SameName(look, kControlLook);
  if (*control_defaults) return true;
  // The user's look ranks above the tool's, but only when no --look was typed. *default_look is
  // left alone, so WarnAboutRender does not call FitDefaultLook for it.
  if (look.empty()) {
    if (std::optional<std::string> own = UserDefaultLook()) {
      *props = *own;
      return true;
    }
  }
  const std::string_view name = look.empty() ? kDefaultLook : std::string_view(look);
  const std::optional<std::string> file = LookFile(name, cause);
  if (!file) return false;
  *props = *file;
  *default_look = SameName(name, kDefaultLook);
  return true;
}

// Each setting checked; the warnings of the colours said once, here.
bool CheckSettings(const std::vector<std::string>& sets, std::string* cause) {
  // Held back until the last setting has parsed: when the third of three is bad, the caller gets
  // its cause and nothing is said about the first two.
  std::vector<std::string> warnings;
  for (const std::string& setting : sets) {
    vumara::Property property{};
    int32_t value = 0;
    std::string warning;
    if (!ParseSetting(setting, &property, &value, cause, &warning)) return false;
    if (!warning.empty()) warnings.push_back(warning);
  }
  for (const std::string& warning : warnings) Warning(warning);
  return true;
}

void Warn(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) Warning(warning);
}

// A control set up as the command will set up its own, to look at; nothing
// when the record does not load (the run itself reports that), and when it
// is no regular file: a pipe or a device gives its bytes once, to the run.
std::unique_ptr<vumara::Control> Configured(vumara::ManualTime& clock, const std::string& props,
                                            const std::vector<std::string>& sets) {
  // Empty props pass the test below: the control then has settings but no record. With the error
  // code, a failed lookup counts as no regular file and does not throw.
  std::error_code ec;
  if (!props.empty() && !std::filesystem::is_regular_file(props, ec)) return nullptr;
  std::string error;
  return ConfiguredControl(&clock, props, sets, &error);
}

}  // namespace

std::string UnknownCommand(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    std::vector<std::string_view> names;
    // Given an empty filter, CLI11 lists the subcommands defined; without an argument it would
    // list those parsed.
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == word) return "";
      names.push_back(sub->get_name());
    }
    return "unknown command \"" + word + "\"" + vumara::DidYouMean(word, names) + "; vumara help lists the commands";
  }
  return "";
}

namespace {

const CLI::App* CommandNamed(const CLI::App& app, const std::string& name) {
  const CLI::App* command = nullptr;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == name) command = sub;
  }
  return command;
}

// What a word that is no option says once the command is named: empty when
// the command takes it.
std::string StrayArgument(const CLI::App& command, const std::string& arg) {
  // One positional in the command's definition lets any word pass; how many it takes is not judged
  // here.
  if (!command.get_options([](const CLI::Option* o) { return o->get_positional(); }).empty()) return "";
  if (command.get_name() == "live") return "live listens to an input and takes no audio file (see play)";
  return command.get_name() + " takes no argument \"" + arg + "\"";
}

// The cause for an option `name` that `command` (null: vumara itself) does
// not know, with the spellings it might have meant.
std::string NoSuchOption(const CLI::App& scope, const CLI::App* command, const std::string& name, bool long_name) {
  std::vector<std::string> spellings;
  for (const CLI::Option* option : scope.get_options()) {
    for (const std::string& l : option->get_lnames()) spellings.push_back("--" + l);
    if (long_name) continue;
    for (const std::string& s : option->get_snames()) spellings.push_back("-" + s);
  }
  // The views are taken only now that the list is complete: a later push_back could move the
  // strings they point into.
  const std::vector<std::string_view> candidates(spellings.begin(), spellings.end());
  const std::string where = command != nullptr ? " for " + command->get_name() : "";
  const std::string help = command != nullptr ? "vumara help " + command->get_name() : "vumara help";
  return "unknown option \"" + name + "\"" + where + vumara::DidYouMean(name, candidates) + "; " + help +
         " lists the options";
}

}  // namespace

// One pass from left to right, ending at the first cause found. Options are looked up in app until
// a word names a command, and in that command from then on, so the order of the words matters.
std::string UnknownOption(const CLI::App& app, const std::vector<std::string>& args) {
  const CLI::App* command = nullptr;  // none named yet: vumara's own options
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') {
      if (command != nullptr) {
        if (std::string stray = StrayArgument(*command, arg); !stray.empty()) return stray;
        continue;
      }
      command = CommandNamed(app, arg);
      if (command == nullptr) return "";  // UnknownCommand's to say
      continue;
    }
    const CLI::App& scope = command != nullptr ? *command : app;
    // --name or --name=value; -x, -xVALUE or -xy (flags together).
    const bool long_name = arg[1] == '-';
    // Cut down to the name to look up: --fps=30 gives --fps, while -x5 and -xy both give -x.
    const std::string name = long_name ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    const CLI::Option* option = scope.get_option_no_throw(name);
    if (option == nullptr) return NoSuchOption(scope, command, name, long_name);
    // In --fps=30 the name is 5 characters of 8, so the value is already there. In --fps 30 the
    // lengths agree, and an option that wants at least one item has the 30 stepped over, or it
    // would be read as a word of its own.
    const bool value_given = name.size() != arg.size();
    if (!value_given && option->get_items_expected_min() > 0) ++i;  // its value, which may start with '-'
  }
  return "";
}

int PrintHelp(const CLI::App& app, const std::string& command) {
  if (command.empty()) {
    // Not app.help(), which gives the help of the command parsed: help's.
    std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    return 0;
  }
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == command) {
      std::cout << sub->help(app.get_name());
      return 0;
    }
  }
  std::vector<std::string_view> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  return UsageError("no command \"" + command + "\"" + vumara::DidYouMean(command, names) + "; vumara help lists them");
}

int UsageError(const std::string& cause) {
  std::fprintf(stderr, "vumara: %s\n", Printable(cause).c_str());
  return 2;
}

int FinishOutput(int status) {
  std::cout.flush();
  // Cleared so that an older error is not printed as this flush's. A write that failed before is
  // still seen in the streams' own error state, perhaps with no cause to add.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int cause = errno;
  if (flushed && !std::ferror(stdout) && std::cout.good()) return status;
  std::fprintf(stderr, "vumara: cannot write to standard output%s%s\n", cause != 0 ? ": " : "",
               cause != 0 ? std::strerror(cause) : "");
  return status == 0 ? 1 : status;
}

// ResolveLook goes first, as it may fill props; the default look is considered only with
// options->picture set. A later check that fails does not undo what was resolved.
bool CheckControlUsage(ControlOptions* options, std::string* cause) {
  if (!ResolveLook(options->look, options->picture, &options->props, &options->control_defaults,
                   &options->default_look, cause) ||
      !CheckSettings(options->sets, cause)) {
    return false;
  }
  if (options->demo && !options->audio.empty()) {
    *cause = "--demo draws the built-in demo and takes no input (\"" + options->audio + "\")";
    return false;
  }
  if (options->gain && !ValidGain(*options->gain, cause)) return false;
  if (options->block < 1 || options->block > kMaxBlock) {
    *cause = "--block takes 1 to " + std::to_string(kMaxBlock) + " samples, not " + std::to_string(options->block);
    return false;
  }
  return true;
}

bool CheckRenderUsage(RenderOptions* options, std::string* cause) {
  if (!CheckControlUsage(&options->control, cause)) return false;
  if (!ValidOverwrite(options->overwrite, cause)) return false;
  const std::optional<OutputKind> kind =
      ClassifyOutput(options->output, options->at.has_value(), options->encoder.format, cause);
  if (!kind) return false;
  // A format given outright ranks before the container told from the name. Other kinds skip the
  // encoder's checks.
  if (*kind == OutputKind::kVideo) {
    const std::string container =
        options->encoder.format.empty() ? ContainerForName(options->output) : options->encoder.format;
    if (!CheckEncoderOptions(options->encoder, container, cause)) return false;
  }
  if (!ParseFrameRate(options->fps, cause)) return false;
  if (!options->size.empty() && !ParseSize(options->size, cause)) return false;
  if (!options->overlay_size.empty() && !ParseSize(options->overlay_size, cause)) return false;
  if (!options->overlay.empty() && options->encoder.transparent) {
    *cause = "--transparent is not for --overlay: the background's pixels show the footage already";
    return false;
  }
  OverlayPlacement placement;
  // The placement is dropped: what counts is whether the position parses. It is tested without
  // --overlay too, so the text held when none is given has to pass as well.
  return ParseOverlayPosition(options->overlay_position, 1, 1, 1, 1, &placement, cause);
}

bool CheckLevelsUsage(LevelsOptions* options, std::string* cause) {
  if (!CheckControlUsage(&options->control, cause)) return false;
  if (options->format != "csv" && options->format != "json") {
    *cause = "--format takes csv or json, not \"" + options->format + "\"";
    return false;
  }
  return true;
}

bool CheckRecordUsage(RecordOptions* options, std::string* cause) {
  // A record starts where a render starts: from the tool's default look.
  bool control_defaults = false;
  // With --dump, tool_defaults is false and no default look goes into props. Otherwise --dump
  // alone would reach the test below with props filled and be refused.
  if (!ResolveLook(options->look, options->dump.empty(), &options->props, &control_defaults, &options->default_look,
                   cause) ||
      !CheckSettings(options->sets, cause)) {
    return false;
  }
  if (options->dump.empty() && options->output.empty()) {
    *cause = "record takes -o FILE (write a record) or --dump FILE [-o FILE] (print one)";
    return false;
  }
  // A look that resolved to a record is caught here through props, which holds its path by now.
  if (!options->dump.empty() && (!options->sets.empty() || !options->props.empty() || !options->size.empty())) {
    *cause = "--dump prints a record as it is; --set, --props, --look and --size are for writing one";
    return false;
  }
  if (!options->size.empty() && !ParseSize(options->size, cause)) return false;
  return true;
}

void WarnAboutRender(const RenderOptions& options) {
  // Declared before the control, which is set up with the clock's address, so that the clock is
  // destroyed after it.
  vumara::ManualTime clock(vumara::WorkerCalls::kInline);
  const std::unique_ptr<vumara::Control> control = Configured(clock, options.control.props, options.control.sets);
  if (!control) return;
  std::string error;
  // The size is taken from --size first, then from the record when props names one, and else stays
  // this default.
  PixelSize size = kDefaultRenderSize;
  if (!options.size.empty()) {
    // Dereferenced untested: this relies on CheckRenderUsage having accepted the same text.
    size = *ParseSize(options.size, &error);
  } else if (!options.control.props.empty()) {
    const auto [cx, cy] = control->RecordSize();
    size = PixelSize{cx, cy};
  }
  // Needs the width settled above, and comes before the warnings so that they judge the control as
  // fitted.
  if (options.control.default_look) FitDefaultLook(*control, size.cx, options.control.sets);
  Warn(SettingWarnings(*control, size, options.control.block));
}

void WarnAboutLevels(const LevelsOptions& options) {
  vumara::ManualTime clock(vumara::WorkerCalls::kInline);
  const std::unique_ptr<vumara::Control> control = Configured(clock, options.control.props, options.control.sets);
  if (control) Warn(SettingWarnings(*control, std::nullopt, options.control.block));
}

void WarnAboutLive(const ControlOptions& options) {
  vumara::ManualTime clock(vumara::WorkerCalls::kInline);
  const std::unique_ptr<vumara::Control> control = Configured(clock, options.props, options.sets);
  if (control) Warn(SettingWarnings(*control, std::nullopt, options.block));
}

void WarnAboutRecord(const RecordOptions& options) {
  if (!options.dump.empty()) return;
  // These need only the settings' text, so they are said even when no control can be configured
  // below.
  Warn(RecordWarnings(options.sets));
  vumara::ManualTime clock(vumara::WorkerCalls::kInline);
  const std::unique_ptr<vumara::Control> control = Configured(clock, options.props, options.sets);
  if (control) Warn(SettingWarnings(*control, std::nullopt, std::nullopt));
}

}  // namespace vumara::app
