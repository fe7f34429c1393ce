// A part that several inputs contribute to (styles, numbering, notes,
// comments): the first input that has one gives its frame, the root and
// what stands around the items, and later inputs add items at one or two
// places in it.
#ifndef FENNWICK_COMPOSE_JOINED_PART_H
#define FENNWICK_COMPOSE_JOINED_PART_H

#include <string>
#include <string_view>

#include "edit/compose/namespaces.h"
#include "edit/compose/relationships.h"

namespace fdx::compose {

struct JoinedPart {
  int base_input = -1;  // -1 while no input had the part
  std::string source_name;   // its name in the base input
  std::string name;          // its name in the output
  std::string rel_type;      // the main part's relationship type for it
  std::string content_type;
  std::string before;        // what stands before the root (the declaration)
  RootDeclarations root;
  std::string head, items, mid, items2, tail;
  RelationshipsOut rels;
  bool has_rels = false;     // the base had a relationships part, or one was added
  bool changed = false;      // differs from what the base input stores

  bool present() const { return base_input >= 0; }
  std::string xml() const {
    // A root written empty gets its content, and so an end tag.
    if (root.empty_root())
      return before + root.tag(true) + head + items + mid + items2 + "</" + std::string(root.name()) + ">" + tail;
    return before + root.tag() + head + items + mid + items2 + tail;
  }

  // Takes the base's (already rewritten) text: `at` and `at2` are where
  // items go (offsets into text, at <= at2); npos for `at2` means one
  // place only.
  void frame(std::string_view text, size_t at, size_t at2 = std::string_view::npos);
};

}  // namespace fdx::compose

#endif
