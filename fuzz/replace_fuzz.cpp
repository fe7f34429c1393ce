// Find and replace over fuzzed markup, through the package rewrite.
// Input layout: one option byte (bit 0 match case, bit 1 whole word), the
// find string, a NUL, the replacement, a NUL, then the document markup.
// Without the second NUL the replacement is null (occurrences deleted).
//
// With bit 2 of the option byte set, many pairs: find, NUL, replacement,
// NUL, again and again until an empty find (a lone NUL), then the markup.
// They go through docx_replace_many's work; one pair is also replaced
// alone and beside a find that cannot occur, and the two must agree: the
// trie of many finds and the matcher of one give the same document.
#include <cstring>
#include <string>
#include <vector>

#include "edit/replace_many.h"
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

// The main part of a package written to path.
std::string written_part(const std::string &path) {
  char *raw = nullptr;
  size_t raw_len = 0, len = 0;
  fuzz::require(docx_read_file(path.c_str(), &raw, &raw_len) == 0, "rewritten package unreadable");
  fdx::MallocPtr<char> written(raw), part(docx_zip_extract(raw, raw_len, "word/document.xml", &len));
  fuzz::require(part != nullptr, "rewritten package without its document");
  return std::string(part.get(), len);
}

// A find that no decoded text holds unless the stored bytes do: references
// decode to characters below U+10000, whose UTF-8 never has 0xFF.
constexpr char kNowhere[] = "\xFF\xFE\xFF";

int many_pairs(const docx_doc &base, const uint8_t *p, const uint8_t *end, unsigned options,
               const std::string &output) {
  static const std::string alone = fuzz::scratch_file("alone.docx");
  constexpr size_t kMaxPairs = 64;
  std::vector<const char *> finds, reps;
  for (;;) {
    const uint8_t *find = take_cstr(p, end);
    if (!find) return 0;
    if (!*find) break;
    const uint8_t *rep = take_cstr(p, end);
    if (!rep || finds.size() == kMaxPairs) return 0;
    finds.push_back(reinterpret_cast<const char *>(find));
    reps.push_back(reinterpret_cast<const char *>(rep));
  }
  const size_t xml_len = static_cast<size_t>(end - p);
  fdx::MallocPtr<char> xml = fuzz::terminated_copy(p, xml_len);
  docx_doc doc = base;
  doc.doc_xml = xml.get();
  doc.doc_xml_len = xml_len;
  const bool single = finds.size() == 1;
  if (single) {  // the find that cannot occur makes it a trie of two
    finds.push_back(kNowhere);
    reps.push_back("x");
  }
  std::vector<int> counts(finds.size(), -7);
  int total = -7;
  docx_clear_error();
  if (fdx::replace_many(&doc, finds.data(), reps.data(), finds.size(), output.c_str(), options, counts.data(),
                        nullptr, &total) != 0) {
    fuzz::require(total == -7 && counts[0] == -7, "a failed replacement stored a count");
    fuzz::require(*docx_last_error() != '\0', "replacement failed without a message");
    return 0;
  }
  long sum = 0;
  for (int c : counts) {
    fuzz::require(c >= 0, "negative replacement count");
    sum += c;
  }
  fuzz::require(sum == total, "counts per pair do not add up to the total");
  const bool nowhere_stored =
      std::string_view(xml.get(), xml_len).find(std::string_view(kNowhere, 3)) != std::string_view::npos;
  if (!single || nowhere_stored) return 0;
  int count = -7;
  fuzz::require(docx_replace_impl(&doc, finds[0], reps[0], alone.c_str(), &count, options & 1,
                                  (options >> 1) & 1) == 0,
                "one pair failed alone where it passed among two");
  fuzz::require(count == counts[0] && counts[1] == 0, "one pair counted differently alone");
  fuzz::require(written_part(alone) == written_part(output), "one pair replaced differently alone");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string package = fuzz::small_package("<w:document><w:body/></w:document>");
  static const std::string output = fuzz::scratch_file("replaced.docx");
  if (size < 2) return 0;
  if (data[0] & 4) {
    fdx::MallocPtr<char> zip =
        fuzz::terminated_copy(reinterpret_cast<const uint8_t *>(package.data()), package.size());
    docx_doc base{};
    base.in_use = 1;
    base.zip_data = zip.get();
    base.zip_len = package.size();
    const unsigned options = ((data[0] & 1) ? DOCX_REPLACE_MATCH_CASE : 0u) |
                             ((data[0] & 2) ? DOCX_REPLACE_WHOLE_WORD : 0u) | DOCX_REPLACE_ALL_PARTS;
    return many_pairs(base, data + 1, data + size, options, output);
  }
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
