#include "apps/vumara/channel_frame.h"

#include <algorithm>

namespace vumara::app {

ChannelFrame::ChannelFrame(const vumara::Control& left, const vumara::Control& right, ChannelLayout layout)
    : left_(left),
      right_(right),
      layout_(layout),
      width_(left.Width() + right.Width()),
      height_(std::min(left.Height(), right.Height())),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(std::max(height_, 0))) {}

void ChannelFrame::Refresh() {
  const std::lock_guard<std::mutex> hold(mutex_);
  const auto place = [&](const vumara::Control& control, int32_t x0, bool flip) {
    (void)control.LendPixels([&](std::span<const uint32_t> pixels, int32_t width, int32_t height) {
      const int32_t rows = std::min(height, height_);
      for (int32_t y = 0; y < rows; ++y) {
        const uint32_t* from = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint32_t* to = pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + x0;
        if (flip) {
          std::reverse_copy(from, from + width, to);
        } else {
          std::copy(from, from + width, to);
        }
      }
    });
  };
  place(left_, 0, layout_ == ChannelLayout::kMirror);
  place(right_, left_.Width(), false);
}

vumara::Status ChannelFrame::LendPixels(const vumara::Control::PixelReader& use) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  use(std::span<const uint32_t>(pixels_), width_, height_);
  return vumara::Status();
}

}  // namespace vumara::app
