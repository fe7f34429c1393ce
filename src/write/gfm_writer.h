// The styled writer: GitHub Flavored Markdown (with footnotes) to a
// package with styles, lists, links, pictures and footnotes.
#ifndef FENNWICK_GFM_WRITER_H
#define FENNWICK_GFM_WRITER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fennwick_docx.h"
#include "common/helper_thread.h"
#include "common/owners.h"
#include "write/image_size.h"

namespace fdx {

// A picture embedded in the package, under word/media/.
struct MediaPart {
  std::string name;   // the entry name, "word/media/imageN.EXT"
  std::string bytes;  // the file as read
  ImageKind kind = ImageKind::none;
};

// What one walk of the Markdown tree builds: the parts that depend on the
// text. The package around them is styled_package's.
struct StyledBuild {
  Buf document;         // word/document.xml, whole
  Buf footnotes;        // word/footnotes.xml, whole; empty when the text has none
  Buf numbering_abstracts;  // an abstract list per ordered list
  Buf numbering_nums;       // the w:num elements, one per list; empty when there are none
  Buf document_rels;    // Relationship elements of the body's links and pictures
  Buf footnote_rels;    // and of the footnotes'
  std::vector<MediaPart> media;
};

// The document relationships the package writes itself take the ids
// below this; the walk numbers links and pictures from it.
constexpr int kFirstBodyRelId = 10;

// The size of the pieces a text is parsed in (see gfm_pieces.h): a
// piece's tree, some ten times its size, then stays in the cache from its
// parse to its walk, and each arena's memory is used again.
constexpr size_t kPieceTarget = size_t{64} << 10;

// Checks `text` as every writer does, and parses it and builds the parts.
// Pictures are read from `base_dir` (see gfm_writer.cpp for which paths
// are taken). A helper, when given, checks and parses pieces of a long
// text ahead of the walk. The parts are the same bytes with a helper and
// without, whatever `piece_target` is. 0, or -1 with the error text set
// (check_document_text's message for a text it refuses).
int build_styled(std::string_view text, std::string_view base_dir, StyledBuild *out,
                 const HelperThread *helper = nullptr, size_t piece_target = kPieceTarget);

// The whole call behind docx_write_markdown, arguments checked: `text`
// is the caller's up to its first NUL, so a caller that knows its length
// passes it rather than have it measured again.
int write_markdown(std::string_view text, const char *out_path, const docx_write_options *opts,
                   const HelperThread *helper);

}  // namespace fdx

#endif
