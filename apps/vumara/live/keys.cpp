/*
 * Maps characters to commands and carries out those that change a property of the control.
 * CommandForChar and SeekSeconds are plain lookups; ApplyPropertyCommand works out a new value and
 * passes it through Apply, which sets it by name and reads it back for display. No state is kept
 * between calls: a step starts from the control's present value, so changes made elsewhere are
 * respected.
 */
#include "apps/vumara/live/keys.h"

#include <algorithm>

namespace vumara::app::live {
namespace {

constexpr int32_t kLineStep = 4;

// The enumerator after the property's present value, in the interface's
// order, wrapping around.
std::string NextEnumerator(const vumara::Control& control, const char* name) {
  const vumara::PropertyInfo* property = vumara::FindProperty(name);
  if (property == nullptr || property->enumerators.empty()) return {};
  const int32_t value = control.Get(property->id);
  const auto& list = property->enumerators;
  auto at = std::find_if(list.begin(), list.end(), [&](const vumara::EnumeratorInfo& e) { return e.value == value; });
  // A value missing from the list starts again at the first entry; with four entries, index 3 goes
  // to (3 + 1) % 4 = 0.
  const size_t next = at == list.end() ? 0 : (static_cast<size_t>(at - list.begin()) + 1) % list.size();
  return std::string(list[next].name);
}

std::optional<std::string> Apply(vumara::Control& control, const std::string& name, const std::string& value) {
  // An empty value means NextEnumerator found nothing to offer; it and a refused put both end
  // without a message.
  if (value.empty() || !control.Set(name, value)) return std::nullopt;
  return name + " " + *control.Get(name);
}

}  // namespace

std::optional<Command> CommandForChar(char key) {
  switch (key) {
    case ' ':
      return Command::kPause;
    case 'q':
    case 'Q':
    // Terminals also begin arrow key sequences with this byte, so those have to be recognised
    // before single characters are passed here.
    case '\x1b':
      return Command::kQuit;
    case 'f':
    case 'F':
      return Command::kFullScreen;
    case 'l':
    case 'L':
      return Command::kNextLineType;
    case 'x':
    case 'X':
      return Command::kNextXPos;
    case 'v':
    case 'V':
      return Command::kNextViewType;
    case 'w':
    case 'W':
      return Command::kNextWindowType;
    case '+':
    case '=':
      return Command::kMoreLines;
    case '-':
    case '_':
      return Command::kFewerLines;
    default:
      return std::nullopt;
  }
}

double SeekSeconds(Command command) {
  switch (command) {
    case Command::kSeekBack:
      return -5.0;
    case Command::kSeekForward:
      return 5.0;
    case Command::kSeekBackFar:
      return -30.0;
    case Command::kSeekForwardFar:
      return 30.0;
    default:
      return 0.0;
  }
}

std::optional<std::string> ApplyPropertyCommand(vumara::Control& control, Command command) {
  switch (command) {
    case Command::kNextLineType:
      return Apply(control, "LineType", NextEnumerator(control, "LineType"));
    case Command::kNextXPos:
      return Apply(control, "XPos", NextEnumerator(control, "XPos"));
    case Command::kNextViewType:
      return Apply(control, "FFTViewType", NextEnumerator(control, "FFTViewType"));
    case Command::kNextWindowType:
      return Apply(control, "FFTWindowType", NextEnumerator(control, "FFTWindowType"));
    case Command::kMoreLines:
    case Command::kFewerLines: {
      const int32_t count = control.Get(vumara::Property::LineCount);
      const int32_t step = command == Command::kMoreLines ? kLineStep : -kLineStep;
      // Three lines less four would be -1 and is held at 1; the next step up then gives 5. No
      // upper limit is applied here, so a count that Set refuses yields no message.
      return Apply(control, "LineCount", std::to_string(std::max<int32_t>(count + step, 1)));
    }
    default:
      return std::nullopt;
  }
}

std::string KeySummary(bool seeking) {
  return std::string("space pause, ") + (seeking ? "left/right seek 5 s, up/down 30 s, " : "") +
         "q/Esc quit, f full screen, l LineType, x XPos, v FFTViewType, w FFTWindowType, +/- LineCount";
}

}  // namespace vumara::app::live
