// The live commands without a display: the sample queue's timing, the
// terminal view's output read back through a pseudo-terminal, `play` in a
// terminal as a user runs it (resized, then stopped with Ctrl-C), and the
// one-line failures.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "apps/vumara/live/keys.h"
#include "apps/vumara/live/sample_queue.h"
#include "apps/vumara/live/terminal_view.h"
#include "gtest/gtest.h"
#include "tests/apps/live_fixtures.h"
#include "tests/apps/tool_runner.h"

// Drives the live playback code at three levels: the sample queue and the key commands by direct
// calls, the terminal view over a pseudo-terminal held in this process, and the built tool as a
// child process. Child runs go through a pseudo-terminal when the drawing matters, and through a
// pipe when the message and exit status do. What comes back is read for a bounded time and, where
// it is a picture, replayed into a map of coloured cells to compare with expected pixels. The
// checks rest on output read in order, since the view sends changes only and a later piece makes
// sense only on top of the earlier ones.
extern char** environ;

namespace vumara::live_test {
namespace {

namespace fs = std::filesystem;
using app::live::SampleQueue;

TEST(SampleQueueTest, ABlockGoesToTheControlOnlyOnceItsLastSampleIsHeard) {
  // At this rate one frame lasts 1000 microseconds, so the times passed to Take and PlayedPosition
  // divide by 1000 to give frames.
  SampleQueue queue(1000, 1);  // 1000 frames a second: a microsecond count is easy to read
  const uint64_t generation = queue.Restart(0);
  std::vector<float> samples(300, 0.5f);
  ASSERT_TRUE(queue.Append(generation, samples.data(), 300));
  std::vector<float> out(100);
  std::vector<float> block;
  int64_t end = 0;
  // The device took 100 frames at t = 1 s and holds 50 before them.
  queue.Take(out.data(), 100, 1000000);
  // Nothing queued is heard yet: 0 - 50 + 0 falls below the start and is held at 0, so a block of
  // 64 is refused although 300 frames were appended.
  EXPECT_EQ(queue.PlayedPosition(1000000, 50), 0);
  EXPECT_FALSE(queue.TakeBlock(queue.PlayedPosition(1000000, 50), 64, &block, &end));
  // 114 ms later frame 64 is heard: 0 - 50 + 114.
  EXPECT_EQ(queue.PlayedPosition(1114000, 50), 64);
  ASSERT_TRUE(queue.TakeBlock(64, 64, &block, &end));
  EXPECT_EQ(end, 64);
  EXPECT_EQ(block.size(), 64u);
  // Never past what the device was given, and never backwards.
  EXPECT_EQ(queue.PlayedPosition(9000000, 50), 100);
  // An earlier time would give 0 again by the sum above, but a position once reported stands, so a
  // block already handed over is never ahead of the playhead.
  EXPECT_EQ(queue.PlayedPosition(1000000, 50), 100);
}

TEST(SampleQueueTest, TheLastFramesAreHeardThoughTheDeviceGoesOnTakingSilence) {
  SampleQueue queue(1000, 1);
  const uint64_t generation = queue.Restart(0);
  std::vector<float> samples(100, 0.5f);
  ASSERT_TRUE(queue.Append(generation, samples.data(), 100));
  // An empty message marks a normal end. From here the queue has no more frames to wait for, only
  // the 100 already appended.
  queue.EndSource(generation, "");
  std::vector<float> out(100, 1.0f);
  queue.Take(out.data(), 100, 1000000);
  // The device asks every 100 ms and gets silence only.
  for (uint64_t t = 1100000; t <= 1300000; t += 100000) {
    queue.Take(out.data(), 100, t);
    // The buffer still holds the 0.5 samples of the first take, so a zero shows that Take
    // overwrites it when it has nothing to give.
    EXPECT_EQ(out[0], 0.0f);
  }
  // Counted from the take at 1 s, 0 - 100 + 300 is 200, held to the 100 real frames. Counting from
  // the latest silent take instead would keep the position back by the delay, and the last frames
  // would never be reported as heard.
  EXPECT_EQ(queue.PlayedPosition(1300000, 100), 100);
}

// Restart hands out a new generation, and calls carrying an older one have no effect. This lets a
// reader that has not yet noticed the seek finish its call without mixing old sound into the new
// position.
TEST(SampleQueueTest, ASeekDropsWhatTheOldReaderStillAppends) {
  SampleQueue queue(1000, 2);
  const uint64_t before = queue.Restart(0);
  // Counts are in frames, not values: 200 floats are 100 frames of two channels.
  std::vector<float> samples(200, 0.5f);
  ASSERT_TRUE(queue.Append(before, samples.data(), 100));
  const uint64_t after = queue.Restart(5000);
  EXPECT_FALSE(queue.Append(before, samples.data(), 100));
  EXPECT_EQ(queue.Waiting(), 0);
  ASSERT_TRUE(queue.Append(after, samples.data(), 100));
  // Positions continue from the one given to Restart: 5000 + 100 appended frames.
  EXPECT_EQ(queue.AppendedPosition(), 5100);
  std::vector<float> block;
  int64_t end = 0;
  // An input: what was captured is ready at once.
  ASSERT_TRUE(queue.TakeBlock(queue.AppendedPosition(), 100, &block, &end));
  EXPECT_EQ(end, 5100);
  // A late end from the old reader must neither stop the new source nor leave its error text
  // behind.
  queue.EndSource(before, "stale");
  std::string error;
  EXPECT_FALSE(queue.SourceEnded(&error));
  queue.EndSource(after, "");
  EXPECT_TRUE(queue.SourceEnded(&error));
  EXPECT_EQ(error, "");
}

TEST(KeysTest, EachPropertyKeyStepsItsPropertyAndSaysWhatItIsNow) {
  using app::live::Command;
  struct Case {
    char key;
    std::vector<std::string> notes;  // what pressing it again and again shows
  };
  // The line types, each after the other, from the one after the default
  // round to it.
  std::vector<std::string> lineTypes;
  for (const vumara::EnumeratorInfo& e : vumara::FindProperty("LineType")->enumerators) {
    lineTypes.push_back("LineType " + std::string(e.name));
  }
  std::rotate(lineTypes.begin(), lineTypes.begin() + 1, lineTypes.end());
  const Case cases[] = {
      {'l', lineTypes},
      {'x', {"XPos pxMiddle", "XPos pyBottom"}},
      {'v', {"FFTViewType fftViewNormal", "FFTViewType fftViewLineal"}},
      {'w', {"FFTWindowType fftWindowHamming", "FFTWindowType fftWindowNone", "FFTWindowType fftWindowWelch"}},
      {'+', {"LineCount 104", "LineCount 108"}},
      {'-', {"LineCount 96", "LineCount 92"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.key));
    vumara::ManualTime clock;
    const auto control = vumara::Control::Create({.time = &clock, .window = false});
    const std::optional<Command> command = app::live::CommandForChar(c.key);
    ASSERT_TRUE(command.has_value());
    for (const std::string& note : c.notes) {
      EXPECT_EQ(app::live::ApplyPropertyCommand(*control, *command), note);
    }
  }
  // Fewer lines stop where the control stops taking them.
  vumara::ManualTime clock;
  const auto control = vumara::Control::Create({.time = &clock, .window = false});
  ASSERT_TRUE(control->Set(vumara::Property::LineCount, 4));
  EXPECT_EQ(app::live::ApplyPropertyCommand(*control, Command::kFewerLines), "LineCount 3");
  EXPECT_EQ(app::live::ApplyPropertyCommand(*control, Command::kFewerLines), "LineCount 3");
  // Keys that are not property changes leave the properties alone.
  EXPECT_EQ(app::live::ApplyPropertyCommand(*control, Command::kPause), std::nullopt);
  EXPECT_EQ(app::live::CommandForChar('z'), std::nullopt);
}

// Cell colours read back from a terminal's output: each upper half block
// with the foreground and background in force where it was written.
struct Screen {
  std::map<std::pair<int, int>, std::pair<uint32_t, uint32_t>> cells;  // (row, column) -> (upper, lower)
  // Raised by cursor moves alone, so it tells how far down the output addressed the screen,
  // whether or not a cell was drawn there.
  int max_row = 0;
  // Stays true once set, while the flag below follows the latest show or hide.
  bool cursor_hidden = false;
  bool cursor_shown_at_end = false;
};

// Replays just the sequences these checks need: cursor moves, 24-bit colours, cursor visibility
// and half blocks. Position and colours carry on from one sequence to the next, so a later piece
// of output has to be decoded together with what came before it to give true colours.
Screen Decode(const std::string& text) {
  Screen screen;
  int row = 1;
  int column = 1;
  uint32_t fg = 0;
  uint32_t bg = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // A control sequence runs up to its first byte from '@' to '~', which names the command;
      // what lies between is its arguments. One cut off at the end of the text ends the decoding.
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= '@' && text[j] <= '~')) ++j;
      if (j >= text.size()) break;
      const std::string args = text.substr(i + 2, j - i - 2);
      const char command = text[j];
      if (command == 'H') {
        // A move without arguments goes to the top left corner, and one with a row only goes to
        // column 1.
        row = 1;
        column = 1;
        if (!args.empty()) std::sscanf(args.c_str(), "%d;%d", &row, &column);
        screen.max_row = std::max(screen.max_row, row);
      } else if (command == 'm') {
        unsigned kind = 0, two = 0, r = 0, g = 0, b = 0;
        // Only the five-number form sets a colour: "38;2;16;32;48" makes the foreground 0x102030.
        // Shorter forms such as a reset leave both colours as they were.
        if (std::sscanf(args.c_str(), "%u;%u;%u;%u;%u", &kind, &two, &r, &g, &b) == 5 && two == 2) {
          (kind == 38 ? fg : bg) = r << 16 | g << 8 | b;
        }
      } else if (args == "?25" && command == 'l') {
        screen.cursor_hidden = true;
        screen.cursor_shown_at_end = false;
      } else if (args == "?25" && command == 'h') {
        screen.cursor_shown_at_end = true;
      }
      i = j + 1;
      continue;
    }
    // These three bytes are the upper half block in UTF-8. It fills one column, with the
    // foreground as the upper pixel and the background as the lower.
    if (text.compare(i, 3, "\xe2\x96\x80") == 0) {
      screen.cells[{row, column}] = {fg, bg};
      ++column;
      i += 3;
      continue;
    }
    // Other bytes are passed over without moving the column, so plain text such as a note leaves
    // no cells.
    ++i;
  }
  return screen;
}

