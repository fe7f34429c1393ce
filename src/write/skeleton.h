// The fixed opening and closing of every word/document.xml built from
// scratch (by the writer and the merge).
#ifndef FENNWICK_SKELETON_H
#define FENNWICK_SKELETON_H

#include <string_view>

namespace fdx {

constexpr std::string_view kXmlDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view kNsW =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
constexpr std::string_view kNsR =
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// The prolog is kXmlDecl, "<w:document", kNsW, kNsR, ">", "<w:body>" (226 bytes).
constexpr std::string_view kDocumentPrologue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:document"
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    "><w:body>";
static_assert(kDocumentPrologue.size() == 226);

// One US Letter portrait section with one-inch margins, then the end tags.
constexpr std::string_view kDocumentClosing =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>"
    "</w:sectPr></w:body></w:document>";
static_assert(kDocumentClosing.size() == 144);

}  // namespace fdx

#endif
