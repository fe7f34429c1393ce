// The renderer's ways of reaching one result, for the checks that hold
// them to it.
#ifndef FENNWICK_DOCX_READ_H
#define FENNWICK_DOCX_READ_H

#include <cstddef>

#include "fennwick_docx.h"

namespace fdx {

enum class ContentPath {
  fastest,   // paragraphs in one pass, else from tag lists, else searched
  lists,     // paragraphs and tables from tag lists where they can be
  searches,  // every block by the bounded searches alone
};

// docx_extract_content by the given path. Every path gives the same bytes.
int extract_content(const char *xml, size_t len, int format, docx_buf *buf, ContentPath path) noexcept;

}  // namespace fdx

#endif
