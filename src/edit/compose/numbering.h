// Numbering across the inputs. The first input that has a numbering part
// gives the base, kept with its ids. Every later input's picture bullets,
// abstract numberings and numbering instances are copied with ids after
// the highest the output holds (and each abstract numbering with an nsid
// of its own), so that its lists look as they did and count from their
// own start: no list of one document continues a list of another. A
// picture bullet's picture comes through the numbering part's own
// relationships (the caller's rel map in `maps`).
#ifndef FENNWICK_COMPOSE_NUMBERING_H
#define FENNWICK_COMPOSE_NUMBERING_H

#include <string_view>

#include "edit/compose/joined_part.h"
#include "edit/compose/markup_ids.h"

namespace fdx::compose {

// The input's tables of new ids, filled by NumberingJoin::add_input and
// read by the passes through IdMaps.
struct NumberingIds {
  IdTable num, abstract_num, pic_bullet;
  void clear() {
    num.clear();
    abstract_num.clear();
    pic_bullet.clear();
  }
};

class NumberingJoin {
 public:
  // Fills the input's tables (left empty for the base) and adds its
  // numbering to the part. `maps` must point at the tables.
  void add_input(int input, std::string_view xml, const IdMaps &maps, NumberingIds *ids, JoinedPart *part);

 private:
  long long max_num_ = 0, max_abstract_ = -1, max_pic_ = -1;
};

}  // namespace fdx::compose

#endif
