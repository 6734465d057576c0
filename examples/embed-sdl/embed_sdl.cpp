// A window that plays an audio file and shows the control beside it: blocks
// go to the control as they are played, the control's own repaint worker
// draws, and the window shows its pixels at the display's rate.
//   embed-sdl song.wav [--frames N]   (N: quit after N frames, for tests)
#include <SDL.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vumara/vumara.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: embed-sdl AUDIO [--frames N]\n");
    return 2;
  }
  const int frame_limit = argc > 3 && std::strcmp(argv[2], "--frames") == 0 ? std::atoi(argv[3]) : -1;
  SF_INFO info{};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (file == nullptr || info.channels < 1 || info.channels > 2) {
    std::fprintf(stderr, "embed-sdl: cannot read %s as mono or stereo audio\n", argv[1]);
    return 1;
  }
  std::vector<int16_t> audio(static_cast<size_t>(info.frames) * info.channels);
  audio.resize(static_cast<size_t>(sf_readf_short(file, audio.data(), info.frames)) * info.channels);
  sf_close(file);

  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "embed-sdl: %s\n", SDL_GetError());
    return 1;
  }
  vumara::Status status;
  auto control = vumara::Control::Create({800, 300, nullptr}, &status);
  if (!control) {
    std::fprintf(stderr, "embed-sdl: %s\n", status.message().c_str());
    return 1;
  }
  if (!(status = control->Set("FFTViewType", "fftViewNormal")) || !(status = control->Set("LineCount", "64")) ||
      !(status = control->SetFormat(info.samplerate, info.channels))) {
    std::fprintf(stderr, "embed-sdl: %s\n", status.message().c_str());
    return 1;
  }

  SDL_Window* window = SDL_CreateWindow("vumara", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, control->Width(),
                                        control->Height(), SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
  if (renderer == nullptr) {
    std::fprintf(stderr, "embed-sdl: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Texture* texture = nullptr;

  // Audio out, when there is a device; without one the file plays silently
  // on the wall clock.
  SDL_AudioSpec want{}, have{};
  want.freq = info.samplerate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(info.channels);
  want.samples = 1024;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device != 0) {
    SDL_QueueAudio(device, audio.data(), static_cast<Uint32>(audio.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(device, 0);
  }

  const int block = 1024;
  const size_t total_frames = audio.size() / info.channels;
  const Uint64 start = SDL_GetTicks64();
  size_t sent = 0;  // frames handed to the control
  int shown = 0;
  for (bool running = true; running && frame_limit != shown;) {
    for (SDL_Event event; SDL_PollEvent(&event);) {
      if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) running = false;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // A window larger than the control can be keeps the control's last size.
        if (!(status = control->Resize(event.window.data1, event.window.data2))) {
          std::fprintf(stderr, "embed-sdl: %s\n", status.message().c_str());
        }
      }
    }
    // Each block when its last frame has been played.
    const size_t played = static_cast<size_t>((SDL_GetTicks64() - start) * info.samplerate / 1000);
    while (sent + block <= std::min(played, total_frames)) {
      if (!(status = control->Send({audio.data() + sent * info.channels, static_cast<size_t>(block) * info.channels}))) {
        std::fprintf(stderr, "embed-sdl: %s\n", status.message().c_str());
        return 1;
      }
      sent += block;
    }
    if (sent + block > total_frames && played > total_frames) running = false;
    control->RunPendingWork();  // what the repaint worker asks of this thread

    const std::vector<uint32_t> pixels = control->Pixels();  // 0x00RRGGBB
    int w = control->Width(), h = control->Height(), tw = 0, th = 0;
    if (texture) SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    if (!texture || tw != w || th != h) {
      if (texture) SDL_DestroyTexture(texture);
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    }
    SDL_UpdateTexture(texture, nullptr, pixels.data(), w * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    ++shown;
  }
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  std::printf("embed-sdl: %d frames shown\n", shown);
  return 0;
}
