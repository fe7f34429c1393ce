// Each input's section break. An input's final section properties (a
// child of its body) end its last section; in the output they move into
// the input's last paragraph (or a new empty one after a table), where a
// section break stands in WordprocessingML, so that page size, margins,
// columns, headers and footers stay the input's own. The break type goes
// on the first section of every later input: a new page or continuous.
// With no break at all, later inputs' final section properties are
// dropped and their content flows on under the first input's.
#ifndef FENNWICK_COMPOSE_SECTIONS_H
#define FENNWICK_COMPOSE_SECTIONS_H

#include <string>

#include "edit/compose/markup_ids.h"

namespace fdx::compose {

enum class SectionBreak { new_page, continuous, none };

// `body` is an input's rewritten body content and `shape` what the pass
// noted in it. On return `body` is what the output body takes, and
// *final_sect the input's final section properties when they were not
// placed in the body (the last input, or every input with no break).
void place_section_break(std::string *body, const BodyShape &shape, SectionBreak brk, bool first, bool last,
                         std::string *final_sect);

}  // namespace fdx::compose

#endif
