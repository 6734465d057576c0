/*
 * Shows the control's pixels in an SDL window and turns SDL's event queue into ViewEvents. Open
 * goes through StartVideo first, so a missing display is reported before a window is tried. After
 * that the caller alternates Poll, which drains waiting input without blocking, and Present, which
 * centres one frame on the window's surface by a software copy and pushes it to the screen. Size
 * changes, full screen included, come back through Poll as kResized events rather than from the
 * call that caused them.
 */
#include "apps/vumara/live/sdl_window.h"

#include <SDL.h>

#include <algorithm>

namespace vumara::app::live {

bool SdlWindow::StartVideo(std::string* error) {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  // A driver named in SDL_VIDEODRIVER is tried even with no display variable set; with none of the
  // three set, SDL is not started at all.
  if (asked == nullptr && SDL_getenv("DISPLAY") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
    *error = "no display";
    return false;
  }
  // SDL counts the starts of a subsystem, so a second call, such as Open after an earlier
  // StartVideo, returns here without adding one.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("no display: ") + SDL_GetError();
    return false;
  }
  // SDL falls back to drawing nowhere when no display answers; a window no
  // one can see is no display, unless that driver was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && (asked == nullptr || SDL_strcasecmp(asked, driver) != 0) &&
      (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0 || SDL_strcmp(driver, "evdev") == 0)) {
    // Undoes the start above; otherwise the next call would find video running and report success.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    *error = "no display answers";
    return false;
  }
  return true;
}

std::unique_ptr<SdlWindow> SdlWindow::Open(const std::string& title, PixelSize size, std::string* error) {
  if (!StartVideo(error)) return nullptr;
  std::unique_ptr<SdlWindow> window(new SdlWindow());
  window->title_ = title;
  window->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.cx, size.cy,
                                     SDL_WINDOW_RESIZABLE);
  if (window->window_ == nullptr) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  return window;
}

SdlWindow::~SdlWindow() {
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

PixelSize SdlWindow::ControlSize() const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  return PixelSize{std::max(width, 1), std::max(height, 1)};
}

void SdlWindow::Poll(std::vector<ViewEvent>* events) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        events->push_back({ViewEvent::Kind::kClosed});
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          // kQuit only fills the command's place in the event; Session::Run reads just the size
          // for kResized.
          events->push_back({ViewEvent::Kind::kResized, Command::kQuit, ControlSize()});
        } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          events->push_back({ViewEvent::Kind::kClosed});
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        std::optional<Command> command;
        switch (key) {
          case SDLK_LEFT:
            command = Command::kSeekBack;
            break;
          case SDLK_RIGHT:
            command = Command::kSeekForward;
            break;
          case SDLK_DOWN:
            command = Command::kSeekBackFar;
            break;
          case SDLK_UP:
            command = Command::kSeekForwardFar;
            break;
          case SDLK_ESCAPE:
            command = Command::kQuit;
            break;
          case SDLK_KP_PLUS:
            command = Command::kMoreLines;
            break;
          case SDLK_KP_MINUS:
            command = Command::kFewerLines;
            break;
          default:
            // Keycodes below 128 are the unshifted characters themselves; arrows and keypad keys
            // lie far above and are handled by the cases before.
            if (key >= 0 && key < 128) command = CommandForChar(static_cast<char>(key));
            // "+" is a shifted key on most layouts: its text is what counts.
            if (key == SDLK_EQUALS && (event.key.keysym.mod & KMOD_SHIFT) != 0) command = Command::kMoreLines;
            break;
        }
        if (command) events->push_back({ViewEvent::Kind::kCommand, *command});
        break;
      }
      default:
        break;
    }
  }
}

bool SdlWindow::Present(const uint32_t* pixels, int32_t width, int32_t height, std::string* error) {
  // Fetched for every frame, since a resize makes the window's earlier surface invalid.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    *error = std::string("the window can no longer be drawn: ") + SDL_GetError();
    return false;
  }
  // A 640x352 frame in a 640x360 window gets top 4 and rows 352, leaving margins of 4 above and
  // below. A frame larger than the window starts at 0 and loses its right and bottom edges.
  const int32_t left = std::max(0, (surface->w - width) / 2);
  const int32_t top = std::max(0, (surface->h - height) / 2);
  const int32_t columns = std::min(width, surface->w - left);
  const int32_t rows = std::min(height, surface->h - top);
  // Black around a frame smaller than the window; the frame itself is
  // copied once, converted only if the window's format is not its own.
  const SDL_Rect margins[] = {{0, 0, surface->w, top},
                              {0, top + rows, surface->w, surface->h - top - rows},
                              {0, top, left, rows},
                              {left + columns, top, surface->w - left - columns, rows}};
  for (const SDL_Rect& margin : margins) {
    if (margin.w > 0 && margin.h > 0) SDL_FillRect(surface, &margin, SDL_MapRGB(surface->format, 0, 0, 0));
  }
  if (columns > 0 && rows > 0) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* to = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(top) * surface->pitch +
               static_cast<size_t>(left) * surface->format->BytesPerPixel;
    // The source stride is the frame's full width even when fewer columns are copied. RGB888 here
    // is 32 bits a pixel with the top byte unused.
    SDL_ConvertPixels(columns, rows, SDL_PIXELFORMAT_RGB888, pixels, width * 4, surface->format->format, to,
                      surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  if (SDL_UpdateWindowSurface(window_) != 0) {
    *error = std::string("the window can no longer be drawn: ") + SDL_GetError();
    return false;
  }
  return true;
}

void SdlWindow::ShowNote(const std::string& text) {
  // Built from title_ each time, so notes replace one another and an empty one restores the plain
  // title.
  const std::string title = text.empty() ? title_ : title_ + " - " + text;
  SDL_SetWindowTitle(window_, title.c_str());
}

void SdlWindow::ToggleFullScreen() {
  full_screen_ = !full_screen_;
  SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

}  // namespace vumara::app::live
