// What the keys of a live session do, the same in the window and in the
// terminal:
//   space        pause or go on          q, Esc   quit
//   left, right  seek 5 s                up, down seek 30 s
//   f            full screen (window)
//   l            next LineType           x        next XPos
//   v            next FFTViewType        w        next FFTWindowType
//   + (=), -     more or fewer lines (LineCount)
#pragma once

#include <optional>
#include <string>

#include "vumara/vumara.h"

namespace vumara::app::live {

enum class Command {
  kQuit,
  kPause,
  kSeekBack,
  kSeekForward,
  kSeekBackFar,
  kSeekForwardFar,
  kFullScreen,
  kNextLineType,
  kNextXPos,
  kNextViewType,
  kNextWindowType,
  kMoreLines,
  kFewerLines,
};

// The command of a character key, if it has one.
std::optional<Command> CommandForChar(char key);

// Seconds that a seek command moves, or 0 for other commands.
double SeekSeconds(Command command);

// Applies a command that changes a property through the property's put, as
// a script would, and returns what to show ("LineType ltPolySpline"), or
// nothing for commands that are not property changes.
std::optional<std::string> ApplyPropertyCommand(vumara::Control& control, Command command);

// One line naming the keys, for --help and the status line; `seeking`:
// with the seek keys, which only a file (play) has.
std::string KeySummary(bool seeking);

}  // namespace vumara::app::live
