/*
 * Shows frames in a terminal, two pixels to a character cell, and turns keys and signals into view
 * events. Open saves the terminal's modes and signal actions in globals, which the crash handler
 * and the destructor restore from, so one view can exist at a time. The resize and interrupt
 * handlers only set flags for Poll to read. Present has EncodeFrame compare the picture with
 * cells_, the record of what the screen shows, and writes the differences; after a resize it draws
 * everything.
 */
#include "apps/vumara/live/terminal_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vumara::app::live {
namespace {

// Alternate screen, cursor hidden; and back.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// What a signal handler needs to put the terminal back: plain data only.
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_interrupted = 0;
int g_out_fd = -1;
int g_in_fd = -1;
bool g_have_modes = false;
struct termios g_modes {};

struct SavedAction {
  int signal;
  struct sigaction action;
};
// One slot for each of the eight signals Open installs. Install does not check the bound, so
// another signal needs a larger array.
SavedAction g_saved[8];
int g_saved_count = 0;

// Called from a signal handler as well, so it keeps to write and tcsetattr, which POSIX allows
// there.
void RestoreTerminal() {
  if (g_out_fd >= 0) {
    ssize_t ignored = write(g_out_fd, kLeave, sizeof kLeave - 1);
    (void)ignored;
  }
  if (g_have_modes) tcsetattr(g_in_fd, TCSANOW, &g_modes);
}

void OnResize(int) { g_resized = 1; }
void OnInterrupt(int) { g_interrupted = 1; }
void OnCrash(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The zeroed flags leave out SA_RESTART, so a write interrupted by a signal can return EINTR;
// Present retries it.
void Install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  SavedAction& saved = g_saved[g_saved_count++];
  saved.signal = sig;
  sigaction(sig, &action, &saved.action);
}

void AppendColour(std::string* out, bool foreground, uint32_t colour) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "\x1b[%d;2;%u;%u;%um", foreground ? 38 : 48, (colour >> 16) & 0xFF,
                              (colour >> 8) & 0xFF, colour & 0xFF);
  out->append(text, static_cast<size_t>(n));
}

// The two pixels a cell shows, upper and lower (black outside the frame).
uint64_t CellAt(const uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t row) {
  const int32_t y = row * 2;
  const bool inside = x < width;
  const uint32_t upper = inside && y < height ? pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF : 0;
  const uint32_t lower = inside && y + 1 < height ? pixels[static_cast<size_t>(y + 1) * width + x] & 0xFFFFFF : 0;
  // Upper 0x112233 over lower 0x445566 packs to 0x0011223300445566. The top byte of each half
  // stays 0, so no cell equals the all-ones unknown mark.
  return uint64_t{upper} << 32 | lower;
}

void AppendMove(std::string* out, int32_t row, int32_t column) {
  char move[24];
  const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
  out->append(move, static_cast<size_t>(n));
}

}  // namespace

// Updates cells as if out were already on the screen, so the caller must write all of out.
void EncodeFrame(const uint32_t* pixels, int32_t width, int32_t height, int32_t columns, int32_t rows,
                 const std::string& note, std::vector<uint64_t>* cells, std::string* out) {
  // A cell no frame has: colours are 24 bits.
  constexpr uint64_t kUnknown = ~uint64_t{0};
  const size_t count = static_cast<size_t>(std::max(columns, 0)) * static_cast<size_t>(std::max(rows, 0));
  // A new count forgets every cell and so redraws all. A new shape can keep the count, as 80x24
  // and 96x20 both have 1920 cells, so Present empties cells itself after a resize.
  if (cells->size() != count) cells->assign(count, kUnknown);
  out->clear();
  int64_t fg = -1;
  int64_t bg = -1;
  for (int32_t row = 0; row < rows; ++row) {
    bool placed = false;  // the cursor stands at the next cell of this row
    for (int32_t x = 0; x < columns; ++x) {
      const uint64_t cell = CellAt(pixels, width, height, x, row);
      uint64_t& known = (*cells)[static_cast<size_t>(row) * columns + x];
      if (known == cell) {
        // The cursor does not pass over an unchanged cell, so the next changed one needs a move:
        // with cells 3, 4 and 7 changed, moves go out for 3 and 7.
        placed = false;
        continue;
      }
      known = cell;
      if (!placed) AppendMove(out, row, x);
      placed = true;
      const auto upper = static_cast<uint32_t>(cell >> 32);
      const auto lower = static_cast<uint32_t>(cell);
      if (upper != fg) AppendColour(out, true, upper);
      if (lower != bg) AppendColour(out, false, lower);
      fg = upper;
      bg = lower;
      out->append("\xe2\x96\x80");  // U+2580 upper half block
    }
  }
  if (!note.empty() && rows > 0) {
    AppendMove(out, rows - 1, 0);
    out->append("\x1b[0m\x1b[97;40m ");
    out->append(note.substr(0, static_cast<size_t>(std::max(columns - 2, 0))));
    out->append(" ");
    // The note covers this row, so its cells are marked unknown and the next frame draws them
    // again.
    std::fill(cells->end() - columns, cells->end(), kUnknown);
  }
  if (!out->empty()) out->append("\x1b[0m");
}

