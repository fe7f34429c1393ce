#include "edit/compose/styles.h"

#include "edit/compose/part_names.h"
#include "edit/compose/tags.h"

namespace fdx::compose {

namespace {

constexpr size_t kChainDepth = 32;

// The w:val of the first child element `name` inside a style.
std::string child_val(std::string_view raw, std::string_view name) {
  Tag t;
  if (!find_element(raw.data(), raw.data() + raw.size(), name, &t)) return {};
  return std::string(attribute(t, "w:val"));
}

// Calls f(id, raw element) for each w:style of a styles part.
template <class F>
void each_style(std::string_view xml, F &&f) {
  const char *end = xml.data() + xml.size();
  TagWalk walk(xml.data(), end);
  Tag t;
  while (walk.next(&t)) {
    if ((t.kind != TagKind::start && t.kind != TagKind::empty) || t.name != "w:style") continue;
    const char *e = element_end(t, end);
    if (!e) break;
    f(std::string(attribute(t, "w:styleId")), std::string_view(t.begin, static_cast<size_t>(e - t.begin)));
    walk = TagWalk(e, end);
  }
}

// Replaces the value of attribute `attr` of the first tag named `element`.
void set_attr(std::string *s, std::string_view element, std::string_view attr, const std::string &value) {
  Tag t;
  if (!find_element(s->data(), s->data() + s->size(), element, &t)) return;
  bool found = false;
  const std::string_view v = attribute(t, attr, &found);
  if (!found) return;
  s->replace(static_cast<size_t>(v.data() - s->data()), v.size(), value);
}

// Drops attribute `attr` of the first tag named `element`, with the
// space before it.
void drop_attr(std::string *s, std::string_view element, std::string_view attr) {
  Tag t;
  if (!find_element(s->data(), s->data() + s->size(), element, &t)) return;
  AttributeWalk w(t);
  Attribute a;
  while (w.next(&a)) {
    if (a.name != attr) continue;
    size_t begin = static_cast<size_t>(a.name.data() - s->data());
    const size_t end = static_cast<size_t>(a.value.data() + a.value.size() - s->data()) + 1;  // the quote
    while (begin > 0 && ((*s)[begin - 1] == ' ' || (*s)[begin - 1] == '\t' || (*s)[begin - 1] == '\n' || (*s)[begin - 1] == '\r')) --begin;
    s->erase(begin, end - begin);
    return;
  }
}

// The w:type of a w:style element.
std::string_view style_type(std::string_view raw) {
  Tag t;
  if (!find_element(raw.data(), raw.data() + raw.size(), "w:style", &t)) return {};
  return attribute(t, "w:type");
}

// Whether a w:style element is the default paragraph style.
bool is_default_paragraph(std::string_view raw) {
  Tag t;
  if (!find_element(raw.data(), raw.data() + raw.size(), "w:style", &t)) return false;
  const std::string_view d = attribute(t, "w:default");
  return attribute(t, "w:type") == "paragraph" && (d == "1" || d == "true" || d == "on");
}

}  // namespace

std::string StylesJoin::default_paragraph_style() {
  if (default_in_.empty() || !part_) return {};
  const std::string id = resolve(default_in_);
  return id == default_out_ ? std::string() : id;
}

void StylesJoin::begin_input(int input, std::string_view xml, const IdMaps *maps, JoinedPart *part) {
  input_ = input;
  maps_ = maps;
  part_ = part;
  defs_.clear();
  map_.clear();
  default_in_.clear();
  local_.clear();
  if (xml.empty()) {
    // An input without styles has the defaults of no defaults.
    if (part->present() && !first_wins_) fold(defaults_delta(Properties{}, defaults_));
    return;
  }
  if (!part->present()) {
    // The base: every style as it stands, renamed through the input's maps.
    std::string text;
    rewrite_markup(xml, *maps, &text);
    const size_t at = text.rfind("</w:styles>");
    part->base_input = input;
    part->frame(text, {at == std::string::npos ? text.size() : at});
    part->changed = input != 0;
    defaults_ = read_defaults(xml);
    each_style(xml, [&](std::string id, std::string_view raw) {
      if (default_out_.empty() && is_default_paragraph(raw)) default_out_ = id;
      Held h{std::string(raw), child_val(raw, "w:basedOn")};
      names_.insert(lower_ascii(child_val(raw, "w:name")));
      map_.emplace(id, id);
      out_.emplace(std::move(id), std::move(h));
    });
    return;
  }
  part->root.add(root_tag(xml), &local_);
  each_style(xml, [&](std::string id, std::string_view raw) {
    if (default_in_.empty() && is_default_paragraph(raw)) default_in_ = id;
    Def d{raw, child_val(raw, "w:basedOn"), child_val(raw, "w:name"),
          raw.find("<w:numId") != std::string_view::npos, style_type(raw) == "paragraph", {}};
    defs_.emplace(std::move(id), std::move(d));
  });
  if (!first_wins_) fold(defaults_delta(read_defaults(xml), defaults_));
}

void StylesJoin::fold(const Properties &delta) {
  if (delta.empty()) return;
  // The roots of the paragraph styles' chains: a style based on one the
  // input lacks is a root too.
  for (auto &[id, d] : defs_) {
    if (!d.paragraph || (!d.based_on.empty() && defs_.count(d.based_on))) continue;
    d.folded = fold_defaults(d.raw, delta);
    d.raw = d.folded;  // the map's nodes stay put: the view holds
  }
  if (!default_in_.empty()) return;
  std::string id = "Normal";
  for (unsigned n = 2; defs_.count(id); ++n) id = "Normal" + std::to_string(n);
  Def d{{}, {}, "Normal", false, true, {}};
  d.folded = fold_defaults("<w:style w:type=\"paragraph\" w:styleId=\"" + id +
                               "\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>",
                           delta);
  auto &held = defs_.emplace(id, std::move(d)).first->second;
  held.raw = held.folded;
  default_in_ = id;
}

bool StylesJoin::same(std::string_view id, int depth) {
  if (depth > static_cast<int>(kChainDepth)) return false;
  const auto d = defs_.find(std::string(id));
  const auto o = out_.find(std::string(id));
  if (d == defs_.end() || o == out_.end()) return false;
  if (d->second.numbered || d->second.raw != o->second.raw) return false;
  return d->second.based_on.empty() || same(d->second.based_on, depth + 1);
}

std::string StylesJoin::resolve(std::string_view id) {
  const std::string key(id);
  const auto known = map_.find(key);
  if (known != map_.end()) return known->second;
  const auto d = defs_.find(key);
  if (d == defs_.end() || !part_) return key;  // a style the input does not define stays as named
  const Def &def = d->second;
  if (out_.count(key) && (first_wins_ || same(key, 0))) {
    map_.emplace(key, key);
    return key;
  }
  std::string new_id = key;
  if (out_.count(key)) {
    for (unsigned n = 2;; ++n) {
      new_id = key + "-" + std::to_string(n);
      if (!out_.count(new_id) && !defs_.count(new_id)) break;
    }
  }
  std::string name = def.name;
  if (!name.empty() && names_.count(lower_ascii(name))) {
    const std::string stem = name;
    for (unsigned n = 2; names_.count(lower_ascii(name)); ++n) name = stem + " (" + std::to_string(n) + ")";
  }
  // Mapped before the copy is made: a chain that comes back to this style
  // finds it.
  map_.emplace(key, new_id);
  copy(def, new_id, name);
  return new_id;
}

void StylesJoin::copy(const Def &d, const std::string &new_id, const std::string &new_name) {
  std::string text;
  IdMaps maps = *maps_;
  maps.top_decls = local_;
  rewrite_markup(d.raw, maps, &text);
  set_attr(&text, "w:style", "w:styleId", new_id);
  // The output's defaults are the base's: a copy is never one of them.
  drop_attr(&text, "w:style", "w:default");
  if (!new_name.empty()) set_attr(&text, "w:name", "w:val", new_name);
  names_.insert(lower_ascii(new_name));
  out_.emplace(new_id, Held{std::string(d.raw), d.based_on});
  part_->items[0] += text;
  part_->changed = true;
}

}  // namespace fdx::compose
