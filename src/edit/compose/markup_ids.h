// The one pass that carries a piece of WordprocessingML from an input into
// the output: every id that names something in another part, or that must
// be unique in a document, is renamed through the input's maps; every
// other byte is copied as it is.
//
// What it renames: relationship ids (any attribute in a relationships
// prefix), style ids (pStyle, rStyle, tblStyle, basedOn, link, next,
// numStyleLink, styleLink), numbering ids (numId, abstractNumId, nsid,
// picture bullets),
// note and comment ids (references, ranges and the notes themselves),
// bookmark ids and names (and hyperlink anchors to them), drawing ids
// (wp:docPr), and paragraph and comment ids (para_ids.h) with the comment
// extensions' references to them. In a body it also notes where the sections end, so that the
// caller can place each input's section break.
#ifndef FENNWICK_COMPOSE_MARKUP_IDS_H
#define FENNWICK_COMPOSE_MARKUP_IDS_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "edit/compose/para_ids.h"
#include "edit/unique_ids.h"

namespace fdx::compose {

using IdTable = std::unordered_map<std::string, std::string>;

// How one input's markup is renamed. Unset members keep what they cover.
struct IdMaps {
  std::function<std::string(std::string_view)> rel;    // "" drops the attribute
  std::function<std::string(std::string_view)> style;
  const IdTable *num = nullptr, *abstract_num = nullptr, *pic_bullet = nullptr;
  const IdTable *footnote = nullptr, *endnote = nullptr, *comment = nullptr;
  BodyIds *ids = nullptr;  // bookmarks and drawings: kept where free
  ParaIds *para_ids = nullptr;  // paragraphs' and comments' ids: kept where free
  // The range is the comments part: its paragraph ids are referred to by
  // the comment extensions.
  bool comment_paragraphs = false;
  std::vector<std::string> rel_prefixes{"r"};
  // The style that paragraphs naming none get (the input's own default
  // paragraph style, where the output's default looks otherwise); empty:
  // none is written.
  std::string default_pstyle;
  // The bookmark names of the range were defined before the pass (so that
  // a reference ahead of its bookmark, as a table of contents has, finds
  // the name the bookmark gets): the pass only refers to them.
  bool names_defined = false;
  // A body whose final section properties the caller drops: what they
  // refer to is not carried.
  bool final_section_dropped = false;
  // Declarations every top element of the range carries (" xmlns:p=...").
  std::string top_decls;
};

// Where a body's sections end, in offsets of the text the pass wrote.
struct BodyShape {
  // The body's own final section properties (a child of the body).
  bool has_final = false;
  size_t final_begin = 0, final_end = 0;
  // The first section properties anywhere: where its break type stands
  // (the w:val of its w:type) or where a w:type would go.
  bool has_first = false;
  bool first_has_type = false;
  size_t type_val_begin = 0, type_val_end = 0;
  size_t type_insert_at = 0;
  size_t type_tag_begin = 0;       // the '<' of its w:type, when it has one
  size_t children_at = 0;          // just after its start tag
  // The header and footer types it names (bits: 1 default, 2 first, 4 even).
  unsigned header_types = 0, footer_types = 0;
  bool first_has_note_props = false;  // it sets its own footnote or endnote numbering
  bool first_is_empty_tag = false;  // <w:sectPr/>: [first_begin, first_end) is replaced
  size_t first_begin = 0, first_end = 0;
  // The last child of the body that is not a range marker, when it is a
  // paragraph whose properties can take section properties.
  bool last_is_paragraph = false;
  enum class Insert { before, ppr_empty, no_ppr } how = Insert::before;
  size_t insert_at = 0, insert_end = 0;
};

// Copies [p, end) into out through the maps. With `shape`, the range is a
// body's content and its sections are noted there.
void rewrite_markup(std::string_view in, const IdMaps &maps, std::string *out, BodyShape *shape = nullptr);

// rewrite_markup for a body whose ids all stay but its bookmarks',
// drawings' and paragraphs' (the first input's): those are found by their
// names alone, and
// only the body's last block is walked tag by tag for its shape. The
// first section of such a body is taken to be its last (its other
// section breaks are the input's own and keep their types).
void carry_first_body(std::string_view in, const IdMaps &maps, std::string *out, BodyShape *shape);

}  // namespace fdx::compose

#endif
