// The one forward pass over an element's tags that both the tag lists and
// the one-pass paragraph renderer are built on: it finds each tag's '<' and
// '>' 64 bytes at a time, names the tags the renderer asks about, and
// reports where a tag breaks the rule the lists rely on (tag_index.h).
#ifndef FENNWICK_TAG_SCAN_H
#define FENNWICK_TAG_SCAN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "markup/markup.h"
#include "markup/tag_index.h"

namespace fdx {
namespace scan {

// The bytes that end an element name in either kind of tag: white space,
// '/' and '>'.
constexpr bool ends_name(char c) noexcept { return c == '>' || c == '/' || is_space6(static_cast<unsigned char>(c)); }

// The listed name spelled by the `n` bytes at s, prefix included, or other.
inline TagName listed_name(const char *s, size_t n) noexcept {
  for (size_t k = 1; k < std::size(kSpelling); ++k) {
    const std::string_view name = kSpelling[k];
    if (name.size() == n && has_prefix(s, name)) return static_cast<TagName>(k);
  }
  return TagName::other;
}

static_assert([] {
  for (std::string_view name : kSpelling)
    if (!name.empty() && name[0] != 'w' && name[0] != 'm') return false;
  return true;
}(), "may_be_listed tells listed names by their first byte");

// The first three bytes of the name of the tag whose '<' is at lt and
// whose '>' is at gt, as the low bytes of a word (word_of), with the byte
// after them on top; 0 when the name is shorter than three bytes. Every
// byte read lies at or before gt. For the visitors' may_name.
inline uint32_t name_start(const char *lt, const char *gt) noexcept {
  const char *name = lt + 1 + (lt[1] == '/');
  if (gt - name < 3) return 0;
  uint32_t w;
  std::memcpy(&w, name, sizeof w);
  return w;
}
constexpr uint32_t name_start_of(std::string_view three) noexcept {
  return static_cast<uint32_t>(static_cast<unsigned char>(three[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(three[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(three[2])) << 16;
}
constexpr uint32_t kFirstThree = 0xFFFFFFu;

constexpr size_t kLongestListed = [] {
  size_t longest = 0;
  for (std::string_view name : kSpelling) longest = name.size() > longest ? name.size() : longest;
  return longest;
}();

// Whether a search for a listed name may take the '<' at lt, which a later
// '<' (or the limit) cuts short before any '>': its name, after '<' or
// "</", is listed, or may be (the limit comes first). Such a '<' opens no
// tag the scan can name, and where a search may take it the lists part
// ways with the searches. Any other is passed over by every search as by
// the scan: the '<' that opens a comment, a CDATA section or a processing
// instruction, and each '<' in their text that begins no listed name.
inline bool may_be_listed(const char *lt, const char *limit) noexcept {
  const char *s = lt + 1;
  if (s < limit && *s == '/') ++s;
  // Every listed name begins with "w:" or "mc:": the '<' of a comment, a
  // CDATA section or a processing instruction, and most in their text, are
  // told by their first byte.
  if (s < limit && *s != 'w' && *s != 'm') return false;
  size_t n = 0;
  while (n <= kLongestListed && s + n < limit && !ends_name(s[n]) && s[n] != '<') ++n;
  if (n > kLongestListed) return false;
  return s + n >= limit || listed_name(s, n) != TagName::other;
}

// Names the tag [lt, gt] into *tag and returns whether it is listed. The
// rules are those of the searches: a start tag counts when its name is
// followed by '>', '/', space, tab, LF or CR (tag_is), an end tag when it
// is followed by '>' or any of the six white space bytes (end_tag_is). A
// listed start tag whose name ends in \v or \f, and a listed end tag whose
// name a '/' follows, set *irregular: the searches part ways with the list
// there.
inline bool classify_scalar(const char *lt, const char *gt, Tag *tag, bool *irregular) noexcept {
  const char *s = lt + 1;
  const bool is_end = *s == '/';
  s += is_end;
  // Every read below stops at gt at the latest, since '>' ends a name.
  size_t n = 0;
  while (n <= kLongestListed && !ends_name(s[n])) ++n;
  if (n > kLongestListed) return false;
  const TagName name = listed_name(s, n);
  if (name == TagName::other) return false;
  const char after = s[n];
  if (is_end) {
    *irregular = *irregular || after == '/';
    *tag = {lt, static_cast<uint32_t>(gt - lt), name, TagKind::end};
  } else {
    *irregular = *irregular || after == '\v' || after == '\f';
    *tag = {lt, static_cast<uint32_t>(gt - lt), name, gt[-1] == '/' ? TagKind::empty : TagKind::start};
  }
  return true;
}

// Most tags of a paragraph are written whole in eight bytes ("<w:r>",
// "</w:t>", "<w:b/>"), or begin with their name and a space within eight
// ("<w:t xml:space=...>"). Such a tag is named by one compare of those
// bytes, read as one word, with the only short form they could spell,
// without looking for the name's end. A short form's name ends in '>',
// '/' or ' ', so no rule of the searches tells the tag from its listed
// name, and it is regular.
struct ShortForm {
  uint64_t word = 0;  // no tag's word, which starts with '<': a free slot
  TagName name = TagName::other;
  TagKind kind = TagKind::start;  // a start tag's form with a space: start or empty
};
constexpr unsigned kShortBits = 7;
constexpr uint64_t kShortFactor = 0xd0f1749cc6762a37ull;  // found by search: the short forms' words fall apart
constexpr unsigned short_slot(uint64_t word) noexcept {
  return static_cast<unsigned>((word * kShortFactor) >> (64 - kShortBits));
}
struct ShortForms {
  std::array<ShortForm, 1u << kShortBits> slot{};
  bool distinct = true;
  constexpr void put(std::string_view open, TagName name, std::string_view close, TagKind kind) {
    const std::string_view spelled = spelling(name);
    if (open.size() + spelled.size() + close.size() > 8) return;
    uint64_t word = 0;
    unsigned at = 0;
    for (std::string_view piece : {open, spelled, close})
      for (char c : piece) word |= static_cast<uint64_t>(static_cast<unsigned char>(c)) << (8 * at++);
    ShortForm &s = slot[short_slot(word)];
    if (s.word != 0) distinct = false;
    s = {word, name, kind};
  }
};
constexpr ShortForms kShortTable = [] {
  ShortForms t;
  for (size_t k = 1; k < std::size(kSpelling); ++k) {
    const TagName name = static_cast<TagName>(k);
    t.put("<", name, ">", TagKind::start);
    t.put("</", name, ">", TagKind::end);
    t.put("<", name, "/>", TagKind::empty);
    t.put("<", name, " ", TagKind::start);
  }
  return t;
}();
static_assert(kShortTable.distinct, "the short-form factor must keep the short forms apart");

// The start tags of the longer listed names (w:pStyle, mc:Fallback) are
// mostly written with a space after the name too, within sixteen bytes:
// such a form is told by the word of its first eight bytes and the rest of
// its bytes in the next word, and is regular as the short forms are.
struct LongForm {
  uint64_t head = 0;  // the form's first eight bytes
  uint64_t rest = 0;  // the form's further bytes, as the low bytes of a word
  uint64_t rest_mask = 0;
  TagName name = TagName::other;
};
constexpr size_t kLongForms = [] {
  size_t n = 0;
  for (std::string_view name : kSpelling) n += name.size() + 2 > 8 && name.size() + 2 <= 16;
  return n;
}();
constexpr std::array<LongForm, kLongForms> kLongTable = [] {
  std::array<LongForm, kLongForms> t{};
  size_t n = 0;
  for (size_t k = 1; k < std::size(kSpelling); ++k) {
    const std::string_view spelled = kSpelling[k];
    if (spelled.size() + 2 <= 8 || spelled.size() + 2 > 16) continue;
    LongForm &f = t[n++];
    for (size_t at = 0; at < spelled.size() + 2; ++at) {
      const char c = at == 0 ? '<' : at <= spelled.size() ? spelled[at - 1] : ' ';
      const uint64_t byte = static_cast<uint64_t>(static_cast<unsigned char>(c));
      if (at < 8) {
        f.head |= byte << (8 * at);
      } else {
        f.rest |= byte << (8 * (at - 8));
        f.rest_mask |= 0xFFull << (8 * (at - 8));
      }
    }
    f.name = static_cast<TagName>(k);
  }
  return t;
}();

// The low n + 1 bytes of word (n at most 7).
constexpr uint64_t bytes_through(uint64_t word, size_t n) noexcept { return word & (~0ull >> (8 * (7 - n))); }

// Names the tag [lt, gt] when it is written in a listed short form: true,
// and *tag named. False for any other, or where the bytes compared may not
// be read: the tag is left to classify_rest.
__attribute__((always_inline)) inline bool classify_short(const char *lt, const char *gt, const char *limit,
                                                        Tag *tag) noexcept {
  if (limit - lt < 8) return false;
  uint64_t word;
  std::memcpy(&word, lt, sizeof word);
  const size_t distance = static_cast<size_t>(gt - lt);
  if (distance <= 7) {
    const uint64_t whole = bytes_through(word, distance);
    const ShortForm &form = kShortTable.slot[short_slot(whole)];
    if (form.word == whole) {
      *tag = {lt, static_cast<uint32_t>(distance), form.name, form.kind};
      return true;
    }
  }
  // A start tag's name ended by a space: the first space's flag is the
  // lowest (a borrow runs only upwards, so flags above it may be false).
  const uint64_t x = word ^ 0x2020202020202020ull;
  const uint64_t spaces = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
  if (!spaces) {
    if (limit - lt < 16) return false;
    uint64_t rest;
    std::memcpy(&rest, lt + 8, sizeof rest);
    for (const LongForm &form : kLongTable) {
      if (word == form.head && ((rest ^ form.rest) & form.rest_mask) == 0) {
        *tag = {lt, static_cast<uint32_t>(distance), form.name, gt[-1] == '/' ? TagKind::empty : TagKind::start};
        return true;
      }
    }
    return false;
  }
  const size_t space_at = static_cast<size_t>(__builtin_ctzll(spaces)) >> 3;
  if (space_at >= distance) return false;
  const uint64_t named = bytes_through(word, space_at);
  const ShortForm &form = kShortTable.slot[short_slot(named)];
  if (form.word != named) return false;
  *tag = {lt, static_cast<uint32_t>(distance), form.name, gt[-1] == '/' ? TagKind::empty : TagKind::start};
  return true;
}

#if defined(__SSE2__)
// The same naming without a branch on the bytes, for a tag with at least
// 16 readable bytes after its '<' and '/': the name's end is found among
// them by one vector compare, and the name itself compared as one 64-bit
// word with the listed name its first bytes pick. Tags alternate between kinds
// and names with no pattern a branch predictor could learn.
// A name of up to 8 bytes as the little-endian word of its bytes.
constexpr uint64_t word_of(std::string_view s) noexcept {
  uint64_t w = 0;
  for (size_t k = 0; k < s.size() && k < 8; ++k) w |= static_cast<uint64_t>(static_cast<unsigned char>(s[k])) << (8 * k);
  return w;
}

// The slot of a tag is chosen by the two bytes after "w:" alone (the
// name's first byte and the one after it, which for a one-byte name is the
// byte that ends it), so that finding it need not wait for the name's end
// to be found: the two run side by side, and meet in one compare.
constexpr uint32_t kKeyFactor = 0x442a9c51u;  // found by search: the listed names' keys fall apart
constexpr unsigned kSlotBits = 6;
constexpr unsigned slot_of(uint64_t word) noexcept {
  const uint32_t key = static_cast<uint32_t>(word >> 16) & 0xFFFFu;
  return (key * kKeyFactor) >> (32 - kSlotBits);
}

// A name's word and its length: the length tells "w:t" from "w:t" followed
// by NUL bytes, which give the same word.
struct Slot {
  uint64_t word = 0;
  uint64_t mask = 0;  // the bytes of word that the name fills
  // An unused slot's length is none that a name can have.
  uint32_t length = UINT32_MAX;
  TagName name = TagName::other;
};
// Each listed name in every slot its first bytes can choose: a one-byte
// name in one for each byte that may end it. `distinct` is false when two
// names would share a slot.
constexpr std::string_view kNameEnds = "> /\t\n\v\f\r";
struct Slots {
  std::array<Slot, 1u << kSlotBits> slot{};
  bool distinct = true;
  constexpr void put(uint64_t word, TagName name) {
    Slot &s = slot[slot_of(word)];
    if (s.name != TagName::other && s.name != name) distinct = false;
    const size_t n = spelling(name).size();
    s = {word_of(spelling(name)), n < 8 ? (1ull << (8 * n)) - 1 : ~0ull, static_cast<uint32_t>(n), name};
  }
};
constexpr Slots kSlotTable = [] {
  Slots t;
  for (size_t k = 1; k < std::size(kSpelling); ++k) {
    const TagName name = static_cast<TagName>(k);
    const uint64_t word = word_of(spelling(name));
    if (spelling(name).size() > 3) {
      t.put(word, name);
      continue;
    }
    for (char end : kNameEnds) t.put(word | static_cast<uint64_t>(static_cast<unsigned char>(end)) << 24, name);
  }
  return t;
}();
static_assert(kSlotTable.distinct, "the key factor must keep the listed names apart");
inline constexpr const std::array<Slot, 1u << kSlotBits> &kSlots = kSlotTable.slot;

// A tag's kind from its second byte and the byte before its '>', with no
// branch: kinds follow one another in no order a predictor could learn.
inline TagKind kind_of(bool is_end, const char *gt) noexcept {
  static_assert(static_cast<int>(TagKind::start) == 0 && static_cast<int>(TagKind::end) == 1 &&
                    static_cast<int>(TagKind::empty) == 2,
                "kind_of computes the kinds' values");
  const bool empty = !is_end & (gt[-1] == '/');
  return static_cast<TagKind>(static_cast<int>(is_end) | static_cast<int>(empty) << 1);
}

__attribute__((always_inline)) inline bool classify_vector(const char *lt, const char *gt, Tag *tag, bool *irregular) noexcept {
  // Every load below is at a fixed distance from lt: none waits on whether
  // the tag is an end tag.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lt + 1));
  uint64_t after_lt, after_slash;
  std::memcpy(&after_lt, lt + 1, sizeof after_lt);
  std::memcpy(&after_slash, lt + 2, sizeof after_slash);
  const bool is_end = static_cast<char>(after_lt) == '/';
  const char *s = lt + 1 + is_end;
  // '>', '/', ' ', and \t..\r (v - 9 <= 4 unsigned).
  const __m128i ctl = _mm_sub_epi8(v, _mm_set1_epi8(9));
  const __m128i ends = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(_mm_min_epu8(ctl, _mm_set1_epi8(4)), ctl)));
  // An end tag's '/' is no name end.
  const unsigned pos = static_cast<unsigned>(
      __builtin_ctz((static_cast<unsigned>(_mm_movemask_epi8(ends)) & ~static_cast<unsigned>(is_end)) | 0x10000u));
  const unsigned n = pos - is_end;
  const uint64_t raw = is_end ? after_slash : after_lt;
  const Slot &slot = kSlots[slot_of(raw)];
  const char after = s[n & 15];
  // The slot's name is this tag's when its bytes start the tag's and the
  // name ends where the slot's does. The slot's mask, not one for n, keeps
  // the compare off the search for the name's end.
  // Bitwise rather than logical operators: every operand is cheap, and the
  // outcomes follow the text with no pattern a branch could learn.
  bool listed = (((raw ^ slot.word) & slot.mask) == 0) & (slot.length == n);
  // A name longer than the word compared (only mc:Fallback, which no
  // ordinary paragraph holds) has the rest of its bytes compared here.
  if (listed && n > 8) listed = has_prefix(s + 8, spelling(slot.name).substr(8));
  const bool odd_end = is_end ? after == '/' : (after == '\v') | (after == '\f');
  *irregular |= listed & odd_end;
  tag->lt = lt;
  tag->gt_distance = static_cast<uint32_t>(gt - lt);
  tag->name = slot.name;
  tag->kind = kind_of(is_end, gt);
  return listed;
}
#endif

// Names a tag that classify_short leaves by whichever form may read
// there; limit bounds the readable bytes. Out of line: few tags of a
// paragraph come here, and the scan's loop keeps its registers.
__attribute__((noinline)) inline bool classify_rest(const char *lt, const char *gt, const char *limit, Tag *tag,
                                                    bool *irregular) noexcept {
#if defined(__SSE2__)
  if (limit - lt >= 18) return classify_vector(lt, gt, tag, irregular);
#else
  (void)limit;
#endif
  return classify_scalar(lt, gt, tag, irregular);
}

constexpr size_t kBlock = 64;

// Bits k of *lts and *gts set where byte k of the 64 at p is '<' or '>'.
inline void mark_block(const char *p, uint64_t *lts, uint64_t *gts) noexcept {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  // Written out: the compiler keeps this loop rolled.
  auto marks = [&](size_t k, const __m128i &c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))) << (16 * k);
  };
  *lts = marks(0, lt) | marks(1, lt) | marks(2, lt) | marks(3, lt);
  *gts = marks(0, gt) | marks(1, gt) | marks(2, gt) | marks(3, gt);
#else
  uint64_t l = 0, g = 0;
  for (size_t k = 0; k < kBlock; ++k) {
    l |= static_cast<uint64_t>(p[k] == '<') << k;
    g |= static_cast<uint64_t>(p[k] == '>') << k;
  }
  *lts = l;
  *gts = g;
#endif
}

}  // namespace scan

