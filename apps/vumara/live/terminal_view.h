// The live view in a terminal: each character cell shows two of the
// control's pixels, the upper as the foreground of an upper half block and
// the lower as its background, in 24-bit colour. The control is sized to
// the terminal and follows its resizes (SIGWINCH). Each frame goes out in one
// write, and only the cells that changed since the last one, so nothing
// flickers and a large terminal is not flooded. The terminal is put back (cursor, screen,
// modes) on every way out: a quit, the end of the audio, Ctrl-C, SIGTERM or
// SIGHUP, and a crash.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/vumara/live/view.h"

namespace vumara::app::live {

class TerminalView final : public View {
 public:
  // Takes over the terminal on `out_fd`, reading keys from `in_fd` where it
  // is a terminal. Null with a one-line cause.
  static std::unique_ptr<TerminalView> Open(int in_fd, int out_fd, std::string* error);
  ~TerminalView() override;

  PixelSize ControlSize() const override;
  void Poll(std::vector<ViewEvent>* events) override;
  bool Present(const uint32_t* pixels, int32_t width, int32_t height, std::string* error) override;
  void ShowNote(const std::string& text) override { note_ = text; }

 private:
  TerminalView() = default;
  void ReadSize();

  int in_fd_ = -1;
  int out_fd_ = -1;
  bool keys_ = false;
  int32_t columns_ = 80;
  int32_t rows_ = 24;
  bool clear_ = true;
  std::string note_;
  std::string shown_note_;
  std::vector<uint64_t> cells_;  // what the terminal shows, see EncodeFrame
  std::string frame_;
};

// The text of one frame for `columns` x `rows` cells. `cells` holds what the
// terminal shows now (upper and lower colour of each cell, row by row; any
// other size: nothing known) and is brought up to the new frame: only cells
// that differ are written, each run after a cursor move, with a colour
// sequence wherever the colour changes. `note`, when not empty, is written
// over the last row (and that row counts as unknown afterwards).
void EncodeFrame(const uint32_t* pixels, int32_t width, int32_t height, int32_t columns, int32_t rows,
                 const std::string& note, std::vector<uint64_t>* cells, std::string* out);

}  // namespace vumara::app::live
