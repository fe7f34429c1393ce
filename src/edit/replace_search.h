// Find and replace: the search for the finds in a paragraph's text, the
// screens that pass over paragraphs which cannot hold one, and stepping
// over UTF-8 characters.
#ifndef FENNWICK_REPLACE_SEARCH_H
#define FENNWICK_REPLACE_SEARCH_H

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/owners.h"
#include "edit/find_many.h"
#include "edit/replace_map.h"
#include "fennwick_docx.h"
#include "markup/markup.h"

namespace fdx::replace_detail {

// Word bytes for whole-word matching: ASCII letters and digits, and every
// byte of a multi-byte UTF-8 character.
constexpr bool is_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// Length of the UTF-8 sequence that lead byte c begins; 1 for ASCII,
// continuation bytes and bytes that begin no sequence.
constexpr size_t utf8_step(unsigned char c) {
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

// The find string prepared once per call: folded when case is ignored, with
// its prefix table, so that every occurrence in a text is found in one
// pass over the text whatever the find string looks like.
struct Finder {
  static constexpr size_t kNearBytes = 16;
  MallocPtr<unsigned char> pat;
  MallocPtr<size_t> border;  // border[q]: longest proper border of pat[0..q]
  size_t len = 0;
  bool match_case = true;
  bool whole_word = false;
  bool skip_to_first = false;  // the first byte matches only itself

  int init(const char *find, bool case_sensitive, bool whole) {
    len = std::strlen(find);
    match_case = case_sensitive;
    whole_word = whole;
    if (len == 0) return 0;
    pat.reset(static_cast<unsigned char *>(std::malloc(len)));
    border.reset(static_cast<size_t *>(std::malloc(len * sizeof(size_t))));
    if (!pat || !border) {
      docx_set_error("out of memory");
      return -1;
    }
    for (size_t i = 0; i < len; ++i) pat.get()[i] = fold(static_cast<unsigned char>(find[i]));
    skip_to_first = match_case || fold_ascii(pat.get()[0]) == fold_upper(pat.get()[0]);
    const unsigned char *s = pat.get();
    size_t *b = border.get();
    b[0] = 0;
    for (size_t i = 1, q = 0; i < len; ++i) {
      while (q > 0 && s[i] != s[q]) q = b[q - 1];
      if (s[i] == s[q]) ++q;
      b[i] = q;
    }
    return 0;
  }

  unsigned char fold(unsigned char c) const { return match_case ? c : fold_ascii(c); }

  // Whether a[0, n) and b[0, n) hold the same bytes: eight at a time, the
  // last eight (or four) overlapping those before, cheaper for a find's
  // few bytes than a call or a byte loop.
  static bool same_bytes(const unsigned char *a, const unsigned char *b, size_t n) {
    auto differ = [](const unsigned char *x, const unsigned char *y, auto word) {
      decltype(word) u, v;
      std::memcpy(&u, x, sizeof u);
      std::memcpy(&v, y, sizeof v);
      return u != v;
    };
    if (n >= 8) {
      for (size_t i = 0; i + 8 < n; i += 8)
        if (differ(a + i, b + i, uint64_t{})) return false;
      return !differ(a + n - 8, b + n - 8, uint64_t{});
    }
    if (n >= 4) return !differ(a, b, uint32_t{}) && !differ(a + n - 4, b + n - 4, uint32_t{});
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // Whether the find (its folded bytes `want`, `n` of them) stands at s,
  // whose first byte is known to match already. The callers pass pat and
  // len from locals: read through this object, they would be loaded again
  // after every byte the caller stores.
  bool rest_matches(const unsigned char *want, size_t n, const unsigned char *s) const {
    if (match_case) return same_bytes(want + 1, s + 1, n - 1);
    size_t t = 1;
    while (t < n && fold(s[t]) == want[t]) ++t;
    return t == n;
  }

  // The first i' >= i with s[i'] == pat[0], or n. Where finds stand close
  // together the next one is a few bytes on, nearer than a memchr call
  // costs: the next kNearBytes are looked at first, at once where the
  // processor can.
  size_t next_first(const unsigned char *s, size_t i, size_t n) const {
    const unsigned char c = pat.get()[0];
#if defined(__SSE2__)
    if (n - i >= kNearBytes) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(c)))));
      if (hits) return i + static_cast<size_t>(__builtin_ctz(hits));
      i += kNearBytes;
    }
#else
    for (const size_t near = n - i > kNearBytes ? i + kNearBytes : n; i < near; ++i)
      if (s[i] == c) return i;
