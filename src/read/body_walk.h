// The walk over a document body's top-level paragraphs and tables, shared
// by the renderer and the summary so that both see the same blocks.
#ifndef FENNWICK_BODY_WALK_H
#define FENNWICK_BODY_WALK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fennwick_docx.h"
#include "markup/markup.h"

namespace fdx {

constexpr std::string_view kParagraphTag = "w:p";
constexpr std::string_view kTableTag = "w:tbl";
constexpr size_t kStyleCap = 128;  // style values keep at most 127 bytes

// An element found by a forward search: its start tag's '<' and one past
// its end tag.
struct Element {
  const char *lt;
  const char *end;
};

// The next `name` element in [cursor, end) together with its matching end
// tag. False when the start tag or its end tag is missing.
inline bool next_element(const char *cursor, const char *end, std::string_view name, Element *out) noexcept {
  const char *lt = fdx::find_tag(cursor, end, name);
  if (!lt) return false;
  const char *close = fdx::find_close(lt + 1, end, name);
  if (!close) return false;
  *out = {lt, close};
  return true;
}

// Alternative renderings (markup compatibility): an mc:AlternateContent
// holds one or more mc:Choice elements, then at most one mc:Fallback, each
// a rendering of the same content for readers of different abilities.
// Word writes every text box so (a DrawingML choice, a VML fallback), and
// reading both would give the box twice. So every reader passes over a
// fallback that an mc:Choice stands before; a fallback without one is the
// only rendering there is, and is read like any markup. The rule lives
// here alone: every walk, run and cell text asks skipped_fallback.
constexpr std::string_view kFallbackTag = "mc:Fallback";
constexpr std::string_view kChoiceTag = "mc:Choice";

// Whether the tag at lt, an mc:Fallback start tag, comes right after an
// mc:Choice element, white space aside: after its end tag or an empty
// mc:Choice. Choices stand first and the fallback last, so that is where a
// fallback beside a choice stands. Reads back from lt to the nearest '<',
// never below `floor`.
inline bool follows_choice(const char *lt, const char *floor) noexcept {
  const char *p = lt;
  while (p > floor && is_space6(static_cast<unsigned char>(p[-1]))) --p;
  if (p == floor || p[-1] != '>') return false;
  const char *gt = p - 1;
  const void *open = memrchr(floor, '<', static_cast<size_t>(gt - floor));
  if (!open) return false;
  const char *tag = static_cast<const char *>(open);
  return end_tag_is(tag, p, kChoiceTag) || (tag_is(tag, p, kChoiceTag) && gt[-1] == '/');
}

// Where a scan that meets the mc:Fallback start tag at lt goes on: past
// the fallback's end tag when it is passed over (an empty one has nothing
// to pass over), or `limit` when it is passed over but its end tag is
// missing before limit. Null when the fallback is read like other markup.
inline const char *skipped_fallback(const char *lt, const char *floor, const char *limit) noexcept {
  if (is_empty_element(lt, limit) || !follows_choice(lt, floor)) return nullptr;
  const char *end = fdx::find_close(lt + 1, limit, kFallbackTag);
  return end ? end : limit;
}

constexpr std::string_view kParagraphPropsTag = "w:pPr";

// The paragraph's style value into out[kStyleCap]: the w:val of the first
// w:pStyle inside the paragraph's first w:pPr (`ppr`, its start tag, null
// when there is none), read only between the w:pStyle tag's '<' and '>' and
// only when that w:pPr closes inside the paragraph. Empty when any piece is
// missing. Entity references are left as written.
inline void paragraph_style(Element para, const char *ppr, char *out) noexcept {
  out[0] = '\0';
  if (!ppr) return;
  const char *ppr_end = fdx::find_close(ppr + 1, para.end, kParagraphPropsTag);
  if (!ppr_end) return;
  const char *pstyle = fdx::find_tag(ppr, ppr_end, "w:pStyle");
  if (!pstyle) return;
  const char *gt = find_byte(pstyle, ppr_end, '>');
  if (gt) docx_attr_val(pstyle, gt, "w:val", out, kStyleCap);
}

// Whether the 17 bytes at p are those of `written` (17 bytes long),
// compared as two words and a byte: the library's memcmp is a call.
inline bool starts_as_written(const char *p, std::string_view written) noexcept {
  uint64_t a, b, x, y;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  std::memcpy(&x, written.data(), 8);
  std::memcpy(&y, written.data() + 8, 8);
  return ((a ^ x) | (b ^ y)) == 0 && p[16] == written[16];
}

// The w:val of the w:pStyle tag spanning [lt, gt] into out[kStyleCap], as
// tag_attr_val reads it (empty when there is none). Word writes the tag as
// `<w:pStyle w:val="`, then the value: there no match can begin before the
// value (no byte of "<w:pStyle " starts "w:val=\""), so the value is copied
// without the search, which cost a paragraph of a styled body more than the
// rest of its style's reading.
inline void pstyle_value(const char *lt, const char *gt, char *out) noexcept {
  constexpr std::string_view kAsWritten = "<w:pStyle w:val=\"";
  static_assert(kAsWritten.size() == 17, "starts_as_written compares 17 bytes");
  if (static_cast<size_t>(gt - lt) < kAsWritten.size() || !starts_as_written(lt, kAsWritten)) {
    fdx::tag_attr_val(lt, gt, "w:val", out, kStyleCap);
    return;
  }
  // The value runs to its closing '"', or to the '>' when none comes first.
  const char *v = lt + kAsWritten.size();
  size_t n = 0;
  while (v + n < gt && v[n] != '"' && n < kStyleCap - 1) {
    out[n] = v[n];
    ++n;
  }
  out[n] = '\0';
}

// Top-level blocks in document order: at each step the first w:tbl or w:p
// start tag after the cursor, then on past its end tag, so blocks nested in
// a table or a paragraph are never visited on their own. The search for the
// next block covers only the bytes between blocks, and each block is
// scanned by whoever finds its end, so the walk is linear in the body.
class BodyWalker {
 public:
  struct Block {
    bool is_table;
    bool empty;       // an empty-element paragraph: no content, no end tag
    Element element;  // element.end is null when the end tag is missing
    const char *ppr;  // a paragraph's first w:pPr start tag, or null
  };

