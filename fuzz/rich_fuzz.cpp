// The rich reading on any bytes: the input is cut at NUL bytes into the
// document part, styles, numbering, footnotes and endnotes of a package
// built with libzip, whose relationships name all of them (and a picture
// and a link). The reading must not fail, must give the same text twice
// from one parts view, and the tokenizer must tile each part exactly.
#include <zip.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "markup/xml_tokens.h"
#include "package/parts.h"
#include "read/rich_render.h"

namespace {

// Targets are relative to word/. The relationships are fixed while the parts vary: an input with a
// single NUL supplies only the document and styles, so rId2 to rId4 then name parts the package
// lacks.
constexpr std::string_view kRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "numbering\" Target=\"numbering.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "footnotes\" Target=\"footnotes.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "endnotes\" Target=\"endnotes.xml\"/>"
    "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
    "Target=\"media/image1.png\"/>"
    "<Relationship Id=\"rId6\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "hyperlink\" Target=\"https://example.com/(x)\" TargetMode=\"External\"/></Relationships>";

// Stores parts[k] under kNames[k], so the order of the pieces decides their roles. The archive is
// written to a scratch file and read back, and its bytes are returned.
std::string package(const std::vector<std::string_view> &parts) {
  static constexpr const char *kNames[] = {"word/document.xml", "word/styles.xml", "word/numbering.xml",
                                           "word/footnotes.xml", "word/endnotes.xml"};
  const std::string path = fuzz::scratch_file("rich-package.zip");
  int err = 0;
  // ZIP_TRUNCATE discards the archive an earlier input left at this path; without it, old entries
  // would still be there.
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  fuzz::require(za != nullptr, "cannot create the package");
  // The buffer source keeps a pointer, not a copy, and libzip reads it during zip_close. Whatever
  // is passed as bytes must therefore live until then, as the literals and the views into the
  // fuzzer's input do.
  auto add = [&](const char *name, std::string_view bytes) {
    zip_source_t *src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    fuzz::require(src && zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8) >= 0, "cannot add to the package");
  };
  add("_rels/.rels",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"r\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>");
  add("word/_rels/document.xml.rels", kRels);
  add("word/media/image1.png", "PNG");
  for (size_t k = 0; k < parts.size() && k < std::size(kNames); ++k) add(kNames[k], parts[k]);
  // Nothing is written to the file before this call, so reading it back has to come after.
  fuzz::require(zip_close(za) == 0, "cannot write the package");
  FILE *f = std::fopen(path.c_str(), "rb");
  fuzz::require(f != nullptr, "cannot read the package");
  std::string out;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.append(chunk, n);
  std::fclose(f);
  return out;
}

// Each token must begin where the previous one ended, inside the part's own memory. After tokens
// of 3 and 4 bytes, covered is 7 and the next raw must start at offset 7. Refusing empty tokens
// also bounds the loop, since each step covers at least one byte.
void check_tiling(std::string_view part) {
  fdx::xml::Tokenizer tk(part);
  size_t covered = 0;
  for (fdx::xml::Token t = tk.next(); t.kind != fdx::xml::Kind::done; t = tk.next()) {
    fuzz::require(t.raw.data() == part.data() + covered && !t.raw.empty(), "tokens do not tile the input");
    fuzz::require(tk.depth() >= 0, "negative depth");
    covered += t.raw.size();
  }
  fuzz::require(covered == part.size(), "tokens stop before the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  std::vector<std::string_view> parts;
  // Yields one to five pieces. Empty input gives one empty piece, so parts[0] exists; "a", NUL,
  // "b" gives two; "a", NUL gives "a" and an empty piece. Bytes after a fifth NUL are dropped.
  for (size_t at = 0; parts.size() < 5;) {
    const size_t nul = input.find('\0', at);
    parts.push_back(input.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  // The pieces are tokenized as raw bytes, whether or not they are well formed.
  for (std::string_view p : parts) check_tiling(p);

  std::string zip = package(parts);
  // A copy, because the record needs a writable pointer with a NUL after the counted bytes, and a
  // piece of the input has neither.
  std::string main(parts[0]);
  // The record is filled by hand instead of through docx_open. It borrows its storage from zip and
  // main, takes no table slot and must not be passed to docx_close; core_xml stays null, as for a
  // package without core properties.
  docx_doc doc{};
  doc.in_use = 1;
  doc.zip_data = zip.data();
  doc.zip_len = zip.size();
  doc.doc_xml = main.data();
  doc.doc_xml_len = main.size();
  const fdx::Parts view(doc);
  fdx::rich::Rendered first, again, bare;
  fdx::rich::render(view, fdx::rich::kAll, first);
  // Uses the same view on purpose: whatever the first reading left in it must not change the text.
  fdx::rich::render(view, fdx::rich::kAll, again);
  fuzz::require(first.markdown == again.markdown, "a second reading differs");
  // With no option bits the optional structures are off. The result is compared with nothing; the
  // reading only has to complete.
  fdx::rich::render(view, 0, bare);
  return 0;
}
