// The spectrum drawn over another video's frames: the footage fills the
// frame, and the controls' frame is laid over it at a place, blended by an
// opacity, with its background colour's pixels showing the footage.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/vumara/frame_renderer.h"
#include "apps/vumara/pixel_size.h"
#include "apps/vumara/video_sink.h"
#include "vumara/vumara.h"

namespace vumara::app {

class Demuxer;

// A video's frames in order, each as 0x00RRGGBB pixels of one size: the
// first frame's, or `size`; a frame of another size is scaled to it.
class FootageReader {
 public:
  virtual ~FootageReader() = default;
  // The best video stream of `input`, whose audio may be read by another
  // reader at the same time.
  static std::unique_ptr<FootageReader> Open(std::shared_ptr<Demuxer> input, std::optional<PixelSize> size,
                                             std::string* error);
  // The video's frame rate (30 when it gives none within 1000 a second).
  virtual FrameRate Rate() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Nothing before `seconds` from the start will be asked for: what the
  // input's other streams are read past meanwhile need not be kept.
  virtual void Expect(double seconds) = 0;
  // The frame shown at `seconds` from the start (the last one once the
  // video has ended; the one shown before while reading on would pile up
  // more of the audio than an input's interleave holds); false with a
  // cause when the video cannot be read.
  virtual bool FrameAt(double seconds, std::vector<uint32_t>* pixels, std::string* error) = 0;
};

struct OverlayPlacement {
  int32_t x = 0;  // the spectrum's top left corner in the footage's frame
  int32_t y = 0;
  double opacity = 1.0;          // 0 .. 1
  std::optional<uint32_t> keyed;  // the spectrum's pixels of this colour show the footage
};

class OverlayFrame final : public FrameSource {
 public:
  // The first frame shows the footage at `first_seconds`, each next one
  // 1/fps later.
  OverlayFrame(std::unique_ptr<FootageReader> footage, FrameSource& spectrum, OverlayPlacement placement,
               FrameRate fps, double first_seconds);

  int32_t Width() const { return footage_->Width(); }
  int32_t Height() const { return footage_->Height(); }
  void Refresh() override;
  // The cause once the footage could not be read.
  std::string Failure() const override { return error_; }
  vumara::Status LendPixels(const vumara::Control::PixelReader& use) const override;

 private:
  void Compose(std::span<const uint32_t> spectrum, int32_t width, int32_t height);

  std::unique_ptr<FootageReader> footage_;
  FrameSource& spectrum_;
  OverlayPlacement placement_;
  FrameRate fps_;
  double first_seconds_;
  int64_t shown_ = 0;  // frames refreshed so far
  std::string error_;
  mutable std::mutex mutex_;  // held while the pixels are composed or lent
  std::vector<uint32_t> pixels_;
};

// "X,Y" (pixels from the top left) or a corner: top-left, top-right,
// bottom-left, bottom-right, centre; placed for a spectrum of `cx` x `cy` in
// a frame of `width` x `height`.
bool ParseOverlayPosition(const std::string& text, int32_t width, int32_t height, int32_t cx, int32_t cy,
                          OverlayPlacement* placement, std::string* error);

}  // namespace vumara::app
