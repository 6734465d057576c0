/*
 * Buffers interleaved float frames in one deque that two readers drain at their own pace: Take for
 * the device, TakeBlock for the control. Positions count frames from the start of the source, and
 * first_ maps them to deque offsets, so the readers subtract it and multiply by the channel count.
 * Release, called with the lock held, drops the front once neither reader needs it. Restart opens
 * a new generation, which makes Append and EndSource ignore a producer still working for the old
 * one.
 */
#include "apps/vumara/live/sample_queue.h"

#include <algorithm>

namespace vumara::app::live {

SampleQueue::SampleQueue(int32_t rate, int32_t channels) : rate_(rate), channels_(channels) {}

uint64_t SampleQueue::Restart(int64_t position) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++generation_;
  samples_.clear();
  // played_ has to move with the rest: PlayedPosition only lets it grow, so after a seek backwards
  // it would stay at the old place.
  first_ = handed_ = blocks_ = played_ = last_take_position_ = position;
  taken_ = false;
  ended_ = false;
  error_.clear();
  return generation_;
}

bool SampleQueue::Append(uint64_t generation, const float* samples, int64_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation != generation_) return false;
  samples_.insert(samples_.end(), samples, samples + frames * channels_);
  return true;
}

void SampleQueue::EndSource(uint64_t generation, const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation != generation_) return;
  ended_ = true;
  error_ = error;
}

int64_t SampleQueue::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_ + static_cast<int64_t>(samples_.size()) / channels_ - handed_;
}

void SampleQueue::Take(float* out, int64_t frames, uint64_t now_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t end = first_ + static_cast<int64_t>(samples_.size()) / channels_;
  const int64_t count = std::clamp<int64_t>(end - handed_, 0, frames);
  const auto from = samples_.begin() + (handed_ - first_) * channels_;
  std::copy(from, from + count * channels_, out);
  std::fill(out + count * channels_, out + frames * channels_, 0.0f);
  // Silence handed out (the source is late, or over) is not a position: the
  // time of the last real frames goes on counting.
  if (count > 0 || !taken_) {
    last_take_position_ = handed_;
    last_take_us_ = now_us;
  }
  taken_ = true;
  handed_ += count;
  Release();
}

int64_t SampleQueue::PlayedPosition(uint64_t now_us, int64_t latency_frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!taken_) return played_;
  const int64_t since = now_us > last_take_us_ ? static_cast<int64_t>((now_us - last_take_us_) * rate_ / 1000000) : 0;
  const int64_t heard = std::min(last_take_position_ - latency_frames + since, handed_);
  played_ = std::max(played_, heard);
  return played_;
}

int64_t SampleQueue::AppendedPosition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_ + static_cast<int64_t>(samples_.size()) / channels_;
}

bool SampleQueue::TakeBlock(int64_t ready, int64_t frames, std::vector<float>* out, int64_t* end) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t appended = first_ + static_cast<int64_t>(samples_.size()) / channels_;
  // Whole blocks only: with blocks_ at 1024, frames 1024 and ready at 2000, the end 2048 is too
  // far and nothing moves.
  if (blocks_ + frames > std::min(ready, appended)) return false;
  const auto from = samples_.begin() + (blocks_ - first_) * channels_;
  out->assign(from, from + frames * channels_);
  blocks_ += frames;
  *end = blocks_;
  Release();
  return true;
}

int64_t SampleQueue::BlockPosition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_;
}

bool SampleQueue::SourceEnded(std::string* error) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error != nullptr) *error = error_;
  return ended_;
}

void SampleQueue::Release() {
  // An input has no device taking its frames: only the control's blocks
  // hold them then.
  const int64_t needed = std::min(blocks_, taken_ ? handed_ : blocks_);
  // The slower reader decides: with first_ at 0, blocks_ at 1024 and handed_ at 4096, 1024 frames
  // go.
  const int64_t drop = std::clamp<int64_t>(needed - first_, 0, static_cast<int64_t>(samples_.size()) / channels_);
  samples_.erase(samples_.begin(), samples_.begin() + drop * channels_);
  first_ += drop;
}

}  // namespace vumara::app::live
