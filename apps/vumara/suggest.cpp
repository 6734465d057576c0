/*
 * Finds the candidate that takes the fewest single-letter edits to reach from a mistyped name, and
 * phrases it as a suffix for an error message, or gives an empty string when none is near.
 */
#include "apps/vumara/suggest.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vumara::app {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edit distance without regard to case.
size_t Distance(std::string_view a, std::string_view b) {
  // One row of the edit table is enough: row[j] becomes the distance from the first i letters of a
  // to the first j of b, while diagonal and above save the old values still needed.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t change = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({change, row[j - 1] + 1, above + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string DidYouMean(std::string_view name, std::span<const std::string_view> candidates) {
  std::string_view best;
  size_t bestDistance = SIZE_MAX;
  for (std::string_view candidate : candidates) {
    const size_t d = Distance(name, candidate);
    // Strictly less, so the earlier candidate wins a tie.
    if (d < bestDistance) {
      bestDistance = d;
      best = candidate;
    }
  }
  // A slip of a few letters; beyond that a suggestion is a guess.
  const size_t allowed = std::max<size_t>(2, name.size() / 3);
  // Names of up to 8 letters allow 2 edits, one of 12 allows 4. With no candidates best stays
  // empty.
  if (best.empty() || bestDistance > allowed) return "";
  return " (did you mean " + std::string(best) + "?)";
}

}  // namespace vumara::app
