// The colour table of a paletted video (an animated GIF): one table for the
// whole video, begun with the colours the control is set to draw and those
// of the first frame; a colour first drawn later takes a free entry, and
// once all 256 are taken, the nearest. No entry ever changes, so a colour
// never flickers from frame to frame; the control draws few colours (its
// colour ramps included), so a video of up to 256 comes out exact.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace vumara::app {

class Palette {
 public:
  static constexpr size_t kSize = 256;

  // Begins the table with `wanted` (0x00RRGGBB, first come first kept) and
  // the pixels of the first frame.
  void Make(std::span<const uint32_t> wanted, std::span<const uint32_t> first_frame);
  bool Made() const { return made_; }
  // The entry for a pixel (its low 24 bits).
  uint8_t Index(uint32_t pixel);
  // The entries as 0xFFRRGGBB, as a paletted frame holds them (black where
  // none is taken yet).
  const std::array<uint32_t, kSize>& Entries() const { return entries_; }

 private:
  void Add(uint32_t rgb);

  std::array<uint32_t, kSize> entries_{};
  size_t used_ = 0;
  std::unordered_map<uint32_t, uint8_t> index_;  // every colour looked up so far
  bool made_ = false;
};

}  // namespace vumara::app
