/*
 * Parses a root start tag into a prefix table and an mc:Ignorable list, folds later roots into
 * them, and writes the tag out again. The constructor takes the first root, whose text in tag_ is
 * not edited afterwards; add() collects new declarations in added_, and tag() splices them in when
 * asked. Only prefixed declarations are tracked, so a default xmlns just stays in the first root's
 * text.
 */
#include "edit/compose/namespaces.h"

#include <algorithm>

#include "edit/compose/tags.h"

namespace fdx::compose {

namespace {

constexpr std::string_view kXmlns = "xmlns:";

// Appends only what *into lacks, so "w14 w15 w14" yields w14 and w15, in that order.
void split_list(std::string_view list, std::vector<std::string> *into) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r')) ++i;
    size_t j = i;
    while (j < list.size() && list[j] != ' ' && list[j] != '\t' && list[j] != '\n' && list[j] != '\r') ++j;
    if (j > i) {
      std::string p(list.substr(i, j - i));
      if (std::find(into->begin(), into->end(), p) == into->end()) into->push_back(p);
    }
    i = j;
  }
}

bool first_tag(std::string_view tag, Tag *t) {
  TagWalk w(tag.data(), tag.data() + tag.size());
  while (w.next(t))
    if (t->kind == TagKind::start || t->kind == TagKind::empty) return true;
  return false;
}

}  // namespace

// The view points into xml and holds only as long as that text does.
std::string_view root_tag(std::string_view xml) {
  Tag t;
  if (!first_tag(xml, &t)) return {};
  return std::string_view(t.begin, static_cast<size_t>(t.end - t.begin));
}

RootDeclarations::RootDeclarations(std::string_view tag) : tag_(tag) {
  Tag t;
  if (!first_tag(tag, &t)) return;
  AttributeWalk w(t);
  Attribute a;
  while (w.next(&a)) {
    if (a.name.starts_with(kXmlns)) uris_.emplace(std::string(a.name.substr(kXmlns.size())), std::string(a.value));
    if (a.name == "mc:Ignorable") {
      had_ignorable_ = true;
      split_list(a.value, &ignorable_);
    }
  }
}

std::string RootDeclarations::uri_of(const std::string &prefix) const {
  const auto it = uris_.find(prefix);
  return it == uris_.end() ? std::string() : it->second;
}

void RootDeclarations::add(std::string_view other_tag, std::string *local) {
  Tag t;
  if (!first_tag(other_tag, &t)) return;
  std::vector<std::string> ignorable;
  AttributeWalk w(t);
  Attribute a;
  while (w.next(&a)) {
    if (a.name.starts_with(kXmlns)) {
      const std::string prefix(a.name.substr(kXmlns.size()));
      const auto it = uris_.find(prefix);
      if (it == uris_.end()) {
        // Recorded at once, so a third root with the same binding adds nothing: a repeated
        // attribute would make the root ill-formed.
        uris_.emplace(prefix, std::string(a.value));
        added_ += ' ';
        // Copies from the attribute's name through its closing quote, which is the + 1, so the
        // value keeps its own quoting and escapes.
        added_.append(a.name.data(), static_cast<size_t>(a.value.data() + a.value.size() + 1 - a.name.data()));
      } else if (it->second != a.value && local) {
        *local += ' ';
        local->append(a.name.data(), static_cast<size_t>(a.value.data() + a.value.size() + 1 - a.name.data()));
      }
    } else if (a.name == "mc:Ignorable") {
      split_list(a.value, &ignorable);
    }
  }
  for (std::string &p : ignorable)
    if (std::find(ignorable_.begin(), ignorable_.end(), p) == ignorable_.end()) ignorable_.push_back(p);
}

bool RootDeclarations::empty_root() const {
  Tag t;
  return first_tag(tag_, &t) && t.kind == TagKind::empty;
}

std::string_view RootDeclarations::name() const {
  Tag t;
  if (!first_tag(tag_, &t)) return {};
  return std::string_view(tag_).substr(static_cast<size_t>(t.name.data() - tag_.data()), t.name.size());
}

std::string RootDeclarations::tag(bool open) const {
  Tag t;
  if (!first_tag(tag_, &t)) return tag_;
  // The tag without its '>' (or "/>"), then the attributes it gains.
  std::string out;
  // t.end is just past the '>', so close lands on the '>' or, for an empty tag, on the '/' before
  // it.
  const char *close = t.end - 1;
  if (t.kind == TagKind::empty) --close;
  std::string list;
  for (const std::string &p : ignorable_) {
    if (!uris_.count(p)) continue;  // a listed prefix must be in scope
    if (!list.empty()) list += ' ';
    list += p;
  }
  if (had_ignorable_) {
    // The old list is replaced where it stands.
    AttributeWalk w(t);
    Attribute a;
    while (w.next(&a)) {
      if (a.name != "mc:Ignorable") continue;
      // Copies through the opening quote, then the merged list, then resumes at the closing quote:
      // "w14" joined with a declared w15 becomes "w14 w15".
      out.assign(t.begin, a.value.data());
      out += list;
      out.append(a.value.data() + a.value.size(), close);
      break;
    }
  } else {
    out.assign(t.begin, close);
  }
  out += added_;
  // A new mc:Ignorable needs mc itself in scope; uris_ also holds the prefixes add() brought in,
  // so a later root's mc counts.
  if (!had_ignorable_ && !list.empty() && uris_.count("mc")) out += " mc:Ignorable=\"" + list + "\"";
  out += t.kind == TagKind::empty && !open ? "/>" : ">";
  return out;
}

std::vector<std::string> RootDeclarations::prefixes_of(std::string_view tag, xml::Ns ns, bool strict_only) {
  std::vector<std::string> out;
  Tag t;
  if (!first_tag(tag, &t)) return out;
  AttributeWalk w(t);
  Attribute a;
  while (w.next(&a)) {
    if (!a.name.starts_with(kXmlns) || xml::namespace_of(a.value) != ns) continue;
    if (!strict_only || xml::is_strict(a.value)) out.emplace_back(a.name.substr(kXmlns.size()));
  }
  return out;
}

}  // namespace fdx::compose
