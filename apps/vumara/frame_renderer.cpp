/*
 * Feeds audio to a control in timed blocks and writes the resulting pictures, one video frame at a
 * time. A SpectrumRun buffers its stream, and for each full block moves the manual clock to the
 * block's end before sending it. RenderFrames brings every lane to a video frame's instant,
 * repaints the controls, refreshes the frame and hands it to the sink.
 */
#include "apps/vumara/frame_renderer.h"

namespace vumara::app {

namespace {

// Frames asked of the stream at a time: enough that a decoder's calls cost
// little, small beside any block the control is sent.
constexpr int64_t kReadFrames = 4096;

}  // namespace

SpectrumRun::SpectrumRun(vumara::Control& control, vumara::ManualTime& clock, AudioStream& stream, int32_t block_frames,
                         BlockCallback on_block)
    : control_(control),
      clock_(clock),
      stream_(stream),
      rate_(stream.SampleRate()),
      source_channels_(stream.Channels()),
      channels_(ControlChannels(stream.Channels())),
      block_frames_(block_frames),
      on_block_(std::move(on_block)),
      clock_ms_(clock.Now()) {
  (void)control_.SetFormat(rate_, channels_);  // 1 or 2 channels: nothing it refuses
}

SpectrumRun::SpectrumRun(vumara::Control& control, vumara::ManualTime& clock, const AudioClip& clip,
                         int32_t block_frames, BlockCallback on_block)
    : SpectrumRun(control, clock, *ClipAudio(clip).release(), block_frames, std::move(on_block)) {
  // The delegated constructor got the stream by reference from a released pointer; from here the
  // run owns it.
  owned_.reset(&stream_);
}

// Computed from the whole position, so rounding does not add up: at 44100 Hz, blocks of 1024 end
// at 23, 46, 69, 92 and 116 ms.
uint32_t SpectrumRun::ClockAt(int64_t position) const { return static_cast<uint32_t>(position * 1000 / rate_); }

void SpectrumRun::MoveClockTo(int64_t position) {
  const uint32_t target = ClockAt(position);
  if (target > clock_ms_) {
    clock_.Advance(target - clock_ms_);
    clock_ms_ = target;
  }
}

bool SpectrumRun::ReadMore() {
  if (ended_ || !error_.empty()) return false;
  scratch_.resize(static_cast<size_t>(kReadFrames * source_channels_));
  const int64_t got = stream_.Read(scratch_.data(), kReadFrames, &error_);
  if (got < 0) {
    if (error_.empty()) error_ = "the audio could not be read";
    return false;
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  // Drop what has been sent before growing, so the buffer stays near one
  // block plus one read.
  if (pending_at_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_));
    pending_at_ = 0;
  }
  const size_t before = pending_.size();
  pending_.resize(before + static_cast<size_t>(got * channels_));
  ToControlSamples(scratch_.data(), got, source_channels_, pending_.data() + before);
  frames_read_ += got;
  return true;
}

// Counts all frames read so far, sent ones included, and reads on until there are enough; false
// when the stream ends or fails short of them.
bool SpectrumRun::Holds(int64_t frames) {
  while (frames_read_ < frames) {
    if (!ReadMore()) return frames_read_ >= frames;
  }
  return true;
}

void SpectrumRun::SendBlock() {
  const size_t count = static_cast<size_t>(block_frames_) * channels_;
  // A block of the run's own length, far below the largest Send takes.
  (void)control_.Send(std::span<const int16_t>(pending_.data() + pending_at_, count));
  pending_at_ += count;
}

bool SpectrumRun::RunTo(int64_t position) {
  // Only whole blocks that end by `position` are sent: with blocks of 1024 and position 1601,
  // block 0 goes out and block 1 waits for 2048.
  while ((next_block_ + 1) * block_frames_ <= position) {
    const int64_t end = (next_block_ + 1) * block_frames_;
    if (!Holds(end)) break;
    MoveClockTo(end);
    SendBlock();
    if (on_block_) on_block_(next_block_, end);
    ++next_block_;
  }
  MoveClockTo(position);
  // The end of the audio is no error here; RenderFrames detects it with Holds.
  return error_.empty();
}

// A tail shorter than a block is not sent.
bool SpectrumRun::RunToEnd() {
  while (Holds((next_block_ + 1) * block_frames_)) RunTo((next_block_ + 1) * block_frames_);
  return error_.empty();
}

int64_t VideoFrameAt(int64_t index, FrameRate fps, int32_t sample_rate) {
  // Rounds down: at 48000 Hz and 30000/1001 fps, frame 1 falls at 1601.6 and gives 1601.
  return index * sample_rate * fps.den / fps.num;
}

int64_t VideoFrameCount(int64_t audio_frames, FrameRate fps, int32_t sample_rate) {
  // The smallest count c with VideoFrameAt(c) >= audio_frames.
  const int64_t per = static_cast<int64_t>(sample_rate) * fps.den;
  // Rounds up: at 48000 Hz and 30000/1001 fps, 1601 audio frames give 1 video frame and 1602 give
  // 2.
  return (audio_frames * fps.num + per - 1) / per;
}

bool RenderFrames(std::span<const Lane> lanes, FrameSource& frame, FrameRate fps, int32_t sample_rate, int64_t count,
                  FrameSink& sink, const std::function<void(int64_t)>& progress, std::string* error) {
  for (int64_t f = 0; f < count; ++f) {
    const int64_t at = VideoFrameAt(f, fps, sample_rate);
    for (const Lane& lane : lanes) {
      if (!lane.run.RunTo(at) || !lane.run.Holds(at + 1)) {
        if (!lane.run.Error().empty()) {
          *error = lane.run.Error();
          return false;
        }
        return true;  // the audio ended before this frame's instant
      }
    }
    // Repainting waits until every lane has reached the instant, so a lane that ends early stops
    // the video before this frame is drawn.
    for (const Lane& lane : lanes) lane.control.Repaint();
    frame.Refresh();
    if (std::string failure = frame.Failure(); !failure.empty()) {
      *error = std::move(failure);
      return false;
    }
    if (!sink.Write(frame, error)) return false;
    if (progress) progress(f + 1);
  }
  return true;
}

}  // namespace vumara::app
