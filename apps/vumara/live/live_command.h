// The live commands: `play` (a file through the audio output, the control
// in a window or the terminal, in step with what is heard), `live` (the same
// fed from an input) and `devices` (the inputs and outputs by name).
#pragma once

#include <string>

#include "apps/vumara/live/levels_out.h"
#include "apps/vumara/live/session.h"
#include "apps/vumara/options.h"

namespace vumara::app::live {

struct LiveOptions {
  ControlOptions control;
  std::string size = "640x360";  // the window's first size
  bool terminal = false;
  std::string device;    // live: an input by name; empty: the default
  bool monitor = false;  // live: the first monitor of an output
  LevelsOutOptions levels_out;
  OverwriteOptions overwrite;  // for a --levels-out file
};

int RunPlay(const LiveOptions& options, const SessionHooks& hooks = {});
int RunLive(const LiveOptions& options, const SessionHooks& hooks = {});
int RunDevices();

}  // namespace vumara::app::live
