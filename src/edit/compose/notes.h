// Footnotes, endnotes and comments across the inputs, and the parts that
// extend comments (commentsExtended, commentsIds, commentsExtensible) and
// the comments' authors (people: each author once, the first input's
// entry winning). The
// first input that has such a part gives the base, kept with its ids; a
// later input's notes and comments are added with ids after the highest
// the part holds, so that each reference finds its own note. A note
// input's separators are the base's already and are not added again.
#ifndef FENNWICK_COMPOSE_NOTES_H
#define FENNWICK_COMPOSE_NOTES_H

#include <string>
#include <string_view>
#include <unordered_set>

#include "edit/compose/joined_part.h"
#include "edit/compose/markup_ids.h"

namespace fdx::compose {

enum class NoteKind { footnote, endnote, comment, extension, people };

class NotesJoin {
 public:
  explicit NotesJoin(NoteKind kind) : kind_(kind) {}
  // Allocates the input's note ids into `ids` (left empty for the base):
  // done before any of its markup is rewritten, since the body's
  // references use them.
  void number_input(std::string_view xml, bool base, IdTable *ids);
  // Adds the input's notes (or the whole part, for the base) through maps.
  void add_input(int input, std::string_view xml, const IdMaps &maps, JoinedPart *part);

 private:
  NoteKind kind_;
  long long max_ = 0;
  std::unordered_set<std::string> authors_;  // people: the output's
};

}  // namespace fdx::compose

#endif
