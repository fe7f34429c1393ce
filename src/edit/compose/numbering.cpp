#include "edit/compose/numbering.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "edit/compose/tags.h"

namespace fdx::compose {

namespace {

long long as_number(std::string_view v) { return std::atoll(std::string(v).c_str()); }

// The children of the numbering root the join moves, in the order the
// schema keeps them; each with the attribute that is its id.
enum List { kPicBullet, kAbstract, kNum, kLists };
constexpr std::string_view kElements[kLists] = {"w:numPicBullet", "w:abstractNum", "w:num"};
constexpr std::string_view kIdAttrs[kLists] = {"w:numPicBulletId", "w:abstractNumId", "w:numId"};

int list_of(std::string_view name) {
  for (int k = 0; k < kLists; ++k)
    if (kElements[k] == name) return k;
  return -1;
}

// Calls f(kind, tag, element) for each child of the numbering root that is
// one of kElements.
template <class F>
void each_list(std::string_view xml, F &&f) {
  const char *end = xml.data() + xml.size();
  TagWalk walk(xml.data(), end);
  Tag t;
  while (walk.next(&t)) {
    if (t.kind != TagKind::start && t.kind != TagKind::empty) continue;
    const int kind = list_of(t.name);
    if (kind < 0) continue;
    const char *e = element_end(t, end);
    if (!e) break;
    f(kind, t, std::string_view(t.begin, static_cast<size_t>(e - t.begin)));
    walk = TagWalk(e, end);
  }
}

}  // namespace

void NumberingJoin::add_input(int input, std::string_view xml, const IdMaps &maps, NumberingIds *ids,
                              JoinedPart *part) {
  if (xml.empty()) return;
  long long *max[kLists] = {&max_pic_, &max_abstract_, &max_num_};
  if (!part->present()) {
    std::string text;
    rewrite_markup(xml, maps, &text);
    // New items of each kind go after the base's last of that kind; where
    // the base has none, before the first item of a later kind (or the
    // root's end tag).
    size_t after[kLists], first[kLists];
    std::fill(std::begin(after), std::end(after), std::string::npos);
    std::fill(std::begin(first), std::end(first), std::string::npos);
    each_list(text, [&](int kind, const Tag &t, std::string_view el) {
      const size_t begin = static_cast<size_t>(el.data() - text.data());
      after[kind] = begin + el.size();
      if (first[kind] == std::string::npos) first[kind] = begin;
      *max[kind] = std::max(*max[kind], as_number(attribute(t, kIdAttrs[kind])));
    });
    const size_t close = text.rfind("</w:numbering>");
    size_t at[kLists];
    for (int k = kLists - 1; k >= 0; --k) {
      at[k] = after[k];
      if (at[k] != std::string::npos) continue;
      at[k] = close == std::string::npos ? text.size() : close;
      for (int later = k + 1; later < kLists; ++later)
        if (first[later] != std::string::npos) {
          at[k] = std::min(at[k], first[later]);
          break;
        }
    }
    part->base_input = input;
    part->frame(text, {at[kPicBullet], at[kAbstract], at[kNum]});
    part->changed = input != 0;
    return;
  }
  // Ids first: the copies refer to each other, and styles copied while
  // they are written refer to the instances.
  IdTable *tables[kLists] = {&ids->pic_bullet, &ids->abstract_num, &ids->num};
  each_list(xml, [&](int kind, const Tag &t, std::string_view) {
    tables[kind]->emplace(std::string(attribute(t, kIdAttrs[kind])), std::to_string(++*max[kind]));
  });
  IdMaps item_maps = maps;
  part->root.add(root_tag(xml), &item_maps.top_decls);
  each_list(xml, [&](int kind, const Tag &, std::string_view el) {
    rewrite_markup(el, item_maps, &part->items[kind]);
  });
  part->changed = true;
}

}  // namespace fdx::compose
