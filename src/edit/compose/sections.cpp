/*
 * Moves an input's final section properties from its body into its last paragraph, and gives the
 * first section of a later input its break type, note properties and header references. The places
 * come from BodyShape as byte offsets, so the body must not change between the pass that noted
 * them and place_section_break(). Edits there run from back to front or correct the offsets that
 * follow. note_restart() works apart from this, building note properties from a settings part.
 */
#include "edit/compose/sections.h"

#include <string_view>

#include "edit/compose/tags.h"

namespace fdx::compose {

namespace {

std::string type_tag(SectionBreak brk) {
  return std::string("<w:type w:val=\"") + (brk == SectionBreak::continuous ? "continuous" : "nextPage") + "\"/>";
}

// Sets the break type of the section whose properties begin at `begin`
// in `s` (offsets as the pass noted them, less `shift`). Returns how many
// bytes `s` grew by.
long set_type(std::string *s, const BodyShape &sh, size_t shift, SectionBreak brk, const std::string &note_props,
              const std::string &refs) {
  const std::string value = brk == SectionBreak::continuous ? "continuous" : "nextPage";
  // A section with note properties of its own keeps them, and the given ones are left out so that
  // the element does not appear twice.
  const std::string notes = sh.first_has_note_props ? std::string() : note_props;
  const size_t before = s->size();
  // An empty tag has no inside to insert at, so a start and end tag with the new children take its
  // place.
  if (sh.first_is_empty_tag) {
    s->replace(sh.first_begin - shift, sh.first_end - sh.first_begin,
               "<w:sectPr>" + refs + note_props + type_tag(brk) + "</w:sectPr>");
  } else {
    // The later places first, so that the earlier offsets hold.
    if (sh.first_has_type) {
      s->replace(sh.type_val_begin - shift, sh.type_val_end - sh.type_val_begin, value);
      s->insert(sh.type_tag_begin - shift, notes);
    } else {
      s->insert(sh.type_insert_at - shift, notes + type_tag(brk));
    }
    s->insert(sh.children_at - shift, refs);
  }
  return static_cast<long>(s->size()) - static_cast<long>(before);
}

}  // namespace

void place_section_break(std::string *body, const BodyShape &shape, SectionBreak brk, bool first, bool last,
                         const std::string &note_props, const std::string &refs, std::string *final_sect) {
  std::string sect;
  size_t insert_at = shape.insert_at, insert_end = shape.insert_end;
  // The cut leaves every offset before final_begin valid, and the check below accepts an insertion
  // point only up to there.
  if (shape.has_final && shape.final_end <= body->size() && shape.final_begin < shape.final_end) {
    sect = body->substr(shape.final_begin, shape.final_end - shape.final_begin);
    body->erase(shape.final_begin, shape.final_end - shape.final_begin);
  }
  const bool paragraph_ok = shape.last_is_paragraph && (!shape.has_final || insert_at <= shape.final_begin);
  if (!first && brk != SectionBreak::none) {
    const bool first_in_final = shape.has_final && shape.has_first && shape.first_begin >= shape.final_begin &&
                                shape.first_begin < shape.final_end;
    // With no section noted, or with the final one not cut out, there is nothing to edit and the
    // properties are built new.
    if (!shape.has_first || (sect.empty() && first_in_final)) {
      sect = "<w:sectPr>" + refs + note_props + type_tag(brk) + "</w:sectPr>";
    } else if (first_in_final) {
      // The offsets count from the start of the body, but `sect` starts at final_begin: with
      // final_begin 900, offset 950 is byte 50 here.
      set_type(&sect, shape, shape.final_begin, brk, note_props, refs);
    } else {
      const size_t at = shape.first_has_type ? shape.type_val_begin
                        : shape.first_is_empty_tag ? shape.first_begin
                                                   : shape.type_insert_at;
      const long grew = set_type(body, shape, 0, brk, note_props, refs);
      // An edit before the insertion point moves it. Changing nextPage to continuous with nothing
      // else added grows the body by 2, so 500 becomes 502; the opposite change shrinks it, hence
      // the signed sum.
      if (at < insert_at) {
        insert_at = static_cast<size_t>(static_cast<long>(insert_at) + grew);
        insert_end = static_cast<size_t>(static_cast<long>(insert_end) + grew);
      }
    }
  }
  if (last || brk == SectionBreak::none) {
    *final_sect = std::move(sect);
    return;
  }
  // Without a section end here, this input's content would fall into the section of the next one.
  if (sect.empty()) sect = "<w:sectPr/>";
  // The size check also keeps insert() and replace() below from throwing on an offset past the
  // end.
  if (!paragraph_ok || insert_at > body->size()) {
    *body += "<w:p><w:pPr>" + sect + "</w:pPr></w:p>";
    return;
  }
  // Section properties must stand inside w:pPr: it is there already, is an empty tag to be
  // replaced by a pair, or has to be made.
  switch (shape.how) {
    case BodyShape::Insert::before: body->insert(insert_at, sect); break;
    case BodyShape::Insert::ppr_empty: body->replace(insert_at, insert_end - insert_at, "<w:pPr>" + sect + "</w:pPr>"); break;
    case BodyShape::Insert::no_ppr: body->insert(insert_at, "<w:pPr>" + sect + "</w:pPr>"); break;
  }
  final_sect->clear();
}

std::string note_restart(std::string_view settings) {
  // A section's note properties hold pos, numFmt, numStart and numRestart
  // in this order; the document's also name its separators, which stay
  // the document's.
  std::string out;
  for (std::string_view kind : {std::string_view("footnotePr"), std::string_view("endnotePr")}) {
    const std::string element = "w:" + std::string(kind);
    // Counting starts at 1 unless the settings give a start of their own.
    std::string pos, fmt, start = "<w:numStart w:val=\"1\"/>";
    Tag t;
    if (find_element(settings.data(), settings.data() + settings.size(), element, &t) && t.kind == TagKind::start) {
      const char *end = element_end(t, settings.data() + settings.size());
      // When no end tag is found, the walk runs to the end of the settings.
      TagWalk w(t.end, end ? end : settings.data() + settings.size());
      Tag c;
      while (w.next(&c)) {
        if (c.kind != TagKind::empty) continue;
        const std::string raw(c.begin, static_cast<size_t>(c.end - c.begin));
        if (c.name == "w:pos") pos = raw;
        else if (c.name == "w:numFmt") fmt = raw;
        else if (c.name == "w:numStart") start = raw;
      }
    }
    // Joined in the fixed order whatever order the settings had. An input that sets only a
    // footnote format gets that format, start 1 and a restart in each section for footnotes, and
    // just the last two for endnotes.
    out += "<" + element + ">" + pos + fmt + start + "<w:numRestart w:val=\"eachSect\"/></" + element + ">";
  }
  return out;
}

}  // namespace fdx::compose