// The pixels of a screen of `columns` x `rows` cells, two rows of pixels a
// cell (black where nothing was drawn).
std::vector<uint32_t> ScreenPixels(const Screen& screen, int columns, int rows) {
  std::vector<uint32_t> pixels(static_cast<size_t>(columns) * rows * 2, 0);
  for (const auto& [at, colours] : screen.cells) {
    if (at.first > rows || at.second > columns) continue;
    pixels[static_cast<size_t>(at.first - 1) * 2 * columns + at.second - 1] = colours.first;
    pixels[(static_cast<size_t>(at.first - 1) * 2 + 1) * columns + at.second - 1] = colours.second;
  }
  return pixels;
}

// Collects for the whole time given, through any pauses, because a quiet moment does not mean the
// writer is done. It returns early only when a read gives nothing or fails, as when the other end
// is closed.
std::string ReadAvailable(int fd, double seconds) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[65536];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

TEST(TerminalViewTest, AFrameComesBackThroughAPseudoTerminalInItsOwnColours) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 6;
  size.ws_row = 3;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::string error;
  auto view = app::live::TerminalView::Open(slave, slave, &error);
  ASSERT_NE(view, nullptr) << error;
  const app::PixelSize control = view->ControlSize();
  EXPECT_EQ(control.cx, 6);
  // Three rows of half blocks hold six rows of pixels.
  EXPECT_EQ(control.cy, 6);
  // Every pixel its own colour, with runs of one colour too.
  std::vector<uint32_t> frame(36);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = i < 6 ? 0x102030 : static_cast<uint32_t>(i * 0x050301 + 0x400000);
  ASSERT_TRUE(view->Present(frame.data(), 6, 6, &error)) << error;
  const std::string text = ReadAvailable(master, 0.3);
  // The next frame differs in two pixels, which share one cell.
  std::vector<uint32_t> next = frame;
  // Pixel rows 2 and 3 at column 4 are the two halves of the cell at terminal row 2, column 5, so
  // the change should redraw that cell alone.
  next[2 * 6 + 4] = 0xFFFFFF;
  next[3 * 6 + 4] = 0x000001;
  ASSERT_TRUE(view->Present(next.data(), 6, 6, &error)) << error;
  const std::string change = ReadAvailable(master, 0.3);
  // Destroying the view writes the sequences that give the terminal back, so it has to happen
  // while both ends are still open.
  view.reset();
  const std::string end = ReadAvailable(master, 0.3);
  close(slave);
  close(master);

  const auto expect_screen = [](const Screen& screen, const std::vector<uint32_t>& pixels) {
    for (int row = 0; row < 3; ++row) {
      for (int x = 0; x < 6; ++x) {
        SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(x));
        // Terminal rows and columns count from 1, pixels from 0.
        const auto cell = screen.cells.find({row + 1, x + 1});
        ASSERT_NE(cell, screen.cells.end());
        EXPECT_EQ(cell->second.first, pixels[static_cast<size_t>(row * 2) * 6 + x]);
        EXPECT_EQ(cell->second.second, pixels[static_cast<size_t>(row * 2 + 1) * 6 + x]);
      }
    }
  };
  expect_screen(Decode(text), frame);
  expect_screen(Decode(text + change), next);
  EXPECT_EQ(Decode(change).cells.size(), 1u);
  const Screen all = Decode(text + change + end);
  EXPECT_TRUE(all.cursor_hidden);
  EXPECT_TRUE(all.cursor_shown_at_end);
}

