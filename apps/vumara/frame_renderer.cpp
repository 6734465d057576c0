#include "apps/vumara/frame_renderer.h"

namespace vumara::app {

SpectrumRun::SpectrumRun(CVumara2& control, platform::ManualClock& clock, const AudioClip& clip, int32_t block_frames,
                         BlockCallback on_block)
    : control_(control),
      clock_(clock),
      clip_(clip),
      block_frames_(block_frames),
      on_block_(std::move(on_block)),
      clock_ms_(clock.TickCount()) {
  control_.SetFormatArray(static_cast<FrequencyConstants>(clip.sampleRate), clip.channels == 1 ? MONO : STEREO);
}

int64_t SpectrumRun::BlockCount() const { return clip_.frames() / block_frames_; }

uint32_t SpectrumRun::ClockAt(int64_t position) const {
  return static_cast<uint32_t>(position * 1000 / clip_.sampleRate);
}

void SpectrumRun::MoveClockTo(int64_t position) {
  const uint32_t target = ClockAt(position);
  if (target > clock_ms_) {
    clock_.Advance(target - clock_ms_);
    clock_ms_ = target;
  }
}

void SpectrumRun::SendBlock(int64_t block) {
  SAFEARRAY array;
  array.vt = VT_I2;
  array.cDims = 1;
  array.lowerBound = 0;
  array.upperBound = block_frames_ * clip_.channels - 1;
  array.data = clip_.samples.data() + block * block_frames_ * clip_.channels;
  SAFEARRAY* pointer = &array;
  control_.SendArray(&pointer);
}

void SpectrumRun::RunTo(int64_t position) {
  const int64_t blocks = BlockCount();
  while (next_block_ < blocks && (next_block_ + 1) * block_frames_ <= position) {
    const int64_t end = (next_block_ + 1) * block_frames_;
    MoveClockTo(end);
    SendBlock(next_block_);
    if (on_block_) on_block_(next_block_, end);
    ++next_block_;
  }
  MoveClockTo(position);
}

int64_t VideoFrameAt(int64_t index, FrameRate fps, int32_t sample_rate) {
  return index * sample_rate * fps.den / fps.num;
}

int64_t VideoFrameCount(int64_t audio_frames, FrameRate fps, int32_t sample_rate) {
  // The smallest count c with VideoFrameAt(c) >= audio_frames.
  const int64_t per = static_cast<int64_t>(sample_rate) * fps.den;
  return (audio_frames * fps.num + per - 1) / per;
}

bool RenderFrames(HostedControl& host, SpectrumRun& run, FrameRate fps, int32_t sample_rate, int64_t count,
                  FrameSink& sink, const std::function<void(int64_t)>& progress, std::string* error) {
  for (int64_t f = 0; f < count; ++f) {
    run.RunTo(VideoFrameAt(f, fps, sample_rate));
    host.control().Repaint();
    if (!sink.Write(host.control().FrameWindow(), error)) return false;
    if (progress) progress(f + 1);
  }
  return true;
}

}  // namespace vumara::app