#endif
    const void *next = i < n ? std::memchr(s + i, c, n - i) : nullptr;
    return next ? static_cast<size_t>(static_cast<const unsigned char *>(next) - s) : n;
  }

  // Calls on_match(start, len, 0) for every occurrence in s[0, n),
  // overlapping ones included, in increasing start. A result other than
  // kGoOn, kTaken or kNextStart ends the pass and is returned; 0 when the pass went
  // through. (Overlapping occurrences are left for the receiver to pass
  // over.)
  template <class OnMatch>
  int each_candidate(const unsigned char *s, size_t n, OnMatch &&on_match) const {
    if (n < len) return 0;
    const unsigned char *p = pat.get();
    const size_t *b = border.get();
    for (size_t i = 0, q = 0; i < n; ++i) {
      if (q == 0 && skip_to_first && s[i] != p[0]) {  // no match under way: jump to its first byte
        i = next_first(s, i + 1, n);
        if (i == n) break;
      }
      const unsigned char c = fold(s[i]);
      while (q > 0 && p[q] != c) q = b[q - 1];
      if (p[q] == c) ++q;
      if (q < len) continue;
      q = b[len - 1];
      const int r = on_match(i + 1 - len, len, size_t{0});
      if (r != kGoOn && r != kTaken && r != kNextStart) return r;
    }
    return 0;
  }

};

// Whether some find stands anywhere in s[0, n), boundaries aside.
inline constexpr int kFound = 3;
inline bool occurs_in(const Finder &f, const unsigned char *s, size_t n) {
  return f.each_candidate(s, n, [](size_t, size_t, size_t) { return kFound; }) == kFound;
}
inline bool occurs_in(const fdx::FindMany &f, const unsigned char *s, size_t n) { return f.occurs(s, n); }

// How often each (folded) byte stands in a sample of the document.
struct ByteCounts {
  size_t n[256] = {};
};
ByteCounts count_sample(const char *xml, size_t len, bool match_case);

// The byte of the (folded) find string pat[0, len) that is rarest in the
// sample, leaving out the bytes a named reference gives; -1 when the find
// string has no other.
int rarest_key(const unsigned char *pat, size_t len, const ByteCounts &counts);

inline constexpr std::string_view kNumericReference = "&#";

// Passes over most paragraphs without reading them. A paragraph's text can
// hold the find string only when its stored bytes hold the key, a byte of
// the find string, as stored or through a reference.
//
// A decoded byte is a stored byte standing for itself or comes from a
// reference: a named one gives one of & < > " ', a numeric one ("&#")
// any character. So a key other than those five stands in the paragraph's
// stored bytes (in either case when case is ignored), or "&#" does. The
// key is the find string's byte that is rarest in the document, so that
// most paragraphs hold neither and need no reading. The paragraph has just
// been searched for its end, so looking through it again is cheap.
class KeyScreen {
 public:
  KeyScreen(const Finder &f, const char *xml, size_t len)
      : key_(rarest_key(f.pat.get(), f.len, count_sample(xml, len, f.match_case))) {
    const unsigned char key = static_cast<unsigned char>(key_ < 0 ? 0 : key_);
    as_is_ = static_cast<char>(key);
    other_case_ = static_cast<char>(fold_upper(key));
    two_cases_ = !f.match_case && other_case_ != as_is_;
  }

  // Whether the paragraph [p, close) may hold the find string.
  bool may_hold(const char *p, const char *close) const {
    if (key_ < 0) return true;
    return find_byte(p, close, as_is_) || (two_cases_ && find_byte(p, close, other_case_)) ||
           find_hopping(p, close, kNumericReference);
  }

 private:
  int key_;
  char as_is_ = 0;
  char other_case_ = 0;  // its capital, when it is a letter
  bool two_cases_ = false;
};

// The screen of many finds: a paragraph may hold one of them only when its
// stored bytes hold one of their keys, each find's rarest byte, or "&#".
// Keys are looked for in one pass over the paragraph.
class KeySetScreen {
 public:
  KeySetScreen(const char *const *finds, size_t count, bool match_case, const char *xml, size_t len) {
    const ByteCounts counts = count_sample(xml, len, match_case);
    std::string folded;
    for (size_t f = 0; f < count && !always_; ++f) {
      folded.assign(finds[f]);
      if (folded.empty()) continue;
      if (!match_case)
        for (char &c : folded) c = static_cast<char>(fold_ascii(static_cast<unsigned char>(c)));
      const int key = rarest_key(reinterpret_cast<const unsigned char *>(folded.data()), folded.size(), counts);
      if (key < 0) {
        always_ = true;
        break;
      }
      add_key(static_cast<unsigned char>(key));
      if (!match_case) add_key(fold_upper(static_cast<unsigned char>(key)));
    }
  }