std::unique_ptr<TerminalView> TerminalView::Open(int in_fd, int out_fd, std::string* error) {
  if (g_out_fd >= 0) {
    *error = "the terminal is already in use";
    return nullptr;
  }
  std::unique_ptr<TerminalView> view(new TerminalView());
  view->in_fd_ = in_fd;
  view->out_fd_ = out_fd;
  view->ReadSize();

  g_out_fd = out_fd;
  g_in_fd = in_fd;
  g_resized = 0;
  g_interrupted = 0;
  if (isatty(in_fd) && tcgetattr(in_fd, &g_modes) == 0) {
    g_have_modes = true;
    struct termios raw = g_modes;
    // Keys one at a time and unechoed; Ctrl-C still raises SIGINT.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0 a read returns at once when no key is waiting, so Poll does not hold up the
    // session's loop.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(in_fd, TCSANOW, &raw);
    view->keys_ = true;
  }
  g_saved_count = 0;
  Install(SIGWINCH, OnResize);
  Install(SIGINT, OnInterrupt);
  Install(SIGTERM, OnInterrupt);
  Install(SIGHUP, OnInterrupt);
  Install(SIGQUIT, OnInterrupt);
  Install(SIGSEGV, OnCrash);
  Install(SIGABRT, OnCrash);
  Install(SIGBUS, OnCrash);
  ssize_t ignored = write(out_fd, kEnter, sizeof kEnter - 1);
  (void)ignored;
  return view;
}

TerminalView::~TerminalView() {
  // The terminal is restored while the globals still name it; clearing g_out_fd afterwards lets
  // Open succeed again.
  RestoreTerminal();
  for (int i = g_saved_count - 1; i >= 0; --i) sigaction(g_saved[i].signal, &g_saved[i].action, nullptr);
  g_saved_count = 0;
  g_have_modes = false;
  g_out_fd = -1;
  g_in_fd = -1;
}

void TerminalView::ReadSize() {
  struct winsize size {};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  }
}

// 80 columns by 24 rows make a control of 80x48 pixels.
PixelSize TerminalView::ControlSize() const { return PixelSize{columns_, rows_ * 2}; }

void TerminalView::Poll(std::vector<ViewEvent>* events) {
  if (g_interrupted) {
    events->push_back({ViewEvent::Kind::kClosed});
    g_interrupted = 0;
  }
  if (g_resized) {
    // Cleared before the size is read, so a resize arriving meanwhile sets it again and is seen at
    // the next Poll.
    g_resized = 0;
    ReadSize();
    clear_ = true;
    // kQuit only fills the command field; the session reads just the size of a resize event.
    events->push_back({ViewEvent::Kind::kResized, Command::kQuit, ControlSize()});
  }
  if (!keys_) return;
  char keys[64];
  const ssize_t n = read(in_fd_, keys, sizeof keys);
  for (ssize_t i = 0; i < n; ++i) {
    // An arrow key is three bytes: i += 2 and the loop's own step pass over them, also when the
    // letter means nothing here.
    if (keys[i] == '\x1b' && i + 2 < n && keys[i + 1] == '[') {
      std::optional<Command> command;
      switch (keys[i + 2]) {
        case 'A':
          command = Command::kSeekForwardFar;
          break;
        case 'B':
          command = Command::kSeekBackFar;
          break;
        case 'C':
          command = Command::kSeekForward;
          break;
        case 'D':
          command = Command::kSeekBack;
          break;
        default:
          break;
      }
      i += 2;
      if (command) events->push_back({ViewEvent::Kind::kCommand, *command});
      continue;
    }
    if (keys[i] == 3) {  // Ctrl-C where the terminal passes it through
      events->push_back({ViewEvent::Kind::kClosed});
      continue;
    }
    if (std::optional<Command> command = CommandForChar(keys[i])) {
      events->push_back({ViewEvent::Kind::kCommand, *command});
    }
  }
}

bool TerminalView::Present(const uint32_t* pixels, int32_t width, int32_t height, std::string* error) {
  if (clear_) cells_.clear();
  // A note just taken away leaves its row to be drawn again.
  if (note_ != shown_note_ && rows_ > 0 && cells_.size() == static_cast<size_t>(columns_) * rows_) {
    std::fill(cells_.end() - columns_, cells_.end(), ~uint64_t{0});
  }
  shown_note_ = note_;
  EncodeFrame(pixels, width, height, columns_, rows_, note_, &cells_, &frame_);
  if (clear_) {
    frame_.insert(0, "\x1b[0m\x1b[2J");
    clear_ = false;
  }
  size_t done = 0;
  while (done < frame_.size()) {
    // A write may take only part of the frame, so the loop goes on from done; a full non-blocking
    // output is tried again after a millisecond.
    const ssize_t n = write(out_fd_, frame_.data() + done, frame_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      usleep(1000);
      continue;
    }
    if (n <= 0) {
      *error = std::string("cannot write to the terminal: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace vumara::app::live