  explicit BodyWalker(BodyRange body) noexcept : cur_(body.begin), end_(body.end), floor_(body.begin) {}
  // A walk that also ends where `stop` occurs between two blocks: what
  // follows is not the body's.
  BodyWalker(BodyRange body, std::string_view stop) noexcept
      : cur_(body.begin), end_(body.end), floor_(body.begin), stop_(stop) {}

  // Ends the walk before the first block that starts at or after `until`,
  // which stopped_at() then gives: a walk begun there goes on exactly as
  // this one would have, when it is `until` itself.
  void stop_before(const char *until) noexcept { until_ = until; }
  const char *stopped_at() const noexcept { return stopped_at_; }

  // The end of the table or paragraph whose start tag is at lt, searched
  // for up to limit, with a paragraph's first w:pPr start tag in *ppr (null
  // when there is none). Null when the end tag is missing.
  static const char *block_end(const char *lt, const char *limit, bool is_table, const char **ppr) noexcept {
    if (is_table) return fdx::find_close(lt + 1, limit, kTableTag);
    return fdx::find_close(lt + 1, limit, kParagraphTag, kParagraphPropsTag, ppr);
  }

  // The next block, or false when the walk is over. A block whose end tag
  // is missing is still returned, and ends the walk.
  bool next(Block *b) noexcept { return next(b, block_end); }

