/*
 * Offers a correction for a mistyped word: did_you_mean words what nearest picks, and nearest
 * ranks the candidates by edit_distance.
 */
#include "suggest.h"

#include <algorithm>
#include <numeric>

namespace cli {

size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the classic table: the one before last is what a swap
  // of two neighbours looks back to.
  std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  // An empty prefix of a becomes the first j characters of b by j insertions.
  std::iota(last.begin(), last.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    // After both swaps before is the old last, last the row just filled, and row the oldest
    // storage, overwritten in the next pass.
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::string_view nearest(std::string_view word, const std::vector<std::string_view> &candidates) {
  std::string_view best;
  if (word.empty()) return best;
  // For five letters min(2, 4 / 2) + 1 is 3, so two edits still pass; one or two letters give 1,
  // so only an exact match does.
  size_t best_distance = std::min<size_t>(2, (word.size() - 1) / 2) + 1;  // the first too far
  for (std::string_view c : candidates) {
    const size_t d = edit_distance(word, c);
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

std::string did_you_mean(std::string_view word, const std::vector<std::string_view> &candidates,
                         std::string_view prefix) {
  const std::string_view best = nearest(word, candidates);
  if (best.empty()) return std::string();
  return "; did you mean '" + std::string(prefix) + std::string(best) + "'?";
}

}  // namespace cli
