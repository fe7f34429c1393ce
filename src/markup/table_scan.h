// The table export's one pass over a table: from its w:tbl start tag to
// the end tag that closes it, every tag named w:tbl, w:tr, w:tc or w:t is
// handed to a visitor in order, so that the table is read as it is
// scanned, with nothing listed to be walked again.
//
// The export asks about so few names that most tags need no naming at
// all: each '<' is told apart by the word of bytes after it, and only
// those of the names it asks about are named. Whether a '<' is cut short
// by a later one before any '>' is found for a whole block at once, so a
// regular block costs no search per tag for it.
//
// The tags handed over agree with the export's searches on the same rule
// as the tag lists (tag_index.h), checked for the names the export
// searches for; where it does not hold the scan reports the table
// irregular, and the caller reads it by the searches instead.
#ifndef FENNWICK_TABLE_SCAN_H
#define FENNWICK_TABLE_SCAN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "markup/tag_index.h"
#include "markup/tag_scan.h"

namespace fdx {
namespace table_scan {

inline constexpr auto kEndsName = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = scan::ends_name(static_cast<char>(c));
  return table;
}();

inline constexpr uint32_t kThree_wt = scan::name_start_of("w:t");
inline constexpr uint32_t kThree_mc = scan::name_start_of("mc:");
inline constexpr uint32_t kThree_wb = scan::name_start_of("w:b");

// What the two bytes after "w:t" say of a tag: the listed name they end,
// if any, and whether the byte after that name is one the searches read
// otherwise than the list would in a start tag (\v, \f) or in an end tag
// ('/'). "w:tbl" is only begun by them: the byte after it is looked at
// apart.
enum : uint8_t { kNoName = 0, kNameT = 1, kNameTr = 2, kNameTc = 3, kNameTblBegun = 4 };
inline constexpr uint8_t kNameBits = 7, kOddInStart = 1u << 4, kOddInEnd = 1u << 5;
constexpr uint8_t oddness(unsigned char after) noexcept {
  return after == '\v' || after == '\f' ? kOddInStart : after == '/' ? kOddInEnd : 0;
}
// By the two bytes as the low and high byte of an index.
inline constexpr auto kAfterWt = [] {
  std::array<uint8_t, 1u << 16> picks{};
  for (unsigned b3 = 0; b3 < 256; ++b3) {
    for (unsigned b4 = 0; b4 < 256; ++b4) {
      uint8_t &pick = picks[b3 | b4 << 8];
      if (kEndsName[b3]) {
        pick = kNameT | oddness(static_cast<unsigned char>(b3));
      } else if ((b3 == 'r' || b3 == 'c') && kEndsName[b4]) {
        pick = (b3 == 'r' ? kNameTr : kNameTc) | oddness(static_cast<unsigned char>(b4));
      } else if (b3 == 'b' && b4 == 'l') {
        pick = kNameTblBegun;
      }
    }
  }
  return picks;
}();
inline constexpr TagName kPickedName[] = {TagName::other, TagName::t, TagName::tr, TagName::tc, TagName::tbl};

// Bytes readable past a '<' for its name: the '<', a '/', "w:tbl" and the
// byte after the name, read as one word from the byte after the '<'.
inline constexpr size_t kNameWindow = 9;
// The bytes a block must have after it to be read in place; the last
// blocks are read from a zero-padded copy instead.
inline constexpr size_t kSlack = 16;

template <class Visitor>
class TableScan {
 public:
  TableScan(const char *lt, const char *limit, Visitor &visitor) noexcept : lt_(lt), limit_(limit), visitor_(visitor) {}

  IndexStatus run(const char **end) noexcept {
    using scan::kBlock;
    *end = nullptr;
    const char *base = lt_;
    Step s = Step::more;
    // Blocks with kSlack readable bytes after them are read in place, the
    // last ones from a zero-padded copy: padding is neither '<' nor '>',
    // and no name read runs past the '>' of its tag.
    for (; s == Step::more && static_cast<size_t>(limit_ - base) >= kBlock + kSlack; base += kBlock)
      s = block<true>(base, base);
    for (; s == Step::more && base < limit_; base += kBlock) {
      alignas(16) char copy[kBlock + kSlack] = {};
      std::memcpy(copy, base, static_cast<size_t>(limit_ - base));
      s = block<false>(base, copy);
    }
    switch (s) {
      case Step::more:
        return open_ ? IndexStatus::irregular : IndexStatus::unclosed;
      case Step::closed:
        *end = close_gt_ + 1;
        return IndexStatus::closed;
      case Step::irregular:
        return IndexStatus::irregular;
      case Step::stopped:
        break;
    }
    return IndexStatus::stopped;
  }

 private:
  enum class Step { more, closed, irregular, stopped };

  // The tags of the block at base, whose bytes (and kSlack more) are read
  // from src: base itself when InPlace.
  template <bool InPlace>
  Step block(const char *base, const char *copy) noexcept {
    const char *src = InPlace ? base : copy;
    uint64_t lts, gts;
    scan::mark_block(src, &lts, &gts);
    return tags(base, src, lts, gts);
  }

