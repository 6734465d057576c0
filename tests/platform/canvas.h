// A memory device context with its own bitmap, for raster tests: made on
// construction, the previous bitmap selected back and both deleted at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics.h"
#include "platform/portable/raster.h"

namespace vumara::gfx::testing {

class Canvas {
 public:
  Canvas(int32_t w, int32_t h, uint32_t fill = 0)
      : dc_(CreateCompatibleDc(nullptr)), bitmap_(CreateCompatibleBitmap(dc_, w, h)), w_(w), h_(h) {
    previous_ = SelectBitmap(dc_, bitmap_);
    Fill(fill);
  }
  ~Canvas() {
    SelectBitmap(dc_, previous_);
    DeleteBitmap(bitmap_);
    DeleteDc(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Dc dc() const { return dc_; }
  Bitmap* bitmap() const { return bitmap_; }
  int32_t width() const { return w_; }
  int32_t height() const { return h_; }

  void Fill(uint32_t pixel) {
    uint32_t* p = BitmapPixels(bitmap_);
    std::fill(p, p + static_cast<size_t>(w_) * h_, pixel);
  }
  uint32_t At(int32_t x, int32_t y) const { return BitmapPixels(bitmap_)[static_cast<size_t>(y) * w_ + x]; }
  void Set(int32_t x, int32_t y, uint32_t pixel) { BitmapPixels(bitmap_)[static_cast<size_t>(y) * w_ + x] = pixel; }
  std::vector<uint32_t> Pixels() const {
    const uint32_t* p = BitmapPixels(bitmap_);
    return {p, p + static_cast<size_t>(w_) * h_};
  }
  // Every pixel different: 0x00YYXXnn-like values that name their position.
  void FillPattern(uint32_t tag) {
    for (int32_t y = 0; y < h_; ++y)
      for (int32_t x = 0; x < w_; ++x) Set(x, y, (tag << 16) | (static_cast<uint32_t>(y) << 8) | x);
  }

 private:
  Dc dc_;
  Bitmap* bitmap_;
  Bitmap* previous_ = nullptr;
  int32_t w_;
  int32_t h_;
};

}  // namespace vumara::gfx::testing
