// Find and replace: the planner's out-of-line paths: an occurrence across
// nodes, and the one short find written through a window on its node.
#include "edit/replace_plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <string_view>

#include "fennwick_docx.h"

namespace fdx::replace_detail {

int plan_spanning(const ParagraphMap &m, PartWriter *w, size_t k1, size_t k2, size_t from, size_t to, uint32_t rep) {
  const TextNode *nodes = m.nodes.data();
  if (w->edit(k1, from, raw_length(nodes[k1]), rep) != 0) return -1;
  for (size_t k = k1 + 1; k < k2; ++k) {
    if (raw_length(nodes[k]) == 0 && m.text_len(k) == 0) continue;
    if (w->edit(k, 0, raw_length(nodes[k]), kNoText) != 0) return -1;
  }
  return w->edit(k2, 0, to, kNoText);
}

namespace {

// Where a stretch of match_segment_short stands: the next place to look
// at, the place no occurrence may start before (the end of the last one),
// the output's end, the node's raw bytes written, and the count.
struct Stretch {
  size_t at;
  size_t u;
  char *o;
  size_t pos;
  int32_t taken;
};

// The dense stretch of match_segment_short, where nearly all the time of
// a find that stands every few bytes goes: every occurrence starting in
// [at, stop) lies inside the node of an open window, the text is ASCII,
// no rule applies but the one against overlaps, and the replacement is at
// most kCopyBlock bytes. With only locals in the loop, an occurrence costs
// the bit that finds it, two 16-byte moves (the text since the last one,
// and the replacement held in a register) and a few sums. Stops early, at
// the start of a block it leaves to the caller, where the output may need
// more room or the count may fill; and at once where the node's bytes
// cannot be read 16 at a time up to the stretch's end (near the part's
// end).
[[gnu::always_inline]] inline Stretch write_stretch(Stretch st, size_t stop, const unsigned char *s, size_t total,
                                                    const Finder &f, const FirstByte &first_byte,
                                                    const PartWriter::Window &win, size_t win_base,
                                                    std::string_view r) {
  const size_t len = f.len;
  const unsigned char *pat = f.pat.get();
  const size_t rep_len = r.size();
  if (rep_len > kCopyBlock || win.readable < stop - win_base + kCopyBlock) return st;
  unsigned char rep[kCopyBlock];
  std::memcpy(rep, r.data(), kCopyBlock);
  // In the node's raw bytes, which are its text (it holds no reference):
  // the place of segment offset j is raw + (j - win_base), and the last
  // occurrence ended at src (st.u and st.pos say the same).
  const char *const raw = win.raw;
  char *const room_end = win.room_end;
  const char *src = raw + st.pos;
  char *o = st.o;
  int32_t taken = st.taken;
  size_t stopped = stop;
  for (size_t at = st.at; at < stop; at += FirstByte::kBlock) {
    unsigned hits = first_byte.at(s, at, stop, total);
    if (!hits) continue;
    const char *block = raw + (at - win_base);
    // Room and count for the most the block can take: its occurrences
    // copy the node's bytes up to the block's end at most, and a
    // replacement each, every move kCopyBlock bytes at most past its end.
    const size_t most = static_cast<size_t>(block + FirstByte::kBlock - src) + FirstByte::kBlock * rep_len +
                        kCopyBlock;
    if (INT32_MAX - taken < static_cast<int32_t>(FirstByte::kBlock) || static_cast<size_t>(room_end - o) < most) {
      stopped = at;
      break;
    }
    for (; hits; hits &= hits - 1) {
      const char *place = block + __builtin_ctz(hits);
      if (place < src) continue;  // inside the last occurrence
      if (!f.rest_matches(pat, len, reinterpret_cast<const unsigned char *>(place))) continue;
      const size_t gap = static_cast<size_t>(place - src);
      if (gap <= kCopyBlock) std::memcpy(o, src, kCopyBlock);
      else std::memcpy(o, src, gap);
      o += gap;
      std::memcpy(o, rep, kCopyBlock);
      o += rep_len;
      src = place + len;
      ++taken;
    }
  }
  const size_t pos = static_cast<size_t>(src - raw);
  return {stopped, win_base + pos, o, pos, taken};
}

// write_stretch where the replacement is as long as the find: the output
// is then the node's bytes with the replacement over each occurrence, at
// the same offsets, so the rest of the stretch goes out in one copy first
// and each occurrence costs one 16-byte store (the replacement and the
// node's bytes after it: a later occurrence, met later, is stored over
// them in turn). Nothing is written and st comes back as it was where room
// or the count could run short, or the node's bytes cannot be read 16 at
// a time up to the stretch's end; write_stretch then takes it.
[[gnu::always_inline]] inline Stretch overwrite_stretch(Stretch st, size_t stop, const unsigned char *s,
                                                        size_t total, const Finder &f, const FirstByte &first_byte,
                                                        const PartWriter::Window &win, size_t win_base,
                                                        std::string_view r) {
  const size_t len = f.len;
  const unsigned char *pat = f.pat.get();
  const char *const raw = win.raw;
  // The stretch's bytes: up to the end of an occurrence at its last place.
  const size_t span = stop - 1 + len - win_base - st.pos;
  if (r.size() != len || win.readable < stop - win_base + kCopyBlock ||
      static_cast<size_t>(INT32_MAX - st.taken) < stop - st.at ||
      static_cast<size_t>(win.room_end - st.o) < span + kCopyBlock)
    return st;
  const char *const src0 = raw + st.pos;
  char *const o0 = st.o;
  std::memcpy(o0, src0, span);
#if defined(__SSE2__)
  // The replacement's bytes, and a mask of the lanes past it.
  const __m128i rep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r.data()));
  alignas(16) unsigned char past[kCopyBlock];
  const size_t kept = len < kCopyBlock ? len : kCopyBlock;
  std::memset(past, 0, kept);
  std::memset(past + kept, 0xFF, kCopyBlock - kept);
  const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i *>(past));