// The visitor of scan_element:
//   Tag *slot()            where the next tag is named into;
//   bool visit(const Tag&) a listed tag, just named into slot(); false ends
//                          the scan (IndexStatus::stopped);
//   IndexStatus begin_block(), void end_block(): around each 64 bytes;
//                          anything but `closed` from begin_block ends the
//                          scan with that status;
//   bool may_name(lt, gt)  optional: false where the tag [lt, gt] is none
//                          the visitor asks about, nor the element's own, so
//                          that it need not be named. The tags so passed
//                          over are not checked for the rule of the lists:
//                          a visitor that has it asks about names whose
//                          searches no other tag can mislead.
// The scan covers the `name` element whose start tag is at lt, up to and
// including its end tag, found as index_element describes; *end is set one
// past that end tag's '>'. A tag breaking the rule of the lists makes the
// status irregular; the visitor has seen the tags before it, never it or
// any after it.
template <class Visitor>
IndexStatus scan_element(const char *lt, const char *limit, TagName name, Visitor &v, const char **end) noexcept {
  using scan::kBlock;
  *end = nullptr;
  int depth = 1;
  bool irregular = false;
  const char *open = nullptr;  // a '<' whose '>' lies in a later block
  for (const char *base = lt; base < limit; base += kBlock) {
    uint64_t lts, gts;
    const size_t avail = static_cast<size_t>(limit - base);
    if (avail >= kBlock) {
      scan::mark_block(base, &lts, &gts);
    } else {
      // The last bytes, marked in a zero-padded copy: padding is neither
      // '<' nor '>', so no mark lies past the limit.
      alignas(16) char tail[kBlock] = {};
      std::memcpy(tail, base, avail);
      scan::mark_block(tail, &lts, &gts);
    }
    if (const IndexStatus s = v.begin_block(); s != IndexStatus::closed) return s;
    bool stopped = false;
    // Each tag ends at the first '>' after its '<', and no '<' may come
    // between.
    auto take = [&](const char *tag_lt, unsigned gt_bit) __attribute__((always_inline)) -> bool {
      const char *gt = base + gt_bit;
      if constexpr (requires { v.may_name(tag_lt, gt); }) {
        if (!v.may_name(tag_lt, gt)) return false;
      }
      Tag *tag = v.slot();
      if (!scan::classify_short(tag_lt, gt, limit, tag)) {
        if (!scan::classify_rest(tag_lt, gt, limit, tag, &irregular)) return false;
        // A visitor sees regular tags only, each after the one before it:
        // the scan ends at the first that breaks the rule (a short form
        // never does).
        if (irregular) return true;
      }
      if (!v.visit(*tag)) {
        stopped = true;
        return true;
      }
      // The element's own start tag opens it even when written empty, as
      // find_close from one past it counts.
      if (tag->name != name || tag->lt == lt) return false;
      if (tag->kind == TagKind::start) {
        ++depth;
        return false;
      }
      return tag->kind == TagKind::end && --depth == 0;
    };
    bool closed = false;
    const char *close_gt = nullptr;
    // A '<' that a later '<' cuts short before any '>' is no tag: the scan
    // passes over it unless a search may take it.
    auto cut_short = [&](const char *at) { irregular = irregular || scan::may_be_listed(at, limit); };
    if (open) {
      const uint64_t first_gt = gts & (0 - gts);  // its bit alone, or 0
      if (lts & (first_gt - 1) || (!gts && lts)) {
        cut_short(open);
      } else if (gts) {
        const unsigned g = static_cast<unsigned>(__builtin_ctzll(gts));
        closed = take(open, g);
        close_gt = base + g;
      }
      if (gts || lts) open = nullptr;
    }
    while (!closed && !irregular && lts) {
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(lts));
      lts &= lts - 1;
      const uint64_t after = gts & (~0ull << k);
      if (!after) {
        if (lts) {
          cut_short(base + k);
          continue;
        }
        open = base + k;
        break;
      }
      const unsigned g = static_cast<unsigned>(__builtin_ctzll(after));
      if (lts & ((2ull << g) - 1)) {
        cut_short(base + k);
        continue;
      }
      closed = take(base + k, g);
      close_gt = base + g;
    }
    v.end_block();
    if (irregular) return IndexStatus::irregular;
    if (stopped) return IndexStatus::stopped;
    if (closed) {
      *end = close_gt + 1;
      return IndexStatus::closed;
    }
  }
  return open ? IndexStatus::irregular : IndexStatus::unclosed;
}

}  // namespace fdx

#endif
