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

}  // namespace

IndexStatus index_element(const char *lt, const char *limit, TagName name, TagList *out, const char **end) noexcept {
  out->clear();
  ListFiller filler(out);
  return scan_element(lt, limit, name, filler, end);
}

}  // namespace fdx
