// Package bytes: the encrypted test, part extraction, then the whole open
// path on the bytes as a file, every reader on the handle, and a rewrite.
// Where the archive's own directory reads the bytes, libzip must read the
// same entries from them.
#include <zip.h>

#include <cstring>

#include "fennwick_docx.h"
#include "fuzz_support.h"
#include "package/package.h"

namespace {

// The entries as the directory reads them against libzip's reading.
void directory_agrees(const uint8_t *data, size_t size) {
  // Both readings below borrow the fuzzer's bytes through this pointer; nothing here copies or
  // frees them.
  const char *bytes = reinterpret_cast<const char *>(data);
  const fdx::Archive ours = fdx::open_archive(bytes, size);
  // The comparison binds only when the directory reading is certain. Otherwise the two may differ
  // freely, and libzip is not even asked.
  if (!ours.certain) return;
  fdx::Archive theirs;
  theirs.data = bytes;
  theirs.bytes = size;
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip not to free the buffer, which belongs to the caller.
  zip_source_t *src = zip_source_buffer_create(bytes, size, 0, &err);
  theirs.zip.reset(src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr);
  zip_error_fini(&err);
  // A successful open takes over the source and frees it with the archive. After a failed open it
  // still belongs to this function, so it is released here, and only then.
  if (src && !theirs.zip) zip_source_free(src);
  fuzz::require(theirs.zip != nullptr, "the directory is certain of bytes libzip refuses");
  const uint64_t n = fdx::entry_count(ours);
  // Equal counts come first, so that each index below is valid in both archives.
  fuzz::require(n == fdx::entry_count(theirs), "entry counts differ");
  for (uint64_t i = 0; i < n; ++i) {
    fuzz::require(fdx::entry_name(ours, i) == fdx::entry_name(theirs, i), "entry names differ");
    fuzz::require(fdx::is_directory(ours, i) == fdx::is_directory(theirs, i), "directory flags differ");
    fdx::EntryInfo a, b;
    fuzz::require(fdx::entry_info(ours, i, &a) && fdx::entry_info(theirs, i, &b), "entry without its sizes");
    fuzz::require(a.size == b.size && a.comp_size == b.comp_size && a.crc == b.crc && a.method == b.method &&
                      a.encrypted == b.encrypted,
                  "entry sizes, CRC or method differ");
    size_t la = 0, lb = 0;
    fdx::MallocPtr<char> ea = fdx::extract_entry(ours, i, &la), eb = fdx::extract_entry(theirs, i, &lb);
    // Two failed extractions agree as long as both lengths match. The bytes are compared only when
    // both blocks exist and la equals lb, so memcmp stays inside each.
    fuzz::require(!ea == !eb && la == lb && (!ea || std::memcmp(ea.get(), eb.get(), la) == 0),
                  "extracted bytes differ");
  }
}

void extract(const uint8_t *data, size_t size, const char *name) {
  // Starts at 1 so that a failed extraction which leaves the length alone is caught: a null part
  // must come with 0.
  size_t len = 1;
  fdx::MallocPtr<char> part(docx_zip_extract(reinterpret_cast<const char *>(data), size, name, &len));
  fuzz::require(part ? part.get()[len] == '\0' : len == 0, "extracted part without its terminator");
  fuzz::require(part || *docx_last_error(), "extraction failed without a message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Static, so the paths are made once per process and each input overwrites the files of the one
  // before.
  static const std::string input = fuzz::scratch_file("input.docx");
  static const std::string output = fuzz::scratch_file("output.docx");

  directory_agrees(data, size);
  docx_detect_encrypted(reinterpret_cast<const char *>(data), size);
  extract(data, size, "word/document.xml");
  extract(data, size, "docProps/core.xml");

  fuzz::write_file(input, data, size);
  const int h = docx_open(input.c_str());
  if (h < 0) {
    fuzz::require(*docx_last_error() != '\0', "docx_open failed without a message");
    return 0;
  }
  // The record belongs to the handle table and stays valid until docx_close(h), so it can still be
  // compared after the second open.
  const docx_doc *d = docx_doc_get(h);
  fuzz::require(d && d->doc_xml && d->doc_xml[d->doc_xml_len] == '\0', "open document without its main part");
  // Formats 0 and 1 are Markdown and plain text. Null is an accepted answer here, for instance
  // when the markup has no w:body.
  docx_content(h, 0);
  docx_content(h, 1);
  // The text lies in the thread's result buffer, so it is checked before docx_info overwrites it.
  if (const char *t = docx_tables(h)) fuzz::require(fuzz::is_json(t, true), "tables are not a JSON array");
  if (const char *i = docx_info(h)) fuzz::require(fuzz::is_json(i, false), "info is not a JSON object");
  // A find string that no document holds: the copy must keep the part.
  if (docx_text_replace(h, "\x01\x02", "x", output.c_str()) == 0) {
    const int h2 = docx_open(output.c_str());
    fuzz::require(h2 >= 0, "rewritten package does not open");
    const docx_doc *d2 = docx_doc_get(h2);
    fuzz::require(d2->doc_xml_len == d->doc_xml_len && std::memcmp(d2->doc_xml, d->doc_xml, d->doc_xml_len) == 0,
                  "unchanged rewrite altered the main part");
    docx_close(h2);
  }
  // The table has 64 slots and the process runs many inputs. A handle kept per input would soon
  // make each docx_open fail and end the run at the early return above.
  docx_close(h);
  return 0;
}
