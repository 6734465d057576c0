// The samples of a live session between their source and the two places they
// go: the audio device, which takes them as it plays them, and the control,
// which gets each block once its last sample has been heard (or, for an
// input, once it has been captured). Positions are frame numbers from the
// start of the source, so a seek moves them all at once.
//
// Threads: a producer (the decoder thread, or the capture callback) appends,
// the device's callback takes, the control's thread takes blocks; every call
// takes the one lock for a copy and no more.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vumara::app::live {

class SampleQueue {
 public:
  // `channels` values a frame, `rate` frames a second.
  SampleQueue(int32_t rate, int32_t channels);

  int32_t Rate() const { return rate_; }
  int32_t Channels() const { return channels_; }

  // Drops everything and starts again at frame `position`; appends for an
  // older generation (a decoder still reading from before the seek) are
  // ignored from now on. Returns the new generation.
  uint64_t Restart(int64_t position);

  // Appends `frames` frames for `generation`; false when that generation is
  // over (the data was dropped).
  bool Append(uint64_t generation, const float* samples, int64_t frames);
  // The source of `generation` has ended: cleanly when `error` is empty.
  void EndSource(uint64_t generation, const std::string& error);

  // Frames appended and not yet handed to the device.
  int64_t Waiting() const;

  // The device's callback: copies up to `frames` frames into `out`, fills
  // the rest with silence, and notes the time `now_us` and the position
  // handed out, from which PlayedPosition works out what is heard.
  void Take(float* out, int64_t frames, uint64_t now_us);

  // The frame being heard at `now_us`: the position handed out at the last
  // callback, less what the device still holds before it (`latency_frames`),
  // plus the time since. Never past what was handed out, never backwards.
  int64_t PlayedPosition(uint64_t now_us, int64_t latency_frames);
  // The position up to which frames were appended (for an input: captured).
  int64_t AppendedPosition() const;

  // Copies the block of `frames` frames that starts at the next position the
  // control has not had, if its end is at or before `ready`, and moves on.
  // Frames no longer needed are then released.
  bool TakeBlock(int64_t ready, int64_t frames, std::vector<float>* out, int64_t* end);

  // The position the control has had blocks up to.
  int64_t BlockPosition() const;

  // Whether the source ended, with its cause when it failed.
  bool SourceEnded(std::string* error) const;

 private:
  void Release();

  const int32_t rate_;
  const int32_t channels_;
  mutable std::mutex mutex_;
  uint64_t generation_ = 0;
  std::deque<float> samples_;  // frames from first_ on
  int64_t first_ = 0;          // the frame samples_ starts with
  int64_t handed_ = 0;         // next frame for the device
  int64_t blocks_ = 0;         // next frame for the control
  int64_t last_take_position_ = 0;
  uint64_t last_take_us_ = 0;
  bool taken_ = false;
  int64_t played_ = 0;
  bool ended_ = false;
  std::string error_;
};

}  // namespace vumara::app::live
