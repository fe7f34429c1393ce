// Find and replace: the byte-count sample of a part that picks the keys of
// the paragraph screens.
#include "edit/replace_search.h"

#include <cstddef>
#include <cstdint>

#include "edit/find_many.h"

namespace fdx::replace_detail {
namespace {

// Bytes that a named reference decodes to.
constexpr bool named_reference_gives(unsigned char c) {
  return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

// The sample of the document that picks the key below: slices spread
// evenly over it, or the whole of a short one.
constexpr size_t kSampleSlices = 16;
constexpr size_t kSliceBytes = 4096;

}  // namespace

ByteCounts count_sample(const char *xml, size_t len, bool match_case) {
  // Counted in four tables, one per byte of each group of four, and folded
  // only when they are summed: a run of one byte (indentation, say) would
  // otherwise make each count wait on the one before. A sample is at most
  // kSampleSlices * kSliceBytes bytes, so 32 bits hold any count.
  static_assert(kSampleSlices * kSliceBytes <= UINT32_MAX);
  uint32_t part[4][256] = {};
  auto count = [&](size_t from, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(xml) + from;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      ++part[0][p[i]];
      ++part[1][p[i + 1]];
      ++part[2][p[i + 2]];
      ++part[3][p[i + 3]];
    }
    for (; i < n; ++i) ++part[0][p[i]];
  };
  if (len <= kSampleSlices * kSliceBytes) {
    count(0, len);
  } else {
    for (size_t k = 0; k < kSampleSlices; ++k) count(k * ((len - kSliceBytes) / (kSampleSlices - 1)), kSliceBytes);
  }
  ByteCounts counts;
  for (int c = 0; c < 256; ++c) {
    const unsigned char b = static_cast<unsigned char>(c);
    counts.n[match_case ? b : fold_ascii(b)] += size_t{part[0][c]} + part[1][c] + part[2][c] + part[3][c];
  }
  return counts;
}

int rarest_key(const unsigned char *pat, size_t len, const ByteCounts &counts) {
  int key = -1;
  for (size_t i = 0; i < len; ++i) {
    const unsigned char c = pat[i];
    if (named_reference_gives(c)) continue;
    if (key < 0 || counts.n[c] < counts.n[static_cast<unsigned char>(key)]) key = c;
  }
  return key;
}

}  // namespace fdx::replace_detail
