#include "edit/compose/numbering.h"

#include <cstdlib>
#include <string>

#include "edit/compose/tags.h"

namespace fdx::compose {

namespace {

long long as_number(std::string_view v) { return std::atoll(std::string(v).c_str()); }

// Calls f(tag, element) for each child of the numbering root named w:num
// or w:abstractNum.
template <class F>
void each_list(std::string_view xml, F &&f) {
  const char *end = xml.data() + xml.size();
  TagWalk walk(xml.data(), end);
  Tag t;
  while (walk.next(&t)) {
    if (t.kind != TagKind::start && t.kind != TagKind::empty) continue;
    if (t.name != "w:num" && t.name != "w:abstractNum") continue;
    const char *e = element_end(t, end);
    if (!e) break;
    f(t, std::string_view(t.begin, static_cast<size_t>(e - t.begin)));
    walk = TagWalk(e, end);
  }
}

}  // namespace

void NumberingJoin::add_input(int input, std::string_view xml, const IdMaps &maps, IdTable *num,
                              IdTable *abstract_num, JoinedPart *part) {
  if (xml.empty()) return;
  if (!part->present()) {
    std::string text;
    rewrite_markup(xml, maps, &text);
    // New abstract numberings go after the base's last one, new instances
    // after its last: the schema keeps all abstract numberings first.
    size_t at_abstract = std::string::npos, at_num = std::string::npos;
    each_list(text, [&](const Tag &t, std::string_view el) {
      const size_t after = static_cast<size_t>(el.data() + el.size() - text.data());
      if (t.name == "w:abstractNum") {
        at_abstract = after;
        max_abstract_ = std::max(max_abstract_, as_number(attribute(t, "w:abstractNumId")));
      } else {
        at_num = after;
        max_num_ = std::max(max_num_, as_number(attribute(t, "w:numId")));
      }
    });
    const size_t close = text.rfind("</w:numbering>");
    if (at_num == std::string::npos) at_num = close == std::string::npos ? text.size() : close;
    if (at_abstract == std::string::npos) {
      // No abstract numbering: before the first instance, if any.
      const size_t first = text.find("<w:num ");
      at_abstract = first != std::string::npos && first < at_num ? first : at_num;
    }
    if (at_abstract > at_num) at_abstract = at_num;
    part->base_input = input;
    part->frame(text, at_abstract, at_num);
    part->changed = input != 0;
    return;
  }
  // Ids first: the copies refer to each other, and styles copied while
  // they are written refer to the instances.
  each_list(xml, [&](const Tag &t, std::string_view) {
    if (t.name == "w:abstractNum")
      abstract_num->emplace(std::string(attribute(t, "w:abstractNumId")), std::to_string(++max_abstract_));
    else
      num->emplace(std::string(attribute(t, "w:numId")), std::to_string(++max_num_));
  });
  IdMaps item_maps = maps;
  part->root.add(root_tag(xml), &item_maps.top_decls);
  each_list(xml, [&](const Tag &t, std::string_view el) {
    rewrite_markup(el, item_maps, t.name == "w:abstractNum" ? &part->items : &part->items2);
  });
  part->changed = true;
}

}  // namespace fdx::compose
