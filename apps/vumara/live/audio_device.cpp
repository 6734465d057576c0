#include "apps/vumara/live/audio_device.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace vumara::app::live {
namespace {

// The audio system's libraries write their own diagnostics to standard
// error while SDL probes them (a missing card, a sound server not
// running); the tool says in one line what failed, so those are muted while
// a device is looked for.
class QuietStderr {
 public:
  QuietStderr() {
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

uint64_t NowMicroseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool StartAudioSystem(std::string* error) {
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
  // Every hint is set here, before SDL starts a thread of its own: its
  // threads read hints without a lock.
  // Monitors of outputs are inputs like any other for `live`.
  SDL_SetHint("SDL_AUDIO_INCLUDE_MONITORS", "1");
  // Frames go to the window's own surface (shared memory on X11): a 3D
  // renderer in between would cost more than the whole control, and a
  // software one much more.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
    *error = std::string("no audio system: ") + SDL_GetError();
    return false;
  }
  return true;
}

std::unique_ptr<AudioDevice> AudioDevice::OpenOutput(SampleQueue& queue, std::string* error) {
  if (!StartAudioSystem(error)) return nullptr;
  std::unique_ptr<AudioDevice> device(new AudioDevice());
  device->queue_ = &queue;
  device->channels_ = queue.Channels();
  SDL_AudioSpec want{};
  want.freq = queue.Rate();
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(queue.Channels());
  want.samples = 1024;
  want.callback = &AudioDevice::OutputCallback;
  want.userdata = device.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to what the device plays, so the
  // queue's frames are the device's frames.
  {
    QuietStderr quiet;
    device->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (device->id_ == 0) {
    *error = std::string("cannot open the audio output: ") + SDL_GetError();
    return nullptr;
  }
  device->latency_frames_ = have.samples;
  return device;
}

std::unique_ptr<AudioDevice> AudioDevice::OpenInput(const std::string& name, SampleQueue& queue, std::string* error) {
  if (!StartAudioSystem(error)) return nullptr;
  std::unique_ptr<AudioDevice> device(new AudioDevice());
  device->queue_ = &queue;
  device->channels_ = queue.Channels();
  device->generation_ = queue.Restart(0);
  SDL_AudioSpec want{};
  want.freq = queue.Rate();
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(queue.Channels());
  want.samples = 512;
  want.callback = &AudioDevice::InputCallback;
  want.userdata = device.get();
  SDL_AudioSpec have{};
  {
    QuietStderr quiet;
    device->id_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, 0);
  }
  if (device->id_ == 0) {
    *error = (name.empty() ? std::string("cannot open the default audio input: ")
                           : "cannot open the audio input \"" + name + "\": ") +
             SDL_GetError();
    return nullptr;
  }
  device->latency_frames_ = have.samples;
  return device;
}

AudioDevice::~AudioDevice() {
  if (id_ != 0) SDL_CloseAudioDevice(id_);
}

void AudioDevice::Pause(bool paused) { SDL_PauseAudioDevice(id_, paused ? 1 : 0); }

bool AudioDevice::Alive() const { return SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_STOPPED; }

void AudioDevice::OutputCallback(void* self, uint8_t* stream, int len) {
  auto* device = static_cast<AudioDevice*>(self);
  const int64_t frames = len / static_cast<int64_t>(sizeof(float) * device->channels_);
  device->queue_->Take(reinterpret_cast<float*>(stream), frames, NowMicroseconds());
}

void AudioDevice::InputCallback(void* self, uint8_t* stream, int len) {
  auto* device = static_cast<AudioDevice*>(self);
  const int64_t frames = len / static_cast<int64_t>(sizeof(float) * device->channels_);
  device->queue_->Append(device->generation_, reinterpret_cast<const float*>(stream), frames);
}

std::vector<std::string> DeviceNames(bool inputs) {
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(inputs ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, inputs ? 1 : 0);
    if (name != nullptr) names.emplace_back(name);
  }
  return names;
}

std::string FirstMonitor() {
  for (const std::string& name : DeviceNames(true)) {
    if (name.rfind("Monitor of", 0) == 0) return name;
  }
  return {};
}

}  // namespace vumara::app::live
