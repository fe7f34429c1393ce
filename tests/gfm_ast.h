// GitHub Flavored Markdown read back by cmark-gfm, the reference reader,
// and summed up by structure so that tests compare what a reader sees
// rather than the bytes the library wrote.
#ifndef FDX_TESTS_GFM_AST_H
#define FDX_TESTS_GFM_AST_H

#include <string>
#include <vector>

namespace gfm {

struct Ast {
  // Each list item as "DEPTH:NUMBER TEXT": depth from 1, the number an
  // ordered item shows or "-" for a bullet, the text of its first block.
  std::vector<std::string> items;
  std::vector<std::string> headings;  // "LEVEL TEXT"
  std::vector<std::string> paragraphs;  // text of paragraphs outside lists, tables, notes and quotes
  std::vector<std::string> links;     // destinations
  std::vector<std::string> images;    // "DESTINATION ALT"
  std::vector<std::string> notes;     // footnote definitions' text, in the order the reader numbers them
  std::vector<std::string> note_refs; // footnote references, as the reader numbers them
  std::vector<std::vector<std::vector<std::string>>> tables;  // rows of cell texts
  std::vector<std::vector<std::string>> quotes;  // each block quote's paragraphs' text
  std::vector<std::string> code_blocks;
  std::vector<std::string> html_blocks;
  std::vector<std::string> marks;     // "strong:TEXT", "emph:TEXT", "del:TEXT", "code:TEXT"
  int breaks = 0;                     // hard line breaks
  int rules = 0;                      // thematic breaks
  std::string text;                   // all text, blocks separated by newlines
};

Ast parse(const std::string &markdown);

}  // namespace gfm

#endif
