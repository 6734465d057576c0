// The system's audio through SDL: an output that plays a SampleQueue, an
// input that fills one, and the names of the devices. SDL reaches PipeWire,
// PulseAudio and ALSA (and, for tests, its dummy and disk drivers, chosen
// with SDL_AUDIODRIVER) behind one interface, for output and capture alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/vumara/live/sample_queue.h"

namespace vumara::app::live {

// Sets SDL's hints and starts its audio and event subsystems, once for the
// process and before any window. False with a one-line cause when there is
// no audio system at all.
bool StartAudioSystem(std::string* error);

class AudioDevice {
 public:
  // Plays `queue` (its rate and channels) on the default output. Starts
  // paused. Null with a one-line cause.
  static std::unique_ptr<AudioDevice> OpenOutput(SampleQueue& queue, std::string* error);
  // Captures into `queue` from the device named `name` (empty: the default
  // input). Starts paused. Null with a one-line cause.
  static std::unique_ptr<AudioDevice> OpenInput(const std::string& name, SampleQueue& queue, std::string* error);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  void Pause(bool paused);
  // What the device holds before a frame handed to it is heard: the buffer
  // size it reports.
  int64_t LatencyFrames() const { return latency_frames_; }
  // False once the device has gone (unplugged, or its server stopped).
  bool Alive() const;

 private:
  AudioDevice() = default;
  static void OutputCallback(void* self, uint8_t* stream, int len);
  static void InputCallback(void* self, uint8_t* stream, int len);

  SampleQueue* queue_ = nullptr;
  uint32_t id_ = 0;
  int32_t channels_ = 0;
  int64_t latency_frames_ = 0;
  uint64_t generation_ = 0;  // of the input's queue
};

// The names of the devices of one kind, as --device takes them. Inputs
// include the monitors of outputs (what the machine is playing) where the
// audio system offers them.
std::vector<std::string> DeviceNames(bool inputs);

// The first input that monitors an output, or empty.
std::string FirstMonitor();

// Microseconds on a steady clock, the one the queue's times are in.
uint64_t NowMicroseconds();

}  // namespace vumara::app::live
