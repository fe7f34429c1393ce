/*
 * Walks markup forward tag by tag; finding an element and finding its end both run on that walk.
 * Results point into the caller's text, which must outlive them. A found tag then yields its
 * attributes or its end.
 */
#include "edit/compose/tags.h"

namespace fdx::compose {

bool TagWalk::next(Tag *t) {
  for (;;) {
    const xml::Token k = tk_.next();
    switch (k.kind) {
      case xml::Kind::done: return false;
      case xml::Kind::text:
      case xml::Kind::ref: continue;
      case xml::Kind::start: t->kind = TagKind::start; break;
      case xml::Kind::empty: t->kind = TagKind::empty; break;
      case xml::Kind::end: t->kind = TagKind::end; break;
      default: t->kind = TagKind::other; break;
    }
    t->begin = k.raw.data();
    t->end = k.raw.data() + k.raw.size();
    // Cleared for non-tags, since callers reuse one Tag and would otherwise see the previous name.
    t->name = k.is_tag() ? k.name : std::string_view();
    t->attrs = k.opens() ? k.attrs : std::string_view();
    return true;
  }
}

bool AttributeWalk::next(Attribute *a) noexcept {
  xml::Attr x;
  if (!cursor_.next(x)) return false;
  a->name = x.name;
  a->value = x.value;
  return true;
}

std::string_view attribute(const Tag &t, std::string_view name, bool *found) noexcept {
  // Tells a missing attribute from an empty value.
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

bool find_element(const char *p, const char *end, std::string_view name, Tag *t) {
  TagWalk w(p, end);
  // On false, t holds the last tag walked, not a match.
  while (w.next(t))
    if ((t->kind == TagKind::start || t->kind == TagKind::empty) && t->name == name) return true;
  return false;
}

const char *element_end(const Tag &t, const char *end) {
  if (t.kind == TagKind::empty) return t.end;
  TagWalk w(t.end, end);
  Tag x;
  // Counts t itself, already passed: one nested pair of the same name gives 2, 1, then 0 at the
  // match.
  int depth = 1;
  while (w.next(&x)) {
    if (x.name != t.name) continue;
    if (x.kind == TagKind::start) ++depth;
    else if (x.kind == TagKind::end && --depth == 0) return x.end;
  }
  return nullptr;
}

}  // namespace fdx::compose
