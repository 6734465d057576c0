// Two controls' windows, one per channel, laid into one frame: side by side
// (the left channel's window on the left, as it draws itself) or mirrored
// about the centre line (the left channel's window flipped, so that the low
// lines of both meet in the middle and the high ones reach the edges).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apps/vumara/video_sink.h"
#include "vumara/vumara.h"

namespace vumara::app {

enum class ChannelLayout { kSplit, kMirror };

// What --channels asks for: the controls, left to right, each with what it
// is fed ("mix", "left" or "right", as PickChannels takes it), and how two
// are laid out.
struct ChannelPlan {
  std::vector<std::string> fed;
  ChannelLayout layout = ChannelLayout::kSplit;
};
ChannelPlan PlanChannels(const std::string& channels);

// The widths of the two halves of a frame `width` pixels wide: the left the
// narrower by a pixel when the width is odd.
std::pair<int32_t, int32_t> HalfWidths(int32_t width);

class ChannelFrame final : public FrameSource {
 public:
  // The frame is as wide as both windows and as high as the lower; it
  // follows their sizes at each Refresh (a live view resizes them).
  ChannelFrame(const vumara::Control& left, const vumara::Control& right, ChannelLayout layout);

  // Called on the controls' thread, as every member of theirs but
  // LendPixels must be.
  void Refresh() override;
  vumara::Status LendPixels(const vumara::Control::PixelReader& use) const override;

 private:
  const vumara::Control& left_;
  const vumara::Control& right_;
  ChannelLayout layout_;
  mutable std::mutex mutex_;  // held while the pixels are composed or lent
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace vumara::app
