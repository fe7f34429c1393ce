// The renderer's ways of reaching one result, for the checks that hold
// them to it.
#ifndef FENNWICK_DOCX_READ_H
#define FENNWICK_DOCX_READ_H

#include <cstddef>
#include <string_view>

#include "fennwick_docx.h"
#include "common/helper_thread.h"

namespace fdx {

enum class ContentPath {
  fastest,   // paragraphs in one pass, else from tag lists, else searched
  lists,     // paragraphs and tables from tag lists where they can be
  searches,  // every block by the bounded searches alone
};

// docx_extract_content by the given path. Every path gives the same bytes.
int extract_content(const char *xml, size_t len, int format, docx_buf *buf, ContentPath path) noexcept;

// docx_extract_tables_json by the given path: tables from their tag lists
// where they can be (fastest and lists alike), or by the searches alone.
// Every path gives the same bytes.
int extract_tables(const char *xml, size_t len, docx_buf *buf, ContentPath path) noexcept;

// Where a render hands its text over in pieces while it goes, so that a
// large document's text never has to be held whole: the command prints
// each piece as it comes.
struct ContentDrain {
  // Takes the text rendered since the last piece. False ends the render
  // there, as when the rest is not wanted.
  bool (*take)(void *context, std::string_view piece);
  void *context;
  // A piece is handed over, between blocks, once it holds this many bytes.
  size_t piece_size;
};

// How a render may take its body in two parts, the second rendered by the
// helper while the first is. The second part starts at a block of the
// body's walk that the first then stops before; when the first finds no
// block starting exactly there, the second's text is dropped and the first
// goes on alone, so the text is the same whatever the split.
struct ContentSplit {
  HelperThread helper;
  // Where the second part starts; null for a likely block start near the
  // middle of the body.
  const char *at;
};

// docx_extract_content with its text handed to `drain` piece by piece: the
// pieces in order, then what buf holds at the end, are the text. With
// `split`, the body may be rendered in two parts (the second is handed over
// once the first is).
int extract_content_drained(const char *xml, size_t len, int format, docx_buf *buf, const ContentDrain &drain,
                            const ContentSplit *split = nullptr) noexcept;

}  // namespace fdx

#endif
