// Two controls' windows, one per channel, laid into one frame: side by side
// (the left channel's window on the left, as it draws itself) or mirrored
// about the centre line (the left channel's window flipped, so that the low
// lines of both meet in the middle and the high ones reach the edges).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "apps/vumara/video_sink.h"
#include "vumara/vumara.h"

namespace vumara::app {

enum class ChannelLayout { kSplit, kMirror };

class ChannelFrame final : public FrameSource {
 public:
  // The windows must be of one height; the frame is as wide as both.
  ChannelFrame(const vumara::Control& left, const vumara::Control& right, ChannelLayout layout);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  void Refresh() override;
  vumara::Status LendPixels(const vumara::Control::PixelReader& use) const override;

 private:
  const vumara::Control& left_;
  const vumara::Control& right_;
  ChannelLayout layout_;
  int32_t width_;
  int32_t height_;
  mutable std::mutex mutex_;  // held while the pixels are composed or lent
  std::vector<uint32_t> pixels_;
};

}  // namespace vumara::app
