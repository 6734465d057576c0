/*
 * Takes the live commands from their options to an exit status: starts SDL, opens an audio device
 * on a SampleQueue and runs a Session over both in a view. For a file, a FileFeeder fills the
 * queue and the output device empties it; for an input, the device fills it and no feeder is
 * passed. A step that fails leaves its cause in a string for Fail. SdlScope is declared before the
 * queue and the device, which must be gone before SDL quits.
 */
#include "apps/vumara/live/live_command.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>

#include "apps/vumara/channel_frame.h"
#include "apps/vumara/live/sdl_window.h"
#include "apps/vumara/live/terminal_view.h"

namespace vumara::app::live {
namespace {

// The rate and channels asked of an input; the audio system converts.
constexpr int32_t kInputRate = 44100;
constexpr int32_t kInputChannels = 2;
constexpr int32_t kMaxBlock = 1 << 20;

// SDL for as long as a command runs.
struct SdlScope {
  ~SdlScope() { SDL_Quit(); }
};

// Null means *error holds the cause. A size that does not parse ends the attempt at once, with no
// fallback to the terminal; with --terminal the size is not read.
std::unique_ptr<View> OpenView(const LiveOptions& options, const std::string& title, std::string* error) {
  if (!options.terminal) {
    std::optional<PixelSize> size = ParseSize(options.size, error);
    if (!size) return nullptr;
    std::string cause;
    // The cause stays out of *error here, since a failed window is fatal only when standard output
    // is no terminal either.
    if (std::unique_ptr<SdlWindow> window = SdlWindow::Open(title, *size, &cause)) return window;
    // Without a display, a terminal still shows the control.
    if (!isatty(STDOUT_FILENO)) {
      *error = cause + " (--terminal draws in a terminal)";
      return nullptr;
    }
  }
  return TerminalView::Open(STDIN_FILENO, STDOUT_FILENO, error);
}

int RunSession(const LiveOptions& options, const SessionHooks& hooks, SampleQueue& queue, AudioDevice& device,
               FileFeeder* feeder, const std::string& title, bool demo_unasked = false) {
  std::string error;
  int status = 0;
  // Each control's samples pass through a gain of their own, as in a render.
  std::vector<Gain> gains(PlanChannels(options.control.channels).fed.size(), GainOf(options.control));
  std::unique_ptr<LevelsOut> levels_out;
  if (!options.levels_out.path.empty()) {
    levels_out =
        LevelsOut::Open(options.levels_out, options.overwrite, {options.control.audio, options.control.props}, &error);
    if (!levels_out) return Fail(error);
  }
  // Each frame shown sends its lines out too.
  SessionHooks all = hooks;
  if (levels_out) {
    all.shown = [&levels_out, shown = hooks.shown](Session& session, uint64_t now_us) {
      levels_out->Write(session.Lines());
      if (shown) shown(session, now_us);
    };
  }
  {
    // The view lives in this block alone: its destructor restores the terminal before the warnings
    // are printed further down. The session, declared later, is destroyed first and so does not
    // outlive the view it refers to.
    std::unique_ptr<View> view = OpenView(options, title, &error);
    if (!view) return Fail(error);
    // The view itself is asked for its type, because OpenView may have fallen back to the terminal
    // without --terminal. Dropping the view before Fail brings the normal screen back for the
    // message.
    if (options.levels_out.path == "-" && dynamic_cast<TerminalView*>(view.get()) != nullptr) {
      view.reset();
      return Fail("--levels-out - needs standard output, where the terminal view draws; give a FIFO or a file");
    }
    // Said once the session can start, so that a failure stays one line.
    if (demo_unasked) DemoNote();
    Session session(*view, queue, device, feeder, title, all);
    // The settings go in before Run, which reads the channels and the look while it makes the
    // controls.
    session.set_block_frames(options.control.block);
    session.set_channels(options.control.channels, gains);
    session.set_default_look(options.control.default_look);
    status = session.Run(options.control.props, options.control.sets, &error);
  }
  // Finish runs whenever levels are written, even after a failed session, because status is tested
  // last. Its cause is kept only when the session succeeded, so the first failure is the one
  // reported.
  if (std::string cause; levels_out && !levels_out->Finish(&cause) && status == 0) {
    status = 1;
    error = cause;
  }
  for (const Gain& gain : gains) {
    if (const std::string clipped = gain.ClipReport(); !clipped.empty()) Warning(clipped);
  }
  // The view has given the terminal back: the cause goes where it is seen.
  if (status != 0) return Fail(error);
  return 0;
}

bool StartSystems(const LiveOptions& options, std::string* error) {
  if (!StartAudioSystem(error)) return false;
  std::string no_display;
  if (!options.terminal) SdlWindow::StartVideo(&no_display);  // OpenView says what failed
  return true;
}

// Both ends are allowed, so 1 and 1048576 pass and 0 fails; the session sizes its sample buffers
// by this value.
bool CheckBlock(int32_t block, std::string* error) {
  if (block >= 1 && block <= kMaxBlock) return true;
  *error = "--block takes 1 to " + std::to_string(kMaxBlock) + " samples, not " + std::to_string(block);
  return false;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunPlay(const LiveOptions& options, const SessionHooks& hooks) {
  std::string error;
  if (!CheckBlock(options.control.block, &error)) return Fail(error);
  SdlScope sdl;
  // Standard input with audio on it is played once through: a seek cannot
  // open it again.
  bool unasked = false;
  const std::string input = ChosenInput(options.control, &unasked);
  // Opened before the audio system is started, so a file that cannot be opened fails early, and
  // its rate and channels are known for the queue.
  std::unique_ptr<FileFeeder> feeder = FileFeeder::Open(input, RangeOf(options.control), &error);
  if (!feeder) return Fail(error);
  if (feeder->SourceChannels() > 2 && options.control.channels != "mix") {
    // What is played is what the controls see.
    Warning("play hears the " + std::to_string(feeder->SourceChannels()) +
            " channels mixed to mono: --channels " + options.control.channels +
            " shows that mix (render and levels pick the channel)");
  }
  SampleQueue queue(feeder->Rate(), feeder->Channels());
  if (!StartSystems(options, &error)) return Fail(error);
  std::unique_ptr<AudioDevice> device = AudioDevice::OpenOutput(queue, &error);
  if (!device) return Fail(error);
  const std::string title = "vumara - " + (input.empty()  ? std::string("demo")
                                           : input == "-" ? "standard input"
                                                           : BaseName(input));
  return RunSession(options, hooks, queue, *device, feeder.get(), title, unasked);
}

int RunLive(const LiveOptions& options, const SessionHooks& hooks) {
  std::string error;
  if (!options.control.audio.empty()) return Fail("live listens to an input and takes no audio file (see play)");
  if (UnnamedInput() == "-") return Fail("live listens to an input, not to standard input (vumara play - plays it)");
  if (!CheckBlock(options.control.block, &error)) return Fail(error);
  if (options.monitor && !options.device.empty()) return Fail("--monitor and --device name two inputs; give one");
  SdlScope sdl;
  if (!StartSystems(options, &error)) return Fail(error);
  // An empty name stands for the default input. The check above leaves at most one of --device and
  // --monitor to set it.
  std::string name = options.device;
  if (options.monitor) {
    name = FirstMonitor();
    if (name.empty()) return Fail("the audio system offers no monitor of an output (see vumara devices)");
  }
  SampleQueue queue(kInputRate, kInputChannels);
  std::unique_ptr<AudioDevice> device = AudioDevice::OpenInput(name, queue, &error);
  if (!device) return Fail(error);
  const std::string title = "vumara - " + (name.empty() ? std::string("default input") : name);
  // Without a feeder the session takes blocks as they are captured and has no end of its own: it
  // runs until the user quits or something fails.
  return RunSession(options, hooks, queue, *device, nullptr, title);
}

int RunDevices() {
  SdlScope sdl;
  std::string error;
  if (!StartAudioSystem(&error)) return Fail(error);
  std::printf("audio system: %s\n", SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "none");
  for (const bool inputs : {false, true}) {
    std::printf("%s:\n", inputs ? "inputs (vumara live --device NAME)" : "outputs");
    char* default_name = nullptr;
    SDL_AudioSpec format{};
    // The name is allocated by SDL and freed below. After a failure it is set to null, so no
    // device is marked as the default, and SDL_free accepts null.
    if (SDL_GetDefaultAudioInfo(&default_name, &format, inputs ? 1 : 0) != 0) default_name = nullptr;
    const std::vector<std::string> names = DeviceNames(inputs);
    if (names.empty()) std::printf("  (none listed)\n");
    for (const std::string& name : names) {
      const bool monitor = name.rfind("Monitor of", 0) == 0;
      const bool is_default = default_name != nullptr && name == default_name;
      // The audio system's names are shown escaped, as any text from outside.
      std::printf("  %s%s%s\n", Printable(name).c_str(), is_default ? "  (default)" : "",
                  monitor ? "  (monitor, --monitor)" : "");
    }
    SDL_free(default_name);
  }
  return 0;
}

}  // namespace vumara::app::live
