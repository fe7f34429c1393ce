/*
 * Numbers and joins note-like parts by walking the children of each part's root. The base has to
 * go through number_input before later inputs, because its highest id is where their numbering
 * starts. In add_input the first part present becomes the frame, and later ones append their items
 * to it, rewritten through the maps.
 */
#include "edit/compose/notes.h"

#include <cstdlib>
#include <string>

#include "edit/compose/tags.h"

namespace fdx::compose {

namespace {

std::string_view element_name(NoteKind k) {
  switch (k) {
    case NoteKind::footnote: return "w:footnote";
    case NoteKind::endnote: return "w:endnote";
    case NoteKind::comment: return "w:comment";
    case NoteKind::extension:
    case NoteKind::people: break;
  }
  return {};
}

// Separators and continuation notices: the frame every notes part has.
bool is_separator(const Tag &t) {
  const std::string_view type = attribute(t, "w:type");
  return !type.empty() && type != "normal";
}

// Calls f(tag, element) for each child element of the part's root.
template <class F>
void each_item(std::string_view xml, F &&f) {
  const char *end = xml.data() + xml.size();
  TagWalk walk(xml.data(), end);
  Tag t;
  int depth = 0;
  while (walk.next(&t)) {
    if (t.kind == TagKind::other) continue;
    if (t.kind == TagKind::end) {
      --depth;
      continue;
    }
    // Depth counts the root alone: element_end carries the walk past each child whole, so nested
    // elements never reach f.
    if (depth == 0) {  // the root
      if (t.kind == TagKind::start) ++depth;
      continue;
    }
    const char *e = element_end(t, end);
    if (!e) break;
    f(t, std::string_view(t.begin, static_cast<size_t>(e - t.begin)));
    walk = TagWalk(e, end);
  }
}

}  // namespace

void NotesJoin::number_input(std::string_view xml, bool base, IdTable *ids) {
  const std::string_view name = element_name(kind_);
  if (name.empty()) return;
  each_item(xml, [&](const Tag &t, std::string_view) {
    if (t.name != name) return;
    const std::string_view id = attribute(t, "w:id");
    if (base) {
      // Separators count here too, since the base keeps their ids: with base ids -1, 0, 1 and 2,
      // the next input's first note gets 3.
      max_ = std::max(max_, std::atoll(std::string(id).c_str()));
    } else if (!is_separator(t)) {
      // For an id seen twice the first mapping stays, though the counter still moves on.
      ids->emplace(std::string(id), std::to_string(++max_));
    }
  });
}

void NotesJoin::add_input(int input, std::string_view xml, const IdMaps &maps, JoinedPart *part) {
  if (xml.empty()) return;
  if (!part->present()) {
    std::string text;
    rewrite_markup(xml, maps, &text);
    // Items go before the root's end tag.
    const size_t close = text.rfind("</");
    part->base_input = input;
    part->frame(text, {close == std::string::npos ? text.size() : close});
    part->changed = input != 0;
    if (kind_ == NoteKind::people)
      each_item(xml, [&](const Tag &t, std::string_view) { authors_.emplace(attribute(t, "w15:author")); });
    return;
  }
  const std::string_view name = element_name(kind_);
  // A copy, because add() may append declarations to top_decls that hold for this input's items
  // alone.
  IdMaps item_maps = maps;
  part->root.add(root_tag(xml), &item_maps.top_decls);
  each_item(xml, [&](const Tag &t, std::string_view el) {
    // Extension and people parts have no element name, so all their children pass this test.
    if (!name.empty() && (t.name != name || is_separator(t))) return;
    // The insertion fails for an author already present, which also drops a repeat within the same
    // input.
    if (kind_ == NoteKind::people && !authors_.emplace(attribute(t, "w15:author")).second) return;
    rewrite_markup(el, item_maps, &part->items[0]);
  });
  part->changed = true;
}

}  // namespace fdx::compose