#endif
  const char *src = src0;
  int32_t taken = st.taken;
  for (size_t at = st.at; at < stop; at += FirstByte::kBlock) {
    const char *block = raw + (at - win_base);
    unsigned hits = first_byte.at(s, at, stop, total);
    if (len == 1 && hits) {
      // One byte for one: every place of the byte is an occurrence, and
      // none can overlap another.
      char *out = o0 + (block - src0);
      const char byte = r[0];
      src = block + (31 - __builtin_clz(hits)) + 1;
      for (; hits; hits &= hits - 1) {
        out[__builtin_ctz(hits)] = byte;
        ++taken;
      }
      continue;
    }
    for (; hits; hits &= hits - 1) {
      const char *place = block + __builtin_ctz(hits);
      if (place < src) continue;  // inside the last occurrence
      if (!f.rest_matches(pat, len, reinterpret_cast<const unsigned char *>(place))) continue;
      char *dst = o0 + (place - src0);
#if defined(__SSE2__)
      const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(place));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_or_si128(_mm_and_si128(after, keep), rep));
#else
      std::memcpy(dst, r.data(), len);
#endif
      src = place + len;
      ++taken;
    }
  }
  const size_t pos = static_cast<size_t>(src - raw);
  return {stop, win_base + pos, o0 + (src - src0), pos, taken};
}

}  // namespace

int match_segment_short(const ParagraphMap &m, size_t first, size_t last, const Finder &f, bool whole_word,
                        Tally *tally, PartWriter *w) {
  PlaceRules rules = rules_of(m, first, last, whole_word);
  const unsigned char *s = rules.s;
  const size_t total = rules.total;
  const size_t len = f.len;
  if (total < len) return 0;
  const unsigned char *pat = f.pat.get();
  const uint32_t rep = tally->rep_of[0];
  const std::string_view r = w->replacement(rep);
  const FirstByte first_byte(f);
  const bool plain_rules = rules.ascii && !rules.units && !whole_word;
  const size_t limit = total - len + 1;  // places where the find fits
  int32_t taken = tally->total;
  const int32_t before = taken;
  NodeCursor cursor{&m, first};
  PartWriter::Window win;
  bool open = false;
  size_t win_base = 0, win_end = 0;  // the window's node, in segment offsets
  int rc = 0;
  for (size_t at = 0; at < limit && rc == 0;) {
    size_t next = at + FirstByte::kBlock;
    for (unsigned hits = first_byte.at(s, at, limit, total); hits; hits &= hits - 1) {
      const size_t j = at + static_cast<size_t>(__builtin_ctz(hits));
      if (!f.rest_matches(pat, len, s + j)) continue;
      // In ASCII text without the other rules, the only one left is that
      // occurrences do not overlap.
      if (plain_rules ? j < rules.u : rules.check(j, j + len) != kTaken) continue;
      if (taken == INT32_MAX) {
        docx_set_error("too many replacements");
        rc = -1;
        break;
      }
      if (!open || j + len > win_end) {
        if (open) w->close_window(win);
        open = false;
        cursor.seek(j);
        if (cursor.plain && j + len <= cursor.end) {
          int o = 0;
          win = w->open_window(cursor.k, &o);
          if (o < 0) {
            rc = -1;
            break;
          }
          open = o == 1;
          win_base = cursor.base;
          win_end = cursor.end;
        }
      }
      if (open ? w->edit_in(win, j - win_base, j + len - win_base, r) != 0
               : plan_occurrence(&cursor, w, j, j + len, rep) != 0) {
        open = false;
        rc = -1;
        break;
      }
      ++taken;
      rules.taken(j + len);
      // The rest of the node, densely where the rules allow; the scan
      // resumes where that stopped.
      const size_t stop = open ? std::min(limit, win_end - len + 1) : 0;
      if (plain_rules && j + len < stop) {
        Stretch st = overwrite_stretch({j + len, rules.u, win.w, win.pos, taken}, stop, s, total, f, first_byte,
                                       win, win_base, r);
        if (st.at == j + len) st = write_stretch(st, stop, s, total, f, first_byte, win, win_base, r);
        win.w = st.o;
        win.pos = st.pos;
        rules.u = st.u;
        taken = st.taken;
        next = st.at;
        break;
      }
    }
    at = next;
  }
  if (open) w->close_window(win);
  tally->total = taken;
  if (tally->per_find) tally->per_find[0] += taken - before;
  return rc;
}

}  // namespace fdx::replace_detail
