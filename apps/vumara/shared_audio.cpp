/*
 * Splits one audio stream between two readers that may run on different threads. Whichever reader
 * reaches the end of the buffered samples first decodes the next piece for both, and each then
 * copies from the shared buffer at its own position. Frames both have passed are dropped. A mutex
 * guards the buffer and the positions, and a reader waits before decoding more while the other,
 * having asked to be woken, lags too far behind.
 */
#include "apps/vumara/shared_audio.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vumara::app {
namespace {

// The frames decoded once are kept from the first reader's read until the
// last live reader has passed them.
class SharedSource {
 public:
  explicit SharedSource(std::unique_ptr<AudioStream> source)
      : source_(std::move(source)), channels_(source_->Channels()) {}

  int32_t SampleRate() const { return source_->SampleRate(); }
  int32_t Channels() const { return channels_; }
  int64_t AnnouncedFrames() const { return source_->AnnouncedFrames(); }
  int32_t SourceBits() const { return source_->SourceBits(); }
  // Locked because another thread may be inside the source's Read, which Fill calls with the mutex
  // held.
  std::string ShortfallWarning() {
    std::lock_guard<std::mutex> hold(mutex_);
    return source_->ShortfallWarning();
  }
  // Takes no lock, so asking does not wait for a decode in progress; the figure is the one the
  // last Trim stored.
  int64_t Held(int reader) const { return held_[reader].load(std::memory_order_relaxed); }

  // The callback is run by Trim with mutex_ held, so it must not call Read or WakeWhenHeld or
  // destroy a reader: each would lock the same mutex again.
  void WakeWhenHeld(int reader, int64_t frames, std::function<void()> wake) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      wake_at_[reader] = frames;
      wake_[reader] = std::move(wake);
    }
    room_.notify_all();
  }

  int64_t Read(int reader, float* out, int64_t frames, std::string* error) {
    std::unique_lock<std::mutex> hold(mutex_);
    int64_t& at = position_[reader];
    while (at >= End() && !ended_ && error_.empty()) {
      // A reader that would decode more waits while the other, which reads
      // ahead when woken, is far behind: the samples kept stay bounded.
      const int other = 1 - reader;
      // With wake_at_ 8192, decoding waits while the other is more than 16384 frames behind; one
      // more piece then leaves it at most 20480 behind.
      room_.wait(hold, [&] { return !wake_[other] || End() - position_[other] <= 2 * wake_at_[other]; });
      Fill();
    }
    // Frames decoded before a failure are still handed out; each reader meets the error only once
    // it has used them up.
    if (at >= End() && !error_.empty()) {
      *error = error_;
      return -1;
    }
    // May be fewer than asked: with End() at 4096 and the reader at 4000, a request for 512 gives
    // 96. Zero for a positive request means the end.
    const int64_t take = std::clamp<int64_t>(End() - at, 0, std::max<int64_t>(frames, 0));
    const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>((at - base_) * channels_);
    std::copy(from, from + static_cast<std::ptrdiff_t>(take * channels_), out);
    at += take;
    Trim();
    hold.unlock();
    room_.notify_all();
    return take;
  }

  void Leave(int reader) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      live_[reader] = false;
      // Clearing the callback also releases a reader waiting in Read for this one to catch up.
      wake_[reader] = nullptr;
      Trim();
    }
    room_.notify_all();
  }

 private:
  static constexpr int64_t kPiece = 4096;

  int64_t End() const { return base_ + static_cast<int64_t>(buffer_.size()) / channels_; }

  void Fill() {
    scratch_.resize(static_cast<size_t>(kPiece * channels_));
    const int64_t got = source_->Read(scratch_.data(), kPiece, &error_);
    // A non-empty error_ is what marks failure and ends the loop in Read, so a silent failure
    // needs a text.
    if (got < 0 && error_.empty()) error_ = "the audio could not be read";
    if (got <= 0) {
      ended_ = got == 0;
      return;
    }
    buffer_.insert(buffer_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(got * channels_));
  }

  // Drops what every live reader has passed, and tells a reader that has
  // fallen far behind.
  void Trim() {
    int64_t keep = End();
    for (int r = 0; r < 2; ++r) {
      if (live_[r]) keep = std::min(keep, position_[r]);
    }
    // With base_ 0, End() 4096 and readers at 4096 and 1000, the first 1000 frames go and base_
    // becomes 1000.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>((keep - base_) * channels_));
    base_ = keep;
    for (int r = 0; r < 2; ++r) {
      const int64_t held = live_[r] ? End() - position_[r] : 0;
      held_[r].store(held, std::memory_order_relaxed);
      if (held > wake_at_[r] && wake_[r]) wake_[r]();
    }
  }

  std::unique_ptr<AudioStream> source_;
  const int32_t channels_;
  std::mutex mutex_;
  std::condition_variable room_;  // a reader has moved on, or stopped reading ahead
  std::deque<float> buffer_;      // frames [base_, End()) of the stream, interleaved
  int64_t base_ = 0;
  int64_t position_[2] = {0, 0};
  bool live_[2] = {true, true};
  std::atomic<int64_t> held_[2] = {0, 0};
  int64_t wake_at_[2] = {0, 0};
  std::function<void()> wake_[2];
  bool ended_ = false;
  std::string error_;
  std::vector<float> scratch_;
};

class SharedReader final : public AudioStream {
 public:
  SharedReader(std::shared_ptr<SharedSource> shared, int index) : shared_(std::move(shared)), index_(index) {}
  ~SharedReader() override { shared_->Leave(index_); }

  int32_t SampleRate() const override { return shared_->SampleRate(); }
  int32_t Channels() const override { return shared_->Channels(); }
  int64_t AnnouncedFrames() const override { return shared_->AnnouncedFrames(); }
  int32_t SourceBits() const override { return shared_->SourceBits(); }
  int64_t Read(float* out, int64_t frames, std::string* error) override {
    return shared_->Read(index_, out, frames, error);
  }
  std::string ShortfallWarning() const override { return shared_->ShortfallWarning(); }
  int64_t HeldFrames() const override { return shared_->Held(index_); }
  void WakeWhenHeld(int64_t frames, std::function<void()> wake) override {
    shared_->WakeWhenHeld(index_, frames, std::move(wake));
  }

 private:
  // Shared by both readers, so the source lives until the second is destroyed.
  std::shared_ptr<SharedSource> shared_;
  int index_;
};

}  // namespace

std::pair<std::unique_ptr<AudioStream>, std::unique_ptr<AudioStream>> ShareAudio(std::unique_ptr<AudioStream> source) {
  auto shared = std::make_shared<SharedSource>(std::move(source));
  return {std::make_unique<SharedReader>(shared, 0), std::make_unique<SharedReader>(shared, 1)};
}

}  // namespace vumara::app
