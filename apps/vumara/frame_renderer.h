// The virtual-clock run of a control over a clip: sample blocks, tick passes
// and video frames each happen at their exact audio time, so the same input
// and settings give the same levels and the same pixels on any machine.
//
// Block k holds frames [k*B, (k+1)*B) of the clip (B = the block length) and
// is sent when its last frame has been heard, at audio time (k+1)*B / rate.
// Between events the ManualClock is advanced by the audio time that passed,
// which runs every worker call due in that span (the tick passes) at its own
// time. Video frame f is drawn at f / fps, after the blocks due by then.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "apps/vumara/audio_source.h"
#include "apps/vumara/hosted_control.h"
#include "apps/vumara/video_sink.h"
#include "control/control.h"
#include "platform/clock.h"

namespace vumara::app {

class SpectrumRun {
 public:
  // `on_block` (optional) runs after each block has been analysed.
  using BlockCallback = std::function<void(int64_t block, int64_t end_frame)>;

  SpectrumRun(CVumara2& control, platform::ManualClock& clock, const AudioClip& clip, int32_t block_frames,
              BlockCallback on_block = nullptr);

  // Sends every block that ends at or before audio frame `position` and
  // moves the clock to that frame's time.
  void RunTo(int64_t position);

  // Number of whole blocks in the clip (a short tail is never sent).
  int64_t BlockCount() const;
  // Milliseconds of the clock at audio frame `position`.
  uint32_t ClockAt(int64_t position) const;

 private:
  void MoveClockTo(int64_t position);
  void SendBlock(int64_t block);

  CVumara2& control_;
  platform::ManualClock& clock_;
  const AudioClip& clip_;
  int32_t block_frames_;
  BlockCallback on_block_;
  int64_t next_block_ = 0;
  uint32_t clock_ms_ = 0;
};

// A frame rate as a fraction, so 30000/1001 stays exact.
struct FrameRate {
  int32_t num = 30;
  int32_t den = 1;
};

// Audio frame at which video frame `index` is shown.
int64_t VideoFrameAt(int64_t index, FrameRate fps, int32_t sample_rate);
// Video frames that start within the clip.
int64_t VideoFrameCount(int64_t audio_frames, FrameRate fps, int32_t sample_rate);

// Draws video frames 0 .. count-1 of the run into `sink`: each at its own
// instant, after the blocks due by then. `progress` (optional) hears the
// number of frames done. False with a cause in *error when the sink fails.
bool RenderFrames(HostedControl& host, SpectrumRun& run, FrameRate fps, int32_t sample_rate, int64_t count,
                  FrameSink& sink, const std::function<void(int64_t)>& progress, std::string* error);

}  // namespace vumara::app
