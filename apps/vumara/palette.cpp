/*
 * Turns pixels into table entries: Index answers from index_, then from a free entry through Add,
 * then by a nearest-colour scan.
 */
#include "apps/vumara/palette.h"

#include <limits>

namespace vumara::app {

void Palette::Add(uint32_t rgb) {
  // A repeated colour must not use up a second entry; used_ below 256 also keeps the cast exact.
  if (used_ == kSize || index_.contains(rgb)) return;
  index_.emplace(rgb, static_cast<uint8_t>(used_));
  entries_[used_++] = 0xFF000000u | rgb;
}

void Palette::Make(std::span<const uint32_t> wanted, std::span<const uint32_t> first_frame) {
  for (const uint32_t rgb : wanted) Add(rgb & 0xFFFFFF);
  for (const uint32_t pixel : first_frame) Add(pixel & 0xFFFFFF);
  // These fillers are not in index_, so black still takes its own entry when drawn.
  for (size_t i = used_; i < kSize; ++i) entries_[i] = 0xFF000000u;
  made_ = true;
}

uint8_t Palette::Index(uint32_t pixel) {
  const uint32_t rgb = pixel & 0xFFFFFF;
  if (const auto found = index_.find(rgb); found != index_.end()) return found->second;
  if (used_ < kSize) {
    Add(rgb);
    return static_cast<uint8_t>(used_ - 1);
  }
  const auto channel = [](uint32_t c, int shift) { return static_cast<int32_t>(c >> shift & 0xFF); };
  uint8_t best = 0;
  int64_t best_distance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < used_; ++i) {
    int64_t distance = 0;
    for (const int shift : {16, 8, 0}) {
      const int64_t d = channel(rgb, shift) - channel(entries_[i], shift);
      distance += d * d;
    }
    // Ties keep the lowest entry; 0x102030 against 0x102233 gives 0 + 4 + 9 = 13.
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<uint8_t>(i);
    }
  }
  // Remembered, so the scan runs once per colour.
  index_.emplace(rgb, best);
  return best;
}

}  // namespace vumara::app
