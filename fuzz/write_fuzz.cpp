// Markdown and plain text for the writer. The first byte picks the format;
// whatever the writer accepts must come back as a package that opens and
// renders.
#include "fennwick_docx.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string output = fuzz::scratch_file("written.docx");
  if (size == 0) return 0;
  const int format = data[0] & 1;
  fdx::MallocPtr<char> text = fuzz::terminated_copy(data + 1, size - 1);
  if (docx_write(text.get(), format, output.c_str()) != 1) {
    fuzz::require(*docx_last_error() != '\0', "docx_write failed without a message");
    return 0;
  }
  const int h = docx_open(output.c_str());
  fuzz::require(h >= 0, "written package does not open");
  fuzz::require(docx_content(h, format) != nullptr, "written package does not render");
  if (const char *t = docx_tables(h)) fuzz::require(fuzz::is_json(t, true), "tables are not a JSON array");
  docx_close(h);
  return 0;
}
