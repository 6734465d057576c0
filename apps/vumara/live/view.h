// Where a live session shows the control's frames and hears the user: a
// window (sdl_window.h) or the terminal (terminal_view.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/vumara/live/keys.h"
#include "apps/vumara/pixel_size.h"

namespace vumara::app::live {

struct ViewEvent {
  enum class Kind { kCommand, kResized, kClosed };
  Kind kind = Kind::kCommand;
  Command command = Command::kQuit;
  PixelSize size{};  // kResized: the control's new size in pixels
};

class View {
 public:
  virtual ~View() = default;
  // The size the control should have, in pixels.
  virtual PixelSize ControlSize() const = 0;
  // Collects what happened since the last call, without waiting.
  virtual void Poll(std::vector<ViewEvent>* events) = 0;
  // Shows a frame of the control (0x00RRGGBB, rows top to bottom). False
  // with a one-line cause when the view can no longer show anything.
  virtual bool Present(const uint32_t* pixels, int32_t width, int32_t height, std::string* error) = 0;
  // Shows a short note (a setting just changed) for a moment; empty: the
  // view's own title again.
  virtual void ShowNote(const std::string& text) = 0;
  virtual void ToggleFullScreen() {}
};

}  // namespace vumara::app::live
