// The rich reading: a document's body as GitHub Flavored Markdown that
// keeps its structure (headings from styles, numbered and nested lists,
// links, notes, pictures, tables), read with the XML tokenizer and the
// package's other parts.
#ifndef FENNWICK_RICH_RENDER_H
#define FENNWICK_RICH_RENDER_H

#include <string>
#include <vector>

#include "common/helper_thread.h"
#include "package/parts.h"

namespace fdx::rich {

// The option bits of docx_content_rich, one per kind of structure kept.
enum : unsigned {
  kLists = 1u << 0,
  kLinks = 1u << 1,
  kNotes = 1u << 2,
  kPictures = 1u << 3,
  kHeadings = 1u << 4,
  kHtmlTables = 1u << 5,
  kAll = (1u << 6) - 1,
};

// A picture the Markdown refers to that lies in the package.
struct MediaRef {
  std::string part;  // its part name
  std::string path;  // the relative path the Markdown names it by
};

struct Rendered {
  std::string markdown;
  std::vector<MediaRef> media;  // each part once, in order of first reference
  bool in_two_parts = false;    // the body was read in two parts at once (see render)
};

// Renders the held document. Never fails on the markup: what cannot be
// read is left out. Throws std::bad_alloc only. With a helper, a large
// body is read in two parts at once; the result is the same.
void render(const Parts &parts, unsigned options, Rendered &out, const HelperThread *helper = nullptr);

// Whether a path from the Markdown may be written under a directory: a
// relative path of plain names (no "..", ".", empty names, backslashes or
// control bytes).
bool safe_relative_path(std::string_view path) noexcept;

}  // namespace fdx::rich

#endif
