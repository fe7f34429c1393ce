// The attributes of one start tag, one by one, as written.
//
// The tag searches of markup.h find elements by name; whoever must read or
// rewrite several attributes of a tag walks them here. A value may hold '>'
// between its quotes, so the tag's own end is found attribute by attribute.
#ifndef FENNWICK_EDIT_ATTR_SCAN_H
#define FENNWICK_EDIT_ATTR_SCAN_H

#include <string_view>

#include "markup/markup.h"

namespace fdx {

struct Attr {
  std::string_view name;
  std::string_view value;  // between the quotes, as written (not decoded)
  std::string_view raw;    // from the name to the closing quote
};

// Walks the attributes of the start tag whose '<' is at lt. next() stops at
// the tag's end or at anything malformed; tag_end() then gives the tag's
// '>' when that is where it stopped, else null.
class AttrScanner {
 public:
  AttrScanner(const char *lt, const char *end) noexcept : p_(lt + 1), end_(end) {
    while (p_ < end_ && !space(*p_) && *p_ != '>' && *p_ != '/') ++p_;  // the element name
  }
  bool next(Attr *a) noexcept {
    while (p_ < end_ && space(*p_)) ++p_;
    const char *name = p_;
    while (p_ < end_ && !space(*p_) && *p_ != '=' && *p_ != '>' && *p_ != '/') ++p_;
    if (p_ == name) return false;
    a->name = std::string_view(name, static_cast<size_t>(p_ - name));
    while (p_ < end_ && space(*p_)) ++p_;
    if (p_ >= end_ || *p_ != '=') return false;
    ++p_;
    while (p_ < end_ && space(*p_)) ++p_;
    if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const char *close = find_byte(p_ + 1, end_, *p_);
    if (!close) return false;
    a->value = std::string_view(p_ + 1, static_cast<size_t>(close - p_ - 1));
    p_ = close + 1;
    a->raw = std::string_view(name, static_cast<size_t>(p_ - name));
    return true;
  }
  // After next() returned false: the tag's '>' (of "/>" or ">"), or null
  // when the tag is malformed or runs past the end.
  const char *tag_end() const noexcept {
    const char *p = p_;
    while (p < end_ && space(*p)) ++p;
    if (p < end_ && *p == '/') ++p;
    return p < end_ && *p == '>' ? p : nullptr;
  }

 private:
  static bool space(char c) noexcept { return is_space6(static_cast<unsigned char>(c)); }
  const char *p_;
  const char *end_;
};

}  // namespace fdx

#endif
