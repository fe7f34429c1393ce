// The tag walk the merge rewrites markup with: every tag of a range in
// order, its name, and its attributes with their values' places, so that
// a value can be replaced without touching a byte around it.
#ifndef FENNWICK_COMPOSE_TAGS_H
#define FENNWICK_COMPOSE_TAGS_H

#include <cstddef>
#include <string_view>

namespace fdx::compose {

enum class TagKind { start, empty, end, other };  // other: comment, CDATA, PI, declaration

struct Attribute {
  std::string_view name;
  std::string_view value;  // between the quotes, escaped as written
};

struct Tag {
  TagKind kind = TagKind::other;
  const char *begin = nullptr;  // the '<'
  const char *end = nullptr;    // one past the '>'
  std::string_view name;
  const char *attrs = nullptr;  // where the attributes start (start and empty tags)
};

// Walks [p, end). next() gives the tags one after another, skipping text;
// false at the end or at a tag that does not close (the rest is text).
class TagWalk {
 public:
  TagWalk(const char *p, const char *end) noexcept : p_(p), end_(end) {}
  bool next(Tag *t) noexcept;
  const char *position() const noexcept { return p_; }

 private:
  const char *p_;
  const char *end_;
};

// The attributes of a start or empty tag, in order.
class AttributeWalk {
 public:
  explicit AttributeWalk(const Tag &t) noexcept : p_(t.attrs), end_(t.end) {}
  bool next(Attribute *a) noexcept;

 private:
  const char *p_;
  const char *end_;
};

// The value of one attribute of a tag, or an empty view (found: *found).
std::string_view attribute(const Tag &t, std::string_view name, bool *found = nullptr) noexcept;

// The first tag named `name` (start or empty) in [p, end), or false.
bool find_element(const char *p, const char *end, std::string_view name, Tag *t) noexcept;

// One past the end tag that closes the start tag t (nesting of the same
// name counted), t.end for an empty tag, null when it does not close.
const char *element_end(const Tag &t, const char *end) noexcept;

}  // namespace fdx::compose

#endif
