// One input's body, carried into a merged document part that holds none of
// the input's other parts.
//
// Whatever in the body refers to another part of its package (a note, a
// comment, a header, a picture, a chart, a hyperlink's target) would
// dangle in the output, and word processors refuse a document whose note
// or header references lead nowhere. So the body is copied byte for byte
// except for these edits, each keeping all visible text:
//   - footnote, endnote and comment references and comment ranges go, as
//     do header and footer references in section properties, and elements
//     that are nothing without their part (alternative chunks,
//     subdocuments, ink, printer settings);
//   - an attribute naming a relationship goes (a hyperlink keeps its text
//     and anchor, a picture its place and size);
//   - a drawing, picture or object whose content cannot exist without its
//     part (a chart, a diagram, an OLE object, VML image data) goes whole,
//     unless it holds a text box (then only that content goes); an
//     alternative-content block whose choice holds such content is
//     replaced by its fallback where it has one;
//   - bookmark ids and names and drawing ids are made unique across the
//     inputs (unique_ids.h); a hyperlink to a renamed bookmark follows it.
#ifndef FENNWICK_CARRIED_BODY_H
#define FENNWICK_CARRIED_BODY_H

#include "edit/root_namespaces.h"
#include "edit/unique_ids.h"
#include "fennwick_docx.h"

namespace fdx {

// Appends the body markup [begin, end) of one input to `out`, edited as
// above. Declarations found on alternative-content blocks that are
// replaced go to `ns`. 0, or -1 when the buffer could not grow ("out of
// memory"). Call ids->next_input() before each input.
int carry_body(const char *begin, const char *end, const InputNamespaces &input, BodyIds *ids, RootNamespaces *ns,
               docx_buf *out);

}  // namespace fdx

#endif
