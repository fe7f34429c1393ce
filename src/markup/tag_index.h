// One pass over an element that lists the tags the renderer looks at.
//
// Rendering a paragraph by the searches of markup.h costs several bounded
// scans per run (its end, its properties, each flag, its pieces), each a
// short call that stops on data. Listing the paragraph's tags once and
// answering the same questions from that list reads every byte once.
//
// The list agrees with those searches only where every '<' that a search
// for a listed name may take opens a tag that ends at the first '>' after
// it: then each search for "<name" or "</name" lands on a listed tag and
// nowhere else, and each find_byte for the '>' of a tag finds the listed
// one. Other '<' bytes cut short by a later '<' (those that open comments,
// CDATA sections and processing instructions, and those in their text) no
// search stops at, and the list passes over them too. index_element checks
// that while it lists, and reports the element irregular where it does not
// hold, so the caller can fall back to the searches.
#ifndef FENNWICK_TAG_INDEX_H
#define FENNWICK_TAG_INDEX_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "fennwick_docx.h"

namespace fdx {

// The element names the renderer asks about, in paragraphs and in tables;
// every other tag is left out of the list. A fallback (mc:Fallback) is
// listed only so that a block holding one can be left to the searches,
// which pass over it where it repeats a choice.
enum class TagName : uint8_t { other, p, r, rPr, b, i, t, br, tab, pPr, pStyle, tbl, tr, tc, body, fallback };

enum class TagKind : uint8_t {
  start,  // "<name ...>"
  end,    // "</name ...>"
  empty,  // "<name .../>": the byte before its '>' is '/'
};

// 16 bytes, so that a run's tags share a cache line or two.
struct Tag {
  const char *lt;        // its '<'
  uint32_t gt_distance;  // from lt to its '>', the first after lt
  TagName name;
  TagKind kind;
  const char *gt() const noexcept { return lt + gt_distance; }
  // An end tag written exactly "</name>": its '>' right after the name.
  bool bare() const noexcept;
};

// Each listed name as a document spells it, by its TagName value.
constexpr std::string_view kSpelling[] = {"",      "w:p",   "w:r",      "w:rPr", "w:b",  "w:i",    "w:t",   "w:br",
                                          "w:tab", "w:pPr", "w:pStyle", "w:tbl", "w:tr", "w:tc",   "w:body",
                                          "mc:Fallback"};
static_assert(std::size(kSpelling) == static_cast<size_t>(TagName::fallback) + 1, "one spelling per name");
constexpr std::string_view spelling(TagName name) noexcept { return kSpelling[static_cast<size_t>(name)]; }

inline bool Tag::bare() const noexcept {
  return kind == TagKind::end && gt_distance == 2u + spelling(name).size();
}
static_assert(DOCX_MAX_PART <= UINT32_MAX, "a tag's length must fit its distance field");

// A growable array of tags, reused from element to element.
class TagList {
 public:
  TagList() noexcept = default;
  ~TagList();
  TagList(const TagList &) = delete;
  TagList &operator=(const TagList &) = delete;

  void clear() noexcept { size_ = 0; }
  // Room for n more tags after the last, or null when memory ran out;
  // commit_tail(k) then keeps the first k written there.
  Tag *reserve_tail(size_t n) noexcept {
    if (capacity_ - size_ < n && !grow(size_ + n)) return nullptr;
    return tags_ + size_;
  }
  void commit_tail(size_t k) noexcept { size_ += k; }
  size_t size() const noexcept { return size_; }
  const Tag &operator[](size_t k) const noexcept { return tags_[k]; }

  // The questions the searches ask of markup, asked of tags [from, to):
  // - the first start or empty-element tag named `name` (find_tag);
  size_t next_start(size_t from, size_t to, TagName name) const noexcept {
    for (size_t k = from; k < to; ++k) {
      if (tags_[k].name == name && tags_[k].kind != TagKind::end) return k;
    }
    return to;
  }
  // - the end tag that closes start tag `open`: the first after it where
  //   its name's start tags (empty elements aside) and end tags balance
  //   (find_close from one past open);
  size_t matching_end(size_t open, size_t to) const noexcept {
    const TagName name = tags_[open].name;
    int depth = 1;
    for (size_t k = open + 1; k < to; ++k) {
      if (tags_[k].name != name) continue;
      if (tags_[k].kind == TagKind::start) {
        ++depth;
      } else if (tags_[k].kind == TagKind::end && --depth == 0) {
        return k;
      }
    }
    return to;
  }
  // - the first end tag written exactly "</name>" (find_str of it).
  size_t bare_end(size_t from, size_t to, TagName name) const noexcept {
    for (size_t k = from; k < to; ++k) {
      if (tags_[k].name == name && tags_[k].bare()) return k;
    }
    return to;
  }
  // Each gives `to` when there is no such tag.

 private:
  bool grow(size_t needed) noexcept;
  Tag *tags_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

enum class IndexStatus {
  closed,     // the element's end tag was found
  unclosed,   // the range ended first
  irregular,  // a construct the list cannot stand for: use the searches
  too_long,   // more than kMaxListed tags: use the searches
  no_memory,
  stopped,    // the visitor of scan_element (tag_scan.h) ended the scan
};

// The longest list kept. A list costs several times the bytes of markup it
// stands for, so an element with more tags than this (a paragraph of some
// ten thousand runs) is left to the searches, which need no memory.
constexpr size_t kMaxListed = 1u << 16;

// Lists the tags of the `name` element whose start tag begins at lt (a '<'
// inside [lt, limit)), up to and including its end tag, and sets *end one
// past that end tag's '>'. The end tag is found the way find_close finds
// it from lt + 1: the first end tag of the name that brings the count of
// its start tags (empty elements not counted) back to zero.
//
// Stopped at a fallback (mc:Fallback) tag: a block holding one is left to
// the searches, which alone decide which of its contents count.
// Irregular when, before the end tag, a '<' whose name is or may be listed
// (scan::may_be_listed) comes with no '>' before the next '<', or any '<'
// with none before the limit, or a start tag of a listed name ends its name
// with \v or \f (which find_close would accept and find_tag would not),
// or an end tag of a listed name has a '/' right after its name (which no
// search takes for the name's end tag: rarer than rare, and left to them).
IndexStatus index_element(const char *lt, const char *limit, TagName name, TagList *out, const char **end) noexcept;

}  // namespace fdx

#endif