  // The tags whose '<' is marked in lts (and the one left open by the
  // block before), with gts marking the '>' bytes.
  __attribute__((always_inline)) Step tags(const char *base, const char *src, uint64_t lts, uint64_t gts) noexcept {
    if (open_) [[unlikely]] {
      // A '<' of an earlier block: its tag ends at this block's first '>'
      // unless a '<' comes first.
      const uint64_t first_gt = gts & (0 - gts);
      const char *open = open_;
      if (gts || lts) open_ = nullptr;
      if (lts & (first_gt - 1) || (!gts && lts)) {
        if (scan::may_be_listed(open, limit_)) return Step::irregular;
      } else if (gts) {
        char image[kNameWindow] = {};
        const char *r = open;
        if (static_cast<size_t>(limit_ - open) < kNameWindow) {
          std::memcpy(image, open, static_cast<size_t>(limit_ - open));
          r = image;
        }
        if (const Step s = take(open, r, base, gts); s != Step::more) return s;
      }
    }
    if (!lts) return Step::more;
    // The last '<' with no '>' after it in the block: its tag ends in a
    // later one, and is taken there.
    const unsigned last = 63u - static_cast<unsigned>(__builtin_clzll(lts));
    const bool last_open = !(gts >> last);
    uint64_t l = last_open ? lts & ~(1ull << last) : lts;
    // Whether some '<' is cut short, found for all of them at once: a
    // carry from the byte after each '<' runs through the unmarked bytes
    // and stops at its next mark, and where that mark is a '<' the one
    // before it opens no tag. Then each '<' is tried on its own.
    const uint64_t marks = lts | gts;
    if ((~marks + (lts << 1)) & marks & lts) [[unlikely]] {
      for (; l; l &= l - 1) {
        const unsigned k = static_cast<unsigned>(__builtin_ctzll(l));
        const uint64_t later = lts & ~((2ull << k) - 1);  // the '<' bytes after it
        const uint64_t after = gts >> k;
        if (!after || later & ((2ull << (k + static_cast<unsigned>(__builtin_ctzll(after)))) - 1)) {
          if (scan::may_be_listed(base + k, limit_)) return Step::irregular;
          continue;
        }
        if (const Step s = take(base + k, src + k, base + k, after); s != Step::more) return s;
      }
    } else {
      for (; l; l &= l - 1) {
        const unsigned k = static_cast<unsigned>(__builtin_ctzll(l));
        if (const Step s = take(base + k, src + k, base + k, gts >> k); s != Step::more) return s;
      }
    }
    if (last_open) open_ = base + last;
    return Step::more;
  }

  // The tag whose '<' is at `at`, with the image of its first kNameWindow
  // bytes at r, and whose '>' is the first marked in gt_bits from gt_from
  // on: named and listed if it is one the export asks about, and the
  // table's depth counted. Every byte of the name read lies at or before
  // its '>': the bytes compared stop at the first that ends the name, as
  // the '>' does. The '>' itself is found for the tags listed alone.
  __attribute__((always_inline)) Step take(const char *at, const char *r, const char *gt_from,
                                           uint64_t gt_bits) noexcept {
    uint64_t w;
    std::memcpy(&w, r + 1, sizeof w);
    const bool is_end = static_cast<char>(w) == '/';
    const uint64_t name = is_end ? w >> 8 : w;
    const uint32_t three = static_cast<uint32_t>(name) & scan::kFirstThree;
    Tag tag;
    if (three != kThree_wt) {
      if (three != kThree_mc && (!is_end || three != kThree_wb)) return Step::more;
      // "mc:" or "</w:b": rare enough to be named by the general rule.
      bool irregular = false;
      if (!scan::classify_scalar(at, gt_from + __builtin_ctzll(gt_bits), &tag, &irregular)) return Step::more;
      if (irregular) return Step::irregular;
      // A fallback ends the listing: which of its contents count is
      // decided by the searches alone (body_walk.h).
      if (tag.name == TagName::fallback) return Step::stopped;
      visitor_.visit(tag);
      return Step::more;
    }
    uint8_t pick = kAfterWt[static_cast<uint16_t>(name >> 24)];
    if (!pick) return Step::more;
    if (pick == kNameTblBegun) {
      const unsigned char after = static_cast<unsigned char>(name >> 40);
      if (!kEndsName[after]) return Step::more;
      pick |= oddness(after);
    }
    // The forms the searches read otherwise than the list would.
    if (pick & (is_end ? kOddInEnd : kOddInStart)) [[unlikely]]
      return Step::irregular;
    const TagName listed = kPickedName[pick & kNameBits];
    const char *gt = gt_from + __builtin_ctzll(gt_bits);
    const TagKind kind = is_end ? TagKind::end : gt[-1] == '/' ? TagKind::empty : TagKind::start;
    tag = {at, static_cast<uint32_t>(gt - at), listed, kind};
    visitor_.visit(tag);
    // The table's own start tag opens it even when written empty, as
    // find_close from one past it counts.
    if (listed != TagName::tbl || at == lt_ || kind == TagKind::empty) return Step::more;
    if (kind == TagKind::start) {
      ++depth_;
      return Step::more;
    }
    if (--depth_ != 0) return Step::more;
    close_gt_ = gt;
    return Step::closed;
  }

  const char *lt_;
  const char *limit_;
  Visitor &visitor_;
  const char *open_ = nullptr;  // a '<' whose '>' lies in a later block
  const char *close_gt_ = nullptr;
  int depth_ = 1;
};


}  // namespace table_scan

// Scans the w:tbl element whose start tag begins at lt (a '<' inside
// [lt, limit)) up to and including its end tag, found as index_element
// finds it, and sets *end one past that end tag's '>'. The visitor's
// visit(const Tag &) sees each tag named w:tbl, w:tr, w:tc or w:t, the
// table's own first, and each end tag of a listed name that begins "w:b"
// (among them the body's). Stopped at a fallback (mc:Fallback) tag, which
// only the searches read rightly; irregular as index_element is, for the
// names handed over and for a '<' cut short whose name is or may be
// listed. The visitor has seen every tag before the one that ended the
// scan.
template <class Visitor>
IndexStatus scan_exported_table(const char *lt, const char *limit, Visitor &visitor, const char **end) noexcept {
  table_scan::TableScan<Visitor> scan(lt, limit, visitor);
  return scan.run(end);
}

}  // namespace fdx

#endif