// The tool in a pseudo-terminal, as a person runs it in a terminal pane.
struct Terminal {
  pid_t pid = -1;
  int master = -1;
};

// Returns at once with the child running; the caller reads from master, waits for pid and closes
// master. A failed fork leaves pid at -1.
Terminal StartInTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env, int columns,
                         int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  Terminal terminal;
  terminal.pid = forkpty(&terminal.master, nullptr, nullptr, &size);
  if (terminal.pid == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // putenv keeps the pointer rather than a copy, so the strings must live until execv, as the
    // caller's vector does in the child.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    std::string tool = VUMARA_TOOL;
    argv.push_back(tool.data());
    // execv wants writable char pointers and a null at the end. The copies own the characters and
    // must not be resized once argv points into them.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    // Reached only if the tool cannot be started. _exit leaves without running the exit handlers
    // the child inherited from the test program.
    _exit(127);
  }
  return terminal;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal gives 128 plus its number, as in a shell: SIGINT, number 2, gives 130. A
  // status of 0 after Ctrl-C therefore means the tool ended by itself in good order.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A WAV of a tone for one test, named by `what`, in the temporary directory
// (empty when it cannot be written).
fs::path ToneFile(const std::string& what, double hz, double seconds) {
  const fs::path wav = fs::temp_directory_path() / ("vumara-live-" + what + "-" + std::to_string(getpid()) + ".wav");
  std::string error;
  if (app::WriteWav(wav, Tone(hz, seconds), &error)) return wav;
  ADD_FAILURE() << error;
  return {};
}