  // The same, with a block's end found by find_end, which must find the end
  // block_end finds: a caller that scans each block anyway finds its end in
  // that scan. It may leave *ppr null when it reads the paragraph's
  // properties by other means.
  template <class FindEnd>
  bool next(Block *b, FindEnd &&find_end) noexcept {
    if (done_ || cur_ >= end_) return false;
    constexpr std::string_view kBlockTags[] = {kTableTag, kParagraphTag, kFallbackTag};
    static_assert(kBlockTags[1] == kParagraphTag, "next_block_tag gives a paragraph as hit 1");
    Hit hit;
    for (;;) {
      hit = next_block_tag(cur_, end_, kBlockTags);
      if (!hit.at) return false;
      // Blocks mostly follow one another directly: no stop fits between.
      if (!stop_.empty() && static_cast<size_t>(hit.at - cur_) >= stop_.size() && fdx::find_str(cur_, hit.at, stop_)) {
        done_ = true;
        return false;
      }
      if (hit.which != 2) break;
      // A fallback beside a choice: its blocks are not the body's. A body
      // that ends inside it ends the walk there.
      const char *skip = skipped_fallback(hit.at, floor_, end_);
      if (skip && ((!stop_.empty() && fdx::find_str(hit.at, skip, stop_)) || skip == end_)) {
        done_ = true;
        return false;
      }
      cur_ = skip ? skip : hit.at + 1;
    }
    if (until_ && hit.at >= until_) {
      stopped_at_ = hit.at;
      done_ = true;
      return false;
    }
    const char *lt = hit.at;
    b->is_table = hit.which == 0;
    b->empty = false;
    b->ppr = nullptr;
    // "<w:p>", as most paragraphs start, ends at the '>' right after its
    // name: it is no empty element, and no search for its '>' is needed.
    constexpr size_t kAfterName = 1 + kParagraphTag.size();
    const bool plain_start = static_cast<size_t>(end_ - lt) > kAfterName && lt[kAfterName] == '>';
    if (!b->is_table && !plain_start && is_empty_element(lt, end_)) {
      b->empty = true;
      b->element = {lt, find_byte(lt, end_, '>') + 1};
    } else {
      // A paragraph's first properties are noted by the same pass that
      // finds its end.
      b->element = {lt, find_end(lt, end_, b->is_table, &b->ppr)};
    }
    if (b->element.end) {
      cur_ = b->element.end;
    } else {
      done_ = true;
    }
    return true;
  }

 private:
  // find_first_tag of the three block tags. Blocks mostly follow one
  // another directly and most are paragraphs: a "<w:p" start tag right at
  // the cursor is the hit the search would give (no other name begins
  // there), told by one compare of four bytes and the name's end.
  static Hit next_block_tag(const char *cur, const char *end, const std::string_view (&names)[3]) noexcept {
    constexpr uint32_t kParagraphStart = '<' | 'w' << 8 | ':' << 16 | 'p' << 24;
    static_assert(kParagraphTag == "w:p", "the four bytes compared are \"<w:p\"");
    uint32_t first;
    if (end - cur >= 5 && (std::memcpy(&first, cur, sizeof first), first == kParagraphStart) && ends_tag_name(cur[4]))
      return {cur, 1};
    return fdx::find_first_tag(cur, end, names, 3);
  }

  const char *cur_;
  const char *end_;
  const char *floor_;  // where the body begins: no scan reads before it
  std::string_view stop_;
  const char *until_ = nullptr;
  const char *stopped_at_ = nullptr;
  bool done_ = false;
};

// A block of the walk is most likely where a paragraph starts that lies in
// no table cell and no text box: from there the next table starts before
// any cell or text box ends. Tables are passed over whole. The walk itself
// has the last word (each split checks that a block starts there), so a
// guess that misses costs only time. Every search stays inside [from,
// limit): a body whose blocks are too long for one to start there (one
// paragraph of millions of runs) has no cut worth the search, and the
// searches cost far less than reading the stretch they cover.
inline const char *likely_block_start(const char *from, const char *limit) noexcept {
  constexpr std::string_view kBlockTags[] = {kTableTag, kParagraphTag};
  constexpr std::string_view kInside[] = {"<w:tbl", "</w:tc>", "</w:txbxContent>"};
  constexpr int kTries = 8;
  for (int i = 0; i < kTries && from; ++i) {
    const Hit block = find_first_tag(from, limit, kBlockTags, 2);
    if (!block.at) return nullptr;
    if (block.which == 0) {
      from = find_str(block.at, limit, "</w:tbl>");
      continue;
    }
    const Hit inside = find_first_of(block.at, limit, kInside, 3, Follow::any);
    if (!inside.at || inside.which == 0) return block.at;
    from = find_str(inside.at, limit, inside.which == 1 ? "</w:tbl>" : "</w:p>");
  }
  return nullptr;
}

// The likely block start where a body read in two parts at once is cut:
// looked for in the eighth of the body after its middle. Null for none.
inline const char *likely_cut(BodyRange body) noexcept {
  const size_t half = static_cast<size_t>(body.end - body.begin) / 2;
  const char *middle = body.begin + half;
  return likely_block_start(middle, middle + half / 4);
}

}  // namespace fdx

#endif
