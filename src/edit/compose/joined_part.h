// A part that several inputs contribute to (styles, numbering, notes,
// comments): the first input that has one gives its frame, the root and
// what stands around the items, and later inputs add items at up to
// kPlaces places in it (numbering keeps its picture bullets, abstract
// numberings and instances apart, in that order).
#ifndef FENNWICK_COMPOSE_JOINED_PART_H
#define FENNWICK_COMPOSE_JOINED_PART_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "edit/compose/namespaces.h"
#include "edit/compose/relationships.h"

namespace fdx::compose {

struct JoinedPart {
  static constexpr size_t kPlaces = 3;

  int base_input = -1;  // -1 while no input had the part
  std::string source_name;   // its name in the base input
  std::string name;          // its name in the output
  std::string rel_type;      // the main part's relationship type for it
  std::string content_type;
  std::string before;        // what stands before the root (the declaration)
  RootDeclarations root;
  // The base's text after its root tag, cut at the places: gap[k] stands
  // before items[k]; gap[places] is the rest, the root's end tag in it.
  std::string gap[kPlaces + 1];
  std::string items[kPlaces];  // what later inputs add at each place
  size_t places = 1;
  RelationshipsOut rels;
  bool has_rels = false;     // the base had a relationships part, or one was added
  bool changed = false;      // differs from what the base input stores

  bool present() const { return base_input >= 0; }
  std::string xml() const;

  // Takes the base's (already rewritten) text: `at` are the offsets into
  // it where items go, in order; each is moved up to the previous one
  // when it stands before it.
  void frame(std::string_view text, std::initializer_list<size_t> at);
};

}  // namespace fdx::compose

#endif
