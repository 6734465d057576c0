// The live window: an SDL window whose surface receives each frame of the
// control as it is, centred (a control that snaps to whole lines may be
// smaller than the window), with notes in the title.
#pragma once

#include <memory>
#include <string>

#include "apps/vumara/live/view.h"

struct SDL_Window;

namespace vumara::app::live {

class SdlWindow final : public View {
 public:
  // Opens a window of width x height pixels titled `title`. Null with a
  // one-line cause when there is no display.
  static std::unique_ptr<SdlWindow> Open(const std::string& title, PixelSize size, std::string* error);
  // Starts SDL's video once; false with a one-line cause when there is no
  // display. Called before audio starts: SDL's own threads read state that
  // starting the video writes.
  static bool StartVideo(std::string* error);
  ~SdlWindow() override;

  PixelSize ControlSize() const override;
  void Poll(std::vector<ViewEvent>* events) override;
  bool Present(const uint32_t* pixels, int32_t width, int32_t height, std::string* error) override;
  void ShowNote(const std::string& text) override;
  void ToggleFullScreen() override;

  SDL_Window* Handle() const { return window_; }

 private:
  SdlWindow() = default;
  SDL_Window* window_ = nullptr;
  std::string title_;
  bool full_screen_ = false;
};

}  // namespace vumara::app::live
