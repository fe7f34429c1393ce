// Markdown and plain text for the writers. The first byte picks the format
// and the writer (bit 1: the styled one, which reads GitHub Flavored
// Markdown); whatever a writer accepts must come back as a package that
// opens and renders.
#include "fennwick_docx.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string output = fuzz::scratch_file("written.docx");
  if (size == 0) return 0;
  const int format = data[0] & 1;
  const bool styled = (data[0] & 2) != 0;
  fdx::MallocPtr<char> text = fuzz::terminated_copy(data + 1, size - 1);
  const int written = styled ? docx_write_markdown(text.get(), output.c_str(), nullptr)
                             : docx_write(text.get(), format, output.c_str());
  if (written != 1) {
    fuzz::require(*docx_last_error() != '\0', "a write failed without a message");
    return 0;
  }
  const int h = docx_open(output.c_str());
  fuzz::require(h >= 0, "written package does not open");
  fuzz::require(docx_content(h, format) != nullptr, "written package does not render");
  if (const char *t = docx_tables(h)) fuzz::require(fuzz::is_json(t, true), "tables are not a JSON array");
  docx_close(h);
  return 0;
}
