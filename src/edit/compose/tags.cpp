#include "edit/compose/tags.h"

#include <cstring>

#include "markup/markup.h"

namespace fdx::compose {

namespace {

bool space(char c) { return is_space6(static_cast<unsigned char>(c)); }

const char *after(const char *p, const char *end, std::string_view s) {
  const char *at = find_str(p, end, s);
  return at ? at + s.size() : nullptr;
}

}  // namespace

bool TagWalk::next(Tag *t) noexcept {
  const char *lt = find_byte(p_, end_, '<');
  if (!lt || end_ - lt < 2) return false;
  t->begin = lt;
  const char c = lt[1];
  if (c == '!' || c == '?') {
    const char *e = nullptr;
    if (end_ - lt >= 4 && std::memcmp(lt, "<!--", 4) == 0) e = after(lt + 4, end_, "-->");
    else if (end_ - lt >= 9 && std::memcmp(lt, "<![CDATA[", 9) == 0) e = after(lt + 9, end_, "]]>");
    else if (c == '?') e = after(lt + 2, end_, "?>");
    else e = after(lt + 2, end_, ">");
    if (!e) return false;
    t->kind = TagKind::other;
    t->name = {};
    t->end = p_ = e;
    return true;
  }
  const bool is_end = c == '/';
  const char *n = lt + 1 + is_end;
  const char *q = n;
  while (q < end_ && !space(*q) && *q != '>' && *q != '/') ++q;
  t->name = std::string_view(n, static_cast<size_t>(q - n));
  t->attrs = q;
  // The tag ends at the first '>' outside quotes.
  char quote = 0;
  for (; q < end_; ++q) {
    if (quote) {
      const char *close = find_byte(q, end_, quote);
      if (!close) return false;
      q = close;
      quote = 0;
    } else if (*q == '"' || *q == '\'') {
      quote = *q;
    } else if (*q == '>') {
      break;
    }
  }
  if (q >= end_) return false;
  t->end = p_ = q + 1;
  t->kind = is_end ? TagKind::end : (q[-1] == '/' ? TagKind::empty : TagKind::start);
  return true;
}

bool AttributeWalk::next(Attribute *a) noexcept {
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
  return true;
}

std::string_view attribute(const Tag &t, std::string_view name, bool *found) noexcept {
  if (found) *found = false;
  if (t.kind != TagKind::start && t.kind != TagKind::empty) return {};
  AttributeWalk w(t);
  Attribute a;
  while (w.next(&a)) {
    if (a.name == name) {
      if (found) *found = true;
      return a.value;
    }
  }
  return {};
}

bool find_element(const char *p, const char *end, std::string_view name, Tag *t) noexcept {
  TagWalk w(p, end);
  while (w.next(t))
    if ((t->kind == TagKind::start || t->kind == TagKind::empty) && t->name == name) return true;
  return false;
}

const char *element_end(const Tag &t, const char *end) noexcept {
  if (t.kind == TagKind::empty) return t.end;
  TagWalk w(t.end, end);
  Tag x;
  int depth = 1;
  while (w.next(&x)) {
    if (x.name != t.name) continue;
    if (x.kind == TagKind::start) ++depth;
    else if (x.kind == TagKind::end && --depth == 0) return x.end;
  }
  return nullptr;
}

}  // namespace fdx::compose