// A `play` in a terminal of `columns` x `rows` on no audio device: what it
// shows in its first `watch` seconds, what it writes once Ctrl-C has ended
// it (unless it is left to end by itself), and its exit status.
struct Played {
  std::string shown;
  std::string rest;
  int status = -1;
};
enum class Ending { kCtrlC, kByItself };
Played PlayInTerminal(const std::vector<std::string>& args, int columns, int rows, double watch = 1.5,
                      Ending ending = Ending::kCtrlC) {
  Played played;
  std::vector<std::string> all = {"play"};
  all.insert(all.end(), args.begin(), args.end());
  Terminal terminal = StartInTerminal(all, {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"}, columns, rows);
  if (terminal.pid <= 0) return played;
  played.shown = ReadAvailable(terminal.master, watch);
  const char ctrl_c = 3;
  if (ending == Ending::kCtrlC && write(terminal.master, &ctrl_c, 1) == 1) {
    played.rest = ReadAvailable(terminal.master, 1.5);
  }
  played.status = Wait(terminal.pid);
  close(terminal.master);
  return played;
}

TEST(TerminalViewTest, PlayWithoutADisplayDrawsTheToneInTheTerminalFollowsItsSizeAndRestoresItOnCtrlC) {
  const fs::path wav = ToneFile("term", 1000.0, 10.0);
  ASSERT_FALSE(wav.empty());
  Terminal terminal =
      StartInTerminal({"play", wav.string(), "--look", "control"}, {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
                      80, 20);
  ASSERT_GT(terminal.pid, 0);
  const std::string first = ReadAvailable(terminal.master, 1.5);
  winsize bigger{};
  bigger.ws_col = 100;
  bigger.ws_row = 30;
  ioctl(terminal.master, TIOCSWINSZ, &bigger);  // the terminal sends SIGWINCH
  const std::string second = ReadAvailable(terminal.master, 1.0);
  // A key: the new setting shows on the last row.
  ASSERT_EQ(write(terminal.master, "l", 1), 1);
  const std::string noted = ReadAvailable(terminal.master, 0.5);
  EXPECT_NE(noted.find("LineType ltColorTransform"), std::string::npos);
  const char ctrl_c = 3;
  ASSERT_EQ(write(terminal.master, &ctrl_c, 1), 1);
  const std::string last = ReadAvailable(terminal.master, 1.5);
  const int status = Wait(terminal.pid);
  close(terminal.master);
  fs::remove(wav);
  EXPECT_EQ(status, 0);

  // The screen as the frames before the resize left it.
  const Screen before = Decode(first);
  EXPECT_EQ(before.max_row, 20);
  const std::vector<uint32_t> pixels = ScreenPixels(before, 80, 20);
  const int32_t expected = ReferenceLoudestColumn(Tone(1000.0, 2.0), 80, 40);
  EXPECT_NEAR(LoudestColumn(pixels, 80, 40), expected, 1);

  // After the resize the screen is cleared and drawn anew at its new size.
  const size_t cleared = second.find("\x1b[2J");
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_EQ(Decode(second.substr(cleared)).max_row, 30);
  const Screen end = Decode(first + second + noted + last);
  EXPECT_TRUE(end.cursor_hidden);
  EXPECT_TRUE(end.cursor_shown_at_end);
  EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos);
}

// play --channels in a terminal of 81 columns, a low tone in the left
// channel and a high one in the right: split and mirror give each channel a
// control of its own in its own half (the left 40 columns, the right 41), its
// tone where a control of that width draws it, the left one flipped for
// mirror; a mono source gives both halves its one channel, as a render does.
TEST(TerminalViewTest, PlayChannelsDrawsEachChannelInItsOwnHalf) {
  const fs::path dir = fs::temp_directory_path() / ("vumara-live-channels-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string stereo = (dir / "stereo.wav").string();
  const std::string mono = (dir / "mono.wav").string();
  std::string error;
  ASSERT_TRUE(app::WriteWav(stereo, Tones(1000.0, 8000.0, 10.0), &error)) << error;
  app::AudioClip one = Tone(8000.0, 10.0);
  one.channels = 1;
  for (size_t i = 0; i < one.samples.size() / 2; ++i) one.samples[i] = one.samples[2 * i];
  one.samples.resize(one.samples.size() / 2);
  ASSERT_TRUE(app::WriteWav(mono, one, &error)) << error;
  const std::vector<std::string> sets = {"LineCount=12"};
  struct Part {
    double hz;  // the tone the part's control is fed
    int32_t x0;
    int32_t width;
    bool flipped;
  };
  const struct {
    std::string input;
    std::string channels;
    std::vector<Part> parts;
  } cases[] = {
      {stereo, "split", {{1000.0, 0, 40, false}, {8000.0, 40, 41, false}}},
      {stereo, "mirror", {{1000.0, 0, 40, true}, {8000.0, 40, 41, false}}},
      {mono, "mirror", {{8000.0, 0, 40, true}, {8000.0, 40, 41, false}}},
      {stereo, "right", {{8000.0, 0, 81, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(c.input.rfind('/') + 1) + " " + c.channels);
    const Played played =
        PlayInTerminal({c.input, "--channels", c.channels, "--look", "control", "--set", sets[0]}, 81, 20);
    EXPECT_EQ(played.status, 0) << played.rest;

    const std::vector<uint32_t> screen = ScreenPixels(Decode(played.shown), 81, 20);
    for (const Part& part : c.parts) {
      SCOPED_TRACE("the part from column " + std::to_string(part.x0));
      std::vector<uint32_t> pixels;
      for (int32_t y = 0; y < 40; ++y) {
        const auto row = screen.begin() + static_cast<std::ptrdiff_t>(y) * 81 + part.x0;
        pixels.insert(pixels.end(), row, row + part.width);
      }
      const int32_t drawn = ReferenceLoudestColumn(Tone(part.hz, 2.0), part.width, 40, sets);
      ASSERT_GE(drawn, 0);
      EXPECT_NEAR(LoudestColumn(pixels, part.width, 40), part.flipped ? part.width - 1 - drawn : drawn, 1);
    }
  }
  // A column has no room for two halves, as a render's frame a pixel wide.
  const Played narrow = PlayInTerminal({stereo, "--channels", "split"}, 1, 20, 3.0, Ending::kByItself);
  EXPECT_EQ(narrow.status, 1);
  EXPECT_NE(narrow.shown.find("vumara: the view is too narrow for a control per channel"), std::string::npos)
      << narrow.shown;
  // Three channels are heard mixed to mono, and the halves show that mix:
  // said once, before the view takes the terminal.
  app::AudioClip three = Tone(1000.0, 0.3);
  three.channels = 3;
  three.samples.resize(three.samples.size() / 2 * 3, 0);
  const std::string surround = (dir / "three.wav").string();
  ASSERT_TRUE(app::WriteWav(surround, three, &error)) << error;
  const Played mixed = PlayInTerminal({surround, "--channels", "split"}, 80, 20, 5.0, Ending::kByItself);
  EXPECT_EQ(mixed.status, 0);
  EXPECT_EQ(
      mixed.shown.rfind("vumara: warning: play hears the 3 channels mixed to mono: --channels split shows that mix", 0),
      0u)
      << mixed.shown;
  fs::remove_all(dir);
}

// An 80-column terminal is narrower than the default look's 80 bars with
// their gaps: its bars and gaps of a column each fill the width instead of
// leaving the screen empty; with a control per channel, each fills its own
// half of 40 columns.
TEST(TerminalViewTest, PlayFitsTheDefaultLooksBarsToANarrowTerminal) {
  const fs::path wav = ToneFile("narrow", 1000.0, 10.0);
  ASSERT_FALSE(wav.empty());
  const struct {
    std::string channels;
    int bars;  // one every other column, less the borders
  } cases[] = {{"mix", 39}, {"split", 2 * 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    const Played played = PlayInTerminal({wav.string(), "--channels", c.channels}, 80, 20);
    EXPECT_EQ(played.status, 0) << played.rest;
    // The columns of the lowest row drawn in other than the border's colour.
    const Screen screen = Decode(played.shown);
    const auto corner = screen.cells.find({1, 1});
    ASSERT_NE(corner, screen.cells.end());
    int bars = 0;
    for (int column = 2; column < 80; ++column) {
      const auto cell = screen.cells.find({19, column});
      bars += cell != screen.cells.end() && cell->second.second != corner->second.first;
    }
    EXPECT_NEAR(bars, c.bars, 1);
  }
  fs::remove(wav);
}

// play ends as a player does when the audio runs out: a seek to or past its
// end (Up from the start, Down at 0:00 then Up) ends the playback with
// success, and --start begins where it says.
TEST(TerminalViewTest, PlayEndsWhenASeekReachesTheEndAndStartsWhereItIsTold) {
  const fs::path wav = ToneFile("seek", 1000.0, 20.0);
  ASSERT_FALSE(wav.empty());
  const struct {
    std::vector<std::string> extra;
    std::vector<std::string> keys;
  } cases[] = {
      {{}, {"\x1b[A"}},
      {{}, {"\x1b[B", "\x1b[A"}},
      {{"-ss", "8", "-t", "5"}, {"\x1b[C", "\x1b[C"}},  // right twice: 10 s into 5
      {{"-ss", "19.5"}, {}},
      {{"-t", "0:00.5"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"play", "--terminal", wav.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string trace;
    for (const std::string& a : args) trace += a + " ";
    SCOPED_TRACE(trace + std::to_string(c.keys.size()) + " keys");
    Terminal terminal = StartInTerminal(args, {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"}, 80, 20);
    ASSERT_GT(terminal.pid, 0);
    std::string text = ReadAvailable(terminal.master, 0.5);
    for (const std::string& key : c.keys) {
      ASSERT_EQ(write(terminal.master, key.data(), key.size()), static_cast<ssize_t>(key.size()));
      text += ReadAvailable(terminal.master, 0.2);
    }
    // Far sooner than the 20 s the whole tone would play.
    const auto start = std::chrono::steady_clock::now();
    text += ReadAvailable(terminal.master, 10.0);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (waited >= 10.0) kill(terminal.pid, SIGINT);
    const int status = Wait(terminal.pid);
    close(terminal.master);
    EXPECT_LT(waited, 8.0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.find("vumara: "), std::string::npos) << text.substr(text.find("vumara: "));
  }
  fs::remove(wav);
}

// Reads the FIFO at `path` to its end from a thread of its own, as a script
// would while `play` runs: each format's frames arrive whole, and the tone's
// line (bins 96 .. 126 of 16 lines on the linear axis: line 3 for 5 kHz) is
// the tallest in them. With a control per channel a frame holds the left
// control's 16 lines, then the right's, each with its own channel's tone
// (12 kHz, bin 279: line 8) tallest.
TEST(LevelsOutTest, PlayWritesEachFramesLinesToAFifoWhileItRuns) {
  const fs::path dir = fs::temp_directory_path() / ("vumara-levels-out-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string wav = (dir / "tone.wav").string();
  std::string error;
  ASSERT_TRUE(app::WriteWav(wav, Tone(5000.0, 1.5), &error)) << error;
  const std::string tones = (dir / "tones.wav").string();
  ASSERT_TRUE(app::WriteWav(tones, Tones(5000.0, 12000.0, 1.5), &error)) << error;
  const std::string fifo = (dir / "levels.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string format;
    size_t value_bytes;  // 0: ascii, a frame a line
    int top;             // the largest value a line takes
    std::string channels;
    std::vector<int> tallest;  // each control's tallest line
  };
  const Case cases[] = {
      {"ascii", 0, 1000, "mix", {3}},           {"8bit", 1, 255, "mix", {3}},
      {"16bit", 2, 65535, "mix", {3}},          {"ascii", 0, 1000, "split", {3, 8}},
      {"16bit", 2, 65535, "mirror", {3, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " " + c.channels);
    const size_t values = 16 * c.tallest.size();
    const size_t frame_bytes = values * c.value_bytes;
    std::string bytes;
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the writer
      if (fd < 0) return;
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
      close(fd);
    });
    Terminal terminal = StartInTerminal(
        {"play", c.channels == "mix" ? wav : tones, "--channels", c.channels, "--look", "control", "--set",
         "LineCount=16", "--levels-out", fifo, "--levels-format", c.format},
        {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"}, 80, 20);
    ASSERT_GT(terminal.pid, 0);
    const std::string screen = ReadAvailable(terminal.master, 10.0);
    EXPECT_EQ(Wait(terminal.pid), 0) << screen.substr(
        screen.find("vumara") == std::string::npos ? 0 : screen.find("vumara"));
    close(terminal.master);
    // A writer that never came leaves the reader in open: let it out.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    reader.join();
    if (unblock >= 0) close(unblock);

    std::vector<std::vector<int>> frames;
    if (frame_bytes == 0) {
      std::istringstream lines(bytes);
      for (std::string line; std::getline(lines, line);) {
        std::vector<int> frame;
        size_t at = 0;
        for (size_t semi; (semi = line.find(';', at)) != std::string::npos; at = semi + 1) {
          frame.push_back(std::stoi(line.substr(at, semi - at)));
        }
        EXPECT_EQ(at, line.size()) << "each value ends in the delimiter: " << line;
        frames.push_back(frame);
      }
    } else {
      ASSERT_EQ(bytes.size() % frame_bytes, 0u) << "frames come whole";
      for (size_t f = 0; f < bytes.size(); f += frame_bytes) {
        std::vector<int> frame;
        for (size_t i = f; i < f + frame_bytes; i += c.value_bytes) {
          const auto low = static_cast<uint8_t>(bytes[i]);
          frame.push_back(c.value_bytes == 1 ? low : low | static_cast<uint8_t>(bytes[i + 1]) << 8);
        }
        frames.push_back(frame);
      }
    }
    ASSERT_GE(frames.size(), 10u) << "about 1.5 s of frames";
    int lit = 0;
    for (const std::vector<int>& frame : frames) {
      ASSERT_EQ(frame.size(), values);
      for (const int v : frame) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, c.top);
      }
      for (size_t k = 0; k < c.tallest.size(); ++k) {
        const auto own = frame.begin() + static_cast<std::ptrdiff_t>(16 * k);
        const int tallest = static_cast<int>(std::max_element(own, own + 16) - own);
        if (own[tallest] > c.top / 20) {
          ++lit;
          EXPECT_EQ(tallest, c.tallest[k]) << "control " << k;
        }
      }
    }
    EXPECT_GE(lit, 5 * static_cast<int>(c.tallest.size())) << "the tones show";
  }
  fs::remove_all(dir);
}

// The tool without a display, both output streams together (neither is a
// terminal).
tool_test::Result RunTool(const std::vector<std::string>& args, std::vector<std::string> env) {
  env.insert(env.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
  tool_test::Result run = tool_test::RunProgram(VUMARA_TOOL, args, "", -1, env);
  run.out += run.err;
  return run;
}

TEST(LiveFailureTest, EachFaultIsOneLineAndAFailingExit) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
    int status = 1;  // 2 for a usage error
  };
  const Case cases[] = {
      {{"play"}, {"SDL_AUDIODRIVER=dummy"}, "vumara: no display (--terminal draws in a terminal)\n"},
      {{"play", "no-such-file.wav"}, {"SDL_AUDIODRIVER=dummy"}, ""},
      {{"play"}, {"SDL_AUDIODRIVER=no-such-driver"}, "vumara: no audio system: "},
      {{"live"}, {"SDL_AUDIODRIVER=no-such-driver"}, "vumara: no audio system: "},
      {{"live", "--monitor"}, {"SDL_AUDIODRIVER=dummy"}, "vumara: the audio system offers no monitor"},
      {{"live", "song.wav"}, {}, "vumara: live listens to an input and takes no audio file (see play)\n", 2},
      {{"play", "--block", "0"}, {}, "vumara: --block takes 1 to 1048576 samples, not 0\n", 2},
      {{"play", "--terminal", "--levels-out", "-"}, {}, "vumara: --levels-out - and --terminal both want", 2},
      {{"play", "--levels-out", "x", "--levels-format", "12bit"}, {}, "vumara: --levels-format takes ascii, 8bit", 2},
      {{"live", "--levels-out", "x", "--levels-range", "0"}, {}, "vumara: --levels-range takes 1 to 65535", 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    const tool_test::Result run = RunTool(c.args, env);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind("vumara: ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    EXPECT_EQ(run.out.rfind(c.message, 0), 0u) << run.out;
  }
}

// Audio piped in plays once through, named or not: the half-second tone ends
// the session long before the 8 s demo would, and nothing is said. live,
// which listens to a device, refuses it in a line.
TEST(LiveFailureTest, PlayTakesAudioFromStandardInputAndLiveRefusesIt) {
  const fs::path wav = ToneFile("stdin", 1000.0, 0.5);
  ASSERT_FALSE(wav.empty());
  const std::string bytes = tool_test::ReadFile(wav);
  fs::remove(wav);
  for (const std::vector<std::string>& input : {std::vector<std::string>{"-"}, {"pipe:0"}, {}}) {
    SCOPED_TRACE(input.empty() ? "unnamed" : input[0]);
    std::vector<std::string> args = {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0", "timeout", "30",
                                     VUMARA_TOOL, "play", "--terminal"};
    args.insert(args.end(), input.begin(), input.end());
    const auto start = std::chrono::steady_clock::now();
    const tool_test::Result run = tool_test::RunWithInput("env", args, bytes);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_LT(waited, 6.0) << "the demo played instead";
  }
  const tool_test::Result live = tool_test::RunWithInput(
      "env", {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0", "timeout", "30", VUMARA_TOOL, "live"}, bytes);
  EXPECT_EQ(live.status, 1);
  EXPECT_EQ(live.err, "vumara: live listens to an input, not to standard input (vumara play - plays it)\n");
}

TEST(LiveFailureTest, DevicesListsWhatTheAudioSystemOffers) {
  const tool_test::Result run = RunTool({"devices"}, {"SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("audio system: dummy"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("outputs:"), std::string::npos);
  EXPECT_NE(run.out.find("inputs (vumara live --device NAME):"), std::string::npos);
}

}  // namespace
}  // namespace vumara::live_test
