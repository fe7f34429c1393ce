// The inline content of one paragraph in the rich reading, and how it is
// written: as GitHub Flavored Markdown, or as HTML for the cells of a
// table that a pipe table cannot hold.
//
// A paragraph is gathered as a list of pieces in document order, each with
// the formatting its run shows and the link it lies in. The writer joins
// adjacent text pieces of the same formatting and link before it writes
// any marker, moves white space outside the markers, and writes a marker
// only where a GFM reader takes it for emphasis; every other character GFM
// would read as markup is escaped, so the text reads back as itself.
#ifndef FENNWICK_RICH_INLINE_H
#define FENNWICK_RICH_INLINE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fdx::rich {

struct Format {
  bool bold = false, italic = false, strike = false, code = false, sup = false, sub = false;
  bool operator==(const Format &) const = default;
};

// A piece's text (and an image's target) lies in its paragraph's `chars`:
// a paragraph is gathered with no allocation per piece, and one gathered
// again in the same storage allocates nothing once it has grown.
struct Piece {
  enum class Kind : uint8_t { text, line_break, page_break, note_ref, image };
  Kind kind = Kind::text;
  Format fmt;
  int link = -1;  // index into the renderer's link targets, -1 outside links
  // text; alt text of an image; the label of a note reference
  size_t text_at = 0, text_len = 0;
  // an image's path or URL
  size_t target_at = 0, target_len = 0;
};

struct Paragraph {
  std::vector<Piece> pieces;
  std::string chars;  // the pieces' texts, each piece's after the last one's

  std::string_view text(const Piece &p) const noexcept { return {chars.data() + p.text_at, p.text_len}; }
  std::string_view target(const Piece &p) const noexcept { return {chars.data() + p.target_at, p.target_len}; }
  // Emptied, keeping the room its storage grew to.
  void clear() noexcept {
    pieces.clear();
    chars.clear();
  }
  // Whether anything but white space would be written.
  bool has_content() const noexcept;
  // Appends text with the formatting and link given (joined to the last
  // piece when that is text of the same kind).
  void add_text(std::string_view s, const Format &f, int link);
  // Appends a piece of another kind with its text (and target).
  void add(Piece::Kind kind, int link, std::string_view text = {}, std::string_view target = {});
  // Gives a piece a new text (kept after all others).
  void set_text(Piece &p, std::string_view s);
};

enum class Where : uint8_t {
  block,    // a paragraph or list item: hard breaks, line starts escaped
  heading,  // one line: breaks become spaces
  cell,     // a pipe-table cell: breaks become <br>, '|' escaped in code too
  html,     // inside an HTML table: HTML escaping and tags
};

// Writes the pieces [from, to) of a paragraph. `indent` begins each line
// after a hard break (a list item's continuation). `links` holds the
// targets the pieces' link indexes name. `lead` (a list label Word shows)
// is written first, as a text piece without formatting or link would be.
void write_inline(const Paragraph &p, size_t from, size_t to, Where where, std::string_view indent,
                  const std::vector<std::string> &links, std::string &out, std::string_view lead = {});

// Text escaped for HTML content or attribute values.
void append_html_escaped(std::string_view s, std::string &out);

// A link destination as GFM reads it back whole: in angle brackets when it
// holds spaces, parentheses or angle brackets.
void append_destination(std::string_view url, std::string &out);

}  // namespace fdx::rich

#endif
