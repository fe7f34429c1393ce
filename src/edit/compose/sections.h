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
#include <string_view>

#include "edit/compose/markup_ids.h"

namespace fdx::compose {

enum class SectionBreak { new_page, continuous, none };

// `body` is an input's rewritten body content and `shape` what the pass
// noted in it. On return `body` is what the output body takes, and
// *final_sect the input's final section properties when they were not
// placed in the body (the last input, or every input with no break).
// What the first section of a later input gets: `note_props`, so that its
// notes count as they did on their own (note_restart()), and `refs`, the
// header and footer references it lacks (to empty ones), so that it shows
// no header of the document before it: a section without a reference of
// a kind takes the previous section's.
void place_section_break(std::string *body, const BodyShape &shape, SectionBreak brk, bool first, bool last,
                         const std::string &note_props, const std::string &refs, std::string *final_sect);

// The footnote and endnote properties of a section that restarts the
// numbering of both, in the format `settings` (an input's settings part)
// gives them for the whole document.
std::string note_restart(std::string_view settings);

}  // namespace fdx::compose

#endif
