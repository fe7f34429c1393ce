// The merge's JSON list. The fixture files below sit in the working folder
// under short names, so a fuzzed list can name them; the seeds and the
// dictionary use those names.
#include "fennwick_docx.h"
#include "fuzz_support.h"

namespace {

void make_fixtures() {
  const std::string a = fuzz::small_package(
      "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>Alpha</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr></w:body></w:document>");
  const std::string b = fuzz::small_package(
      "<w:document><w:body><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr>"
      "</w:tbl></w:body></w:document>");
  const std::string nobody = fuzz::small_package("<w:document><w:p/></w:document>");
  const std::string unclosed = fuzz::small_package("<w:document><w:body><w:p>");
  static const char compound[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 compound";
  const std::pair<const char *, std::string> files[] = {
      {"a.docx", a}, {"b.docx", b}, {"n.docx", nobody}, {"u.docx", unclosed},
      {"e.docx", std::string(compound, sizeof compound - 1)}, {"x.docx", "not a zip"},
  };
  for (const auto &[name, bytes] : files) fuzz::write_file(fuzz::scratch_file(name), bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  make_fixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string output = fuzz::scratch_file("merged.docx");
  fdx::MallocPtr<char> json = fuzz::terminated_copy(data, size);
  if (docx_merge_impl(json.get(), output.c_str()) != 0) return 0;
  const int h = docx_open(output.c_str());
  fuzz::require(h >= 0, "merged package does not open");
  docx_close(h);
  return 0;
}
