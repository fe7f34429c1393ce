// The tags of a range as the merge rewrites them, read with the library's
// XML tokenizer (markup/xml_tokens.h): every tag in order, its name, and
// its attributes with their values' places in the input, so that a value
// can be replaced without touching a byte around it.
#ifndef FENNWICK_COMPOSE_TAGS_H
#define FENNWICK_COMPOSE_TAGS_H

#include <cstddef>
#include <string_view>

#include "markup/xml_tokens.h"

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
  std::string_view attrs;       // start and empty tags: what follows the name
};

// Walks [p, end). next() gives the tags one after another, skipping text;
// false at the end.
class TagWalk {
 public:
  TagWalk(const char *p, const char *end) : tk_(std::string_view(p, static_cast<size_t>(end - p))) {}
  bool next(Tag *t);

 private:
  xml::Tokenizer tk_;
};

// The attributes of a start or empty tag, in order.
class AttributeWalk {
 public:
  explicit AttributeWalk(const Tag &t) noexcept : cursor_(t.attrs) {}
  bool next(Attribute *a) noexcept;

 private:
  xml::AttrCursor cursor_;
};

// The value of one attribute of a tag, or an empty view (found: *found).
std::string_view attribute(const Tag &t, std::string_view name, bool *found = nullptr) noexcept;

// The first tag named `name` (start or empty) in [p, end), or false.
bool find_element(const char *p, const char *end, std::string_view name, Tag *t);

// One past the end tag that closes the start tag t (nesting of the same
// name counted), t.end for an empty tag, null when it does not close.
const char *element_end(const Tag &t, const char *end);

}  // namespace fdx::compose

#endif
