// Where a GitHub Flavored Markdown text may be cut into pieces that
// cmark-gfm, parsing each alone, turns into exactly the blocks it makes of
// the whole: so that a long text is parsed piece by piece in little memory
// that stays in the cache, and on two threads.
//
// A cut goes before a line L where all of these hold:
//  - the text defines no link reference and no footnote (each is resolved
//    across the whole text; both need "]:", so a text that holds it is
//    never cut);
//  - the line before L is blank (or closes one of the blocks below), and L
//    starts in its first column with a letter, a digit not opening a list
//    item, '#', '_', '[', '|' or a byte of a non-ASCII character other
//    than a byte order mark: so L opens a top-level block of its own, and
//    every block before it that a blank line leaves open (list items, whose
//    text L is not indented to continue) closes there;
//  - no fenced code block and no HTML block of the kinds a blank line does
//    not end (script, pre, style; comments, processing instructions,
//    declarations, CDATA) is open at top level before L.
// The last is followed line by line, and only where it is certain: such a
// block opened in the first column right after a blank line (or a closed
// one) is open at top level until its closing line. Where an opening is
// not certain (one indented by one to three spaces, which may belong to a
// list item; one right after a line of text, which may be the text of an
// HTML block or a table; a tag that cmark-gfm's releases read differently),
// nothing after it is cut.
#ifndef FENNWICK_GFM_PIECES_H
#define FENNWICK_GFM_PIECES_H

#include <cstddef>
#include <string_view>
#include <vector>

namespace fdx {

// The ends of the pieces, in order, the last text.size(): each piece but
// the last `target` bytes or more, cut at the first line after that where
// a cut is sound. One piece when the text has no such line.
std::vector<size_t> markdown_piece_ends(std::string_view text, size_t target);

}  // namespace fdx

#endif