  bool may_hold(const char *p, const char *close) const {
    if (always_) return true;
    return holds_key(p, close) || find_hopping(p, close, kNumericReference);
  }

 private:
  void add_key(unsigned char c) {
    if (!is_key_[c] && few_ < kFew) few_keys_[few_] = static_cast<char>(c);
    if (!is_key_[c]) ++few_;
    is_key_[c] = true;
  }

  // A few keys are searched for one after the other, as fast as memchr
  // goes; more are looked up byte by byte, eight at a time.
  bool holds_key(const char *p, const char *close) const {
    if (few_ <= kFew) {
      for (size_t k = 0; k < few_; ++k)
        if (find_byte(p, close, few_keys_[k])) return true;
      return false;
    }
    const unsigned char *q = reinterpret_cast<const unsigned char *>(p);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(close);
    for (; end - q >= 8; q += 8)
      if (is_key_[q[0]] | is_key_[q[1]] | is_key_[q[2]] | is_key_[q[3]] | is_key_[q[4]] | is_key_[q[5]] |
          is_key_[q[6]] | is_key_[q[7]])
        return true;
    for (; q < end; ++q)
      if (is_key_[*q]) return true;
    return false;
  }

  static constexpr size_t kFew = 3;
  bool always_ = false;  // a find of none but the bytes references give
  bool is_key_[256] = {};
  char few_keys_[kFew] = {};
  size_t few_ = 0;  // distinct keys
};

// Where a scan that steps over whole UTF-8 characters of s, standing at u,
// first stands at or past `to`. ASCII bytes are single steps, so eight of
// them in a row are passed at once.
inline size_t step_characters(const unsigned char *s, size_t u, size_t to) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  while (u < to) {
    uint64_t eight;
    for (; to - u >= sizeof eight; u += sizeof eight) {
      std::memcpy(&eight, s + u, sizeof eight);
      if (eight & kHighBits) break;
    }
    if (u >= to) break;
    u += utf8_step(s[u]);
  }
  return u;
}

// step_characters, answered at once where the bytes from u (or from three
// before `to`) up to `to` are all ASCII: no step from there passes over
// `to`, and none from before them reaches past it (a step is at most four
// bytes), so the scan stands at `to`.
inline size_t steps_to(const unsigned char *s, size_t u, size_t to) {
  if (u > to) return u;
  const size_t from = to - u > 3 ? to - 3 : u;
  unsigned char high = 0;
  for (size_t i = from; i < to; ++i) high |= s[i];
  return high < 0x80 ? to : step_characters(s, u, to);
}

// Whether s[0, n) is all ASCII: then every byte is a step of its own.
inline bool all_ascii(const unsigned char *s, size_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  uint64_t high = 0;
  size_t i = 0;
  for (uint64_t eight; n - i >= sizeof eight; i += sizeof eight) {
    std::memcpy(&eight, s + i, sizeof eight);
    high |= eight;
  }
  for (; i < n; ++i) high |= s[i];
  return (high & kHighBits) == 0;
}

// The places in s[at, at + 16) below `limit` (at < limit <= n, s[0, n)
// readable) whose byte is the find's first, as stored or (without
// match_case) in the other case: bit i for s[at + i].
class FirstByte {
 public:
  explicit FirstByte(const Finder &f)
      : as_is_(f.pat.get()[0]), other_(f.match_case ? as_is_ : fold_upper(as_is_)) {}

  unsigned at(const unsigned char *s, size_t at, size_t limit, size_t n) const {
    unsigned char tail[kBlock] = {};
    const unsigned char *block = s + at;
    if (n - at < kBlock) block = static_cast<const unsigned char *>(std::memcpy(tail, s + at, n - at));
    unsigned hits = 0;
#if defined(__SSE2__)
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(as_is_))),
        _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(other_))))));
#else
    for (size_t i = 0; i < kBlock; ++i) hits |= unsigned{block[i] == as_is_ || block[i] == other_} << i;
#endif
    return limit - at >= kBlock ? hits : hits & ((1u << (limit - at)) - 1);
  }
  static constexpr size_t kBlock = 16;

 private:
  unsigned char as_is_;
  unsigned char other_;
};

}  // namespace fdx::replace_detail

#endif
