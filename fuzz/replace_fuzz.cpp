// Find and replace over fuzzed markup, through the package rewrite.
// Input layout: one option byte (bit 0 match case, bit 1 whole word), the
// find string, a NUL, the replacement, a NUL, then the document markup.
// Without the second NUL the replacement is null (occurrences deleted).
#include <cstring>

#include "fennwick_docx.h"
#include "fuzz_support.h"

namespace {

// Cuts [p, end) at the next NUL: returns the piece, p moves past the NUL.
// Null when there is no NUL left.
const uint8_t *take_cstr(const uint8_t *&p, const uint8_t *end) {
  const void *nul = p < end ? std::memchr(p, 0, static_cast<size_t>(end - p)) : nullptr;
  if (!nul) return nullptr;
  const uint8_t *piece = p;
  p = static_cast<const uint8_t *>(nul) + 1;
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string package = fuzz::small_package("<w:document><w:body/></w:document>");
  static const std::string output = fuzz::scratch_file("replaced.docx");
  if (size < 2) return 0;
  const uint8_t *p = data + 1, *end = data + size;
  const uint8_t *find = take_cstr(p, end);
  if (!find) return 0;
  const uint8_t *replace = take_cstr(p, end);
  const size_t xml_len = static_cast<size_t>(end - p);
  fdx::MallocPtr<char> xml = fuzz::terminated_copy(p, xml_len);
  fdx::MallocPtr<char> zip = fuzz::terminated_copy(reinterpret_cast<const uint8_t *>(package.data()), package.size());

  docx_doc doc{};
  doc.in_use = 1;
  doc.doc_xml = xml.get();
  doc.doc_xml_len = xml_len;
  doc.zip_data = zip.get();
  doc.zip_len = package.size();
  int count = -7;
  docx_clear_error();  // the work function leaves clearing to its callers
  const int rc = docx_replace_impl(&doc, reinterpret_cast<const char *>(find),
                                   reinterpret_cast<const char *>(replace), output.c_str(), &count,
                                   data[0] & 1, (data[0] >> 1) & 1);
  if (rc != 0) {
    fuzz::require(count == -7, "a failed replacement stored a count");
    fuzz::require(*docx_last_error() != '\0', "replacement failed without a message");
    return 0;
  }
  fuzz::require(count >= 0, "negative replacement count");
  if (count > 0) return 0;
  // Nothing found: the package holds the markup byte for byte.
  char *raw = nullptr;
  size_t raw_len = 0, len = 0;
  fuzz::require(docx_read_file(output.c_str(), &raw, &raw_len) == 0, "rewritten package unreadable");
  fdx::MallocPtr<char> written(raw), part(docx_zip_extract(raw, raw_len, "word/document.xml", &len));
  fuzz::require(part && len == xml_len && std::memcmp(part.get(), xml.get(), len) == 0,
                "unchanged replacement altered the document");
  return 0;
}
