// Numbering across the inputs. The first input that has a numbering part
// gives the base, kept with its ids. Every later input's abstract
// numberings and numbering instances are copied with ids after the
// highest the output holds (and each abstract numbering with an nsid of
// its own), so that its lists look as they did and count from their own
// start: no list of one document continues a list of another.
#ifndef FENNWICK_COMPOSE_NUMBERING_H
#define FENNWICK_COMPOSE_NUMBERING_H

#include <string_view>

#include "edit/compose/joined_part.h"
#include "edit/compose/markup_ids.h"

namespace fdx::compose {

class NumberingJoin {
 public:
  // Fills the input's numId and abstractNumId tables (left empty for the
  // base) and adds its numbering to the part. `maps` must point at the
  // two tables.
  void add_input(int input, std::string_view xml, const IdMaps &maps, IdTable *num, IdTable *abstract_num,
                 JoinedPart *part);

 private:
  long long max_num_ = 0, max_abstract_ = -1;
};

}  // namespace fdx::compose

#endif
