#include "markup/tag_index.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "markup/tag_scan.h"

namespace fdx {

TagList::~TagList() { std::free(tags_); }

bool TagList::grow(size_t needed) noexcept {
  size_t capacity = capacity_ ? capacity_ : 256;
  while (capacity < needed) capacity *= 2;
  void *grown = std::realloc(tags_, capacity * sizeof(Tag));
  if (!grown) return false;
  tags_ = static_cast<Tag *>(grown);
  capacity_ = capacity;
  return true;
}

namespace {

// Tags named straight into the list's free room, one block's worth at a
// time, and kept when listed.
class ListFiller {
 public:
  explicit ListFiller(TagList *list) noexcept : list_(list) {}
  IndexStatus begin_block() noexcept {
    if (list_->size() > kMaxListed) return IndexStatus::too_long;
    first_ = next_ = list_->reserve_tail(scan::kBlock + 1);
    return first_ ? IndexStatus::closed : IndexStatus::no_memory;
  }
  void end_block() noexcept { list_->commit_tail(static_cast<size_t>(next_ - first_)); }
  Tag *slot() noexcept { return next_; }
  // A fallback ends the listing: which of its contents count is decided
  // by the searches alone (body_walk.h).
  bool visit(const Tag &tag) noexcept {
    if (tag.name == TagName::fallback) return false;
    ++next_;
    return true;
  }

 private:
  TagList *list_;
  Tag *first_ = nullptr;
  Tag *next_ = nullptr;
};

// A table's list for the export, which asks about w:tr, w:tc and w:t alone
// (and the table's own w:tbl): every other tag is passed over unnamed.
// A fallback is named still, to end the listing, and so is an end tag that
// may be the body's, which the export looks for in the list where the body
// may end before the end it was given.
class TableFiller : public ListFiller {
 public:
  using ListFiller::ListFiller;
  static bool may_name(const char *lt, const char *gt) noexcept {
    const uint32_t start = scan::name_start(lt, gt);
    if ((start & scan::kFirstThree) == scan::name_start_of("mc:")) return true;
    if ((start & scan::kFirstThree) == scan::name_start_of("w:b")) return lt[1] == '/';
    if ((start & scan::kFirstThree) != scan::name_start_of("w:t")) return false;
    // The bytes after "w:t", up to the '>' at gt at the furthest: every
    // read below stops at the first byte that ends a name, and gt does.
    const char *after = lt + 1 + (lt[1] == '/') + 3;
    switch (*after) {
      case 'r':
      case 'c':
        return scan::ends_name(after[1]);
      case 'b':
        return after[1] == 'l' && scan::ends_name(after[2]);
      default:
        return scan::ends_name(*after);
    }
  }
};

}  // namespace

IndexStatus index_element(const char *lt, const char *limit, TagName name, TagList *out, const char **end) noexcept {
  out->clear();
  ListFiller filler(out);
  return scan_element(lt, limit, name, filler, end);
}

IndexStatus index_exported_table(const char *lt, const char *limit, TagList *out, const char **end) noexcept {
  out->clear();
  TableFiller filler(out);
  return scan_element(lt, limit, TagName::tbl, filler, end);
}

}  // namespace fdx
