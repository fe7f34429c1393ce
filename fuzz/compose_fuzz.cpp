// The merge that keeps each document whole. The input is cut at "\x01"
// bytes into the parts of one package: its main part, styles, numbering,
// footnotes, comments, a header and the main part's relationships. That
// package is merged after a fixed first one holding the same kinds of
// parts and again after itself, so that every id of the second copy
// clashes; the output must open and its main part must hold a body.
#include <zip.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fennwick_docx.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The package named `name` in the scratch folder, from up to seven parts.
std::string write_package(const char *name, const std::vector<std::string_view> &parts) {
  // The index ties everything together: parts[k] is stored under kNames[k] and related by
  // kTypes[k], so both tables and the order of the input's cuts must change together. Entry 0 is
  // the main part, which owns the relationships and so has no type here.
  static constexpr const char *kNames[] = {"word/document.xml", "word/styles.xml", "word/numbering.xml",
                                           "word/footnotes.xml", "word/comments.xml", "word/header1.xml"};
  static constexpr const char *kTypes[] = {"", "styles", "numbering", "footnotes", "comments", "header"};
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Ids follow the index, so the header gets rId5, the id the fixed first document refers to.
  // Skipping five characters drops "word/", as targets are relative to the main part's folder:
  // "word/styles.xml" becomes "styles.xml". All five are declared even when the input supplied
  // fewer parts.
  for (size_t k = 1; k < 6; ++k)
    rels += "<Relationship Id=\"rId" + std::to_string(k) + "\" Type=\"" + std::string(kRelType) + kTypes[k] +
            "\" Target=\"" + std::string(kNames[k] + 5) + "\"/>";
  rels += "<Relationship Id=\"rIdImg\" Type=\"" + std::string(kRelType) + "image\" Target=\"media/image1.png\"/>";
  // A seventh part replaces the built relationships whole, even when it is empty.
  std::string main_rels = parts.size() > 6 ? std::string(parts[6]) : rels + "</Relationships>";
  const std::string path = fuzz::scratch_file(name);
  int err = 0;
  // ZIP_TRUNCATE discards what the previous input left under the same name.
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  fuzz::require(za != nullptr, "cannot create a package");
  std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + std::string(kRelType) + "officeDocument\" Target=\"word/document.xml\"/>"
       "</Relationships>"},
      {"word/_rels/document.xml.rels", main_rels},
      {"word/media/image1.png", "\x89PNG\r\n\x1a\n-not-really-an-image"},
  };
  // The vector must be complete before the first source is made: growing it moves the strings, and
  // a short string keeps its bytes inside the object, so a source's pointer would dangle.
  for (size_t k = 0; k < parts.size() && k < 6; ++k) entries.emplace_back(kNames[k], std::string(parts[k]));
  for (const auto &[entry, bytes] : entries) {
    // The final 0 leaves the bytes owned by entries. libzip reads them only in zip_close, so
    // entries has to live until then.
    zip_source_t *src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    fuzz::require(src && zip_file_add(za, entry.c_str(), src, ZIP_FL_ENC_UTF_8) >= 0, "cannot add a part");
  }
  fuzz::require(zip_close(za) == 0, "cannot write a package");
  return path;
}

constexpr std::string_view kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

}  // namespace

// libFuzzer calls this once before the first input, so first.docx is written a single time and
// reused by every run.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const std::string w(kW);
  // Six parts and no seventh, so write_package supplies the relationships and rId5 reaches the
  // header. Style H, numbering 1, footnote 1 and bookmark 0 are ids for the fuzzed package to
  // clash with.
  write_package("first.docx",
                {"<w:document " + w + "><w:body><w:p><w:pPr><w:pStyle w:val=\"H\"/><w:numPr><w:numId w:val=\"1\"/>"
                 "</w:numPr></w:pPr><w:bookmarkStart w:id=\"0\" w:name=\"_GoBack\"/><w:r><w:t>x</w:t>"
                 "<w:footnoteReference w:id=\"1\"/></w:r><w:bookmarkEnd w:id=\"0\"/></w:p><w:sectPr>"
                 "<w:headerReference w:type=\"default\" r:id=\"rId5\"/></w:sectPr></w:body></w:document>",
                 "<w:styles " + w + "><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"H\"><w:name "
                 "w:val=\"h\"/></w:style></w:styles>",
                 "<w:numbering " + w + "><w:abstractNum w:abstractNumId=\"0\"><w:nsid w:val=\"1\"/></w:abstractNum>"
                 "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>",
                 "<w:footnotes " + w + "><w:footnote w:id=\"1\"><w:p/></w:footnote></w:footnotes>",
                 "<w:comments " + w + "/>", "<w:hdr " + w + "><w:p/></w:hdr>"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string_view> parts;
  const std::string_view in(reinterpret_cast<const char *>(data), size);
  size_t at = 0;
  // "A\x01\x01B" gives "A", "" and "B": a main part, empty styles and numbering. An empty input
  // still yields one empty main part, and a trailing cut yields an empty last part. Whatever
  // follows the seventh cut is dropped.
  while (parts.size() < 7) {
    const size_t cut = in.find('\x01', at);
    parts.push_back(in.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
    if (cut == std::string_view::npos) break;
    at = cut + 1;
  }
  const std::string second = write_package("second.docx", parts);
  static const std::string first = fuzz::scratch_file("first.docx");
  static const std::string output = fuzz::scratch_file("composed.docx");
  // Each option set merges the same packages again and writes over the same output.
  for (unsigned options : {0u, DOCX_MERGE_CONTINUOUS | DOCX_MERGE_FIRST_STYLES, DOCX_MERGE_NO_BREAK}) {
    const char *paths[] = {first.c_str(), second.c_str(), second.c_str()};
    // Fuzzed parts may well be refused, so a merge that reports failure is no finding; only one
    // that reports success has its output checked.
    if (!docx_merge_documents(paths, 3, output.c_str(), options)) continue;
    const int h = docx_open(output.c_str());
    fuzz::require(h >= 0, "merged package does not open");
    fuzz::require(docx_content(h, DOCX_FORMAT_PLAIN) != nullptr, "merged package has no body");
    docx_close(h);
  }
  return 0;
}
