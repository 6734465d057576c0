// The live view in a terminal: each character cell shows two of the
// control's pixels, the upper as the foreground of an upper half block and
// the lower as its background, in 24-bit colour. The control is sized to
// the terminal and follows its resizes (SIGWINCH). Each frame goes out in one
// write, so nothing flickers. The terminal is put back (cursor, screen,
// modes) on every way out: a quit, the end of the audio, Ctrl-C, SIGTERM or
// SIGHUP, and a crash.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "apps/vumara/live/view.h"

namespace vumara::app::live {

class TerminalView final : public View {
 public:
  // Takes over the terminal on `out_fd`, reading keys from `in_fd` where it
  // is a terminal. Null with a one-line cause.
  static std::unique_ptr<TerminalView> Open(int in_fd, int out_fd, std::string* error);
  ~TerminalView() override;

  SIZEL ControlSize() const override;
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
  std::string frame_;
};

// The text of one frame as TerminalView writes it, for `columns` x `rows`
// cells (exposed so tests can hold it to the pixels): the cursor goes home,
// then every cell row is written from its first column, with a colour
// sequence wherever the colour changes, and a note over the last row.
void EncodeFrame(const uint32_t* pixels, int32_t width, int32_t height, int32_t columns, int32_t rows,
                 const std::string& note, std::string* out);

}  // namespace vumara::app::live
