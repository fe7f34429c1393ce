// Parts every new package holds unchanged, whichever writer builds it:
// the package relationships (main part, core and extended properties) and
// the extended properties.
#ifndef FENNWICK_FIXED_PARTS_H
#define FENNWICK_FIXED_PARTS_H

#include <string_view>

namespace fdx {

// The targets carry no leading slash, so they resolve from the package root and have to match the
// entry names a writer uses: the first equals kMainPart and the second kCorePart in package.h.
// Each Id must stay unique within this part.
constexpr std::string_view kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/>"
    "</Relationships>";
// Stops the build when an edit changes the length; one that keeps it at 590 bytes passes
// unnoticed. The count leaves out the terminating NUL.
static_assert(kPackageRels.size() == 590);

// The adjacent literals join with nothing between them, so the space that opens each xmlns line is
// what separates the attributes.
constexpr std::string_view kAppProps =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Properties"
    " xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\""
    " xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>fennwick-docx-tools</Application></Properties>";
// The \r\n counts as two bytes here, making the first literal 57 of the 290.
static_assert(kAppProps.size() == 290);

}  // namespace fdx

#endif
