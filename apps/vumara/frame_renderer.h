// The virtual-clock run of a control over an audio stream: sample blocks,
// tick passes and video frames each happen at their exact audio time, so the
// same input and settings give the same levels and the same pixels on any
// machine.
//
// Block k holds frames [k*B, (k+1)*B) of the stream (B = the block length) and
// is sent when its last frame has been heard, at audio time (k+1)*B / rate.
// Between events the ManualTime is advanced by the audio time that passed,
// which runs every worker call due in that span (the tick passes) at its own
// time. Video frame f is drawn at f / fps, after the blocks due by then.
//
// The stream is read as the run goes: at most a block and the reach asked
// for beyond it are held, whatever the length of the audio.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "apps/vumara/audio_source.h"
#include "apps/vumara/audio_stream.h"
#include "apps/vumara/video_sink.h"
#include "vumara/vumara.h"

namespace vumara::app {

class SpectrumRun {
 public:
  // `on_block` (optional) runs after each block has been analysed.
  using BlockCallback = std::function<void(int64_t block, int64_t end_frame)>;

  SpectrumRun(vumara::Control& control, vumara::ManualTime& time, AudioStream& stream, int32_t block_frames,
              BlockCallback on_block = nullptr);
  // A run over a clip in memory (a copy of it).
  SpectrumRun(vumara::Control& control, vumara::ManualTime& time, const AudioClip& clip, int32_t block_frames,
              BlockCallback on_block = nullptr);

  // Sends every block that ends at or before audio frame `position` and
  // moves the clock to that frame's time. False when the stream failed
  // (Error() says why); a stream that ends early is not a failure.
  bool RunTo(int64_t position);
  // Reads on until the stream holds `frames` frames or ends: true when it
  // holds them. False also when reading failed (Error() is then set).
  bool Holds(int64_t frames);
  // Runs every block to the end of the stream. False when the stream failed.
  bool RunToEnd();

  int32_t SampleRate() const { return rate_; }
  // Channels of the blocks sent to the control (1 or 2).
  int32_t Channels() const { return channels_; }
  int32_t BlockFrames() const { return block_frames_; }
  // Frames read from the stream so far (all of it once it has ended).
  int64_t FramesRead() const { return frames_read_; }
  bool Ended() const { return ended_; }
  int64_t BlocksSent() const { return next_block_; }
  const std::string& Error() const { return error_; }
  // Milliseconds of the clock at audio frame `position`.
  uint32_t ClockAt(int64_t position) const;

 private:
  bool ReadMore();
  void MoveClockTo(int64_t position);
  void SendBlock();

  std::unique_ptr<AudioStream> owned_;
  vumara::Control& control_;
  vumara::ManualTime& clock_;
  AudioStream& stream_;
  int32_t rate_;
  int32_t source_channels_;
  int32_t channels_;
  int32_t block_frames_;
  BlockCallback on_block_;
  int64_t next_block_ = 0;
  uint32_t clock_ms_ = 0;
  // Samples read but not yet sent, in the control's channels; the first of
  // them is frame next_block_ * block_frames_ of the stream.
  std::vector<int16_t> pending_;
  size_t pending_at_ = 0;  // values of pending_ already sent
  std::vector<float> scratch_;
  int64_t frames_read_ = 0;
  bool ended_ = false;
  std::string error_;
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

// A control and the run that feeds it; a frame may be drawn by several.
struct Lane {
  vumara::Control& control;
  SpectrumRun& run;
};

// Draws video frames 0 .. count-1 of the lanes into `sink` (fewer when the
// audio ends first: a frame is drawn while its instant lies within the
// audio), each at its own instant, after every lane's blocks due by then;
// `frame` is what the painted controls make. `progress` (optional) hears the
// number of frames done. False with a cause in *error when a stream or the
// sink fails.
bool RenderFrames(std::span<const Lane> lanes, FrameSource& frame, FrameRate fps, int32_t sample_rate, int64_t count,
                  FrameSink& sink, const std::function<void(int64_t)>& progress, std::string* error);

}  // namespace vumara::app
