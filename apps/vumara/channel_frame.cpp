/*
 * Composes the pixels of two controls into one buffer and lends that buffer out. Refresh copies
 * each window into its own columns and LendPixels hands over the result; both hold mutex_, so a
 * reader sees no half-composed frame. The controls are held by reference and must outlive the
 * frame.
 */
#include "apps/vumara/channel_frame.h"

#include <algorithm>

namespace vumara::app {

ChannelPlan PlanChannels(const std::string& channels) {
  if (channels == "split") return ChannelPlan{{"left", "right"}, ChannelLayout::kSplit};
  if (channels == "mirror") return ChannelPlan{{"left", "right"}, ChannelLayout::kMirror};
  // Any other word is passed on unchecked as the feed of a single control.
  return ChannelPlan{{channels}, ChannelLayout::kSplit};
}

std::pair<int32_t, int32_t> HalfWidths(int32_t width) { return {width / 2, width - width / 2}; }

ChannelFrame::ChannelFrame(const vumara::Control& left, const vumara::Control& right, ChannelLayout layout)
    : left_(left),
      right_(right),
      layout_(layout),
      width_(left.Width() + right.Width()),
      height_(std::max(std::min(left.Height(), right.Height()), 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {}

void ChannelFrame::Refresh() {
  const std::lock_guard<std::mutex> hold(mutex_);
  const int32_t width = left_.Width() + right_.Width();
  const int32_t height = std::max(std::min(left_.Height(), right_.Height()), 0);
  // The buffer is cleared only when the size changes; otherwise pixels that a window does not
  // cover keep their earlier content.
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
  }
  const auto place = [&](const vumara::Control& control, int32_t x0, bool flip) {
    (void)control.LendPixels([&](std::span<const uint32_t> pixels, int32_t width, int32_t height) {
      // Each window fills its own columns; the bounds hold whatever it lends.
      const int32_t columns = std::min(width, width_ - x0);
      const int32_t rows = std::min(height, height_);
      for (int32_t y = 0; y < rows && columns > 0; ++y) {
        const uint32_t* from = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint32_t* to = pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + x0;
        // The row's last pixel comes first: a b c d becomes d c b a. Where columns is less than
        // width, the pixels dropped are those at the row's start.
        if (flip) {
          std::reverse_copy(from + width - columns, from + width, to);
        } else {
          std::copy(from, from + columns, to);
        }
      }
    });
  };
  place(left_, 0, layout_ == ChannelLayout::kMirror);
  place(right_, left_.Width(), false);
}

// The callback runs with mutex_ held, so it must not call Refresh or LendPixels on this frame. The
// span must not be kept, as a later Refresh can reallocate the pixels.
vumara::Status ChannelFrame::LendPixels(const vumara::Control::PixelReader& use) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  use(std::span<const uint32_t>(pixels_), width_, height_);
  return vumara::Status();
}

}  // namespace vumara::app
