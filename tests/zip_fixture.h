// Test fixtures built with libzip directly, never with the library's own
// writer, so a fault in one side cannot hide a fault in the other.
#ifndef FDX_TESTS_ZIP_FIXTURE_H
#define FDX_TESTS_ZIP_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct Entry {
  std::string name;
  std::string data;
  bool deflate = true;       // false: stored
  bool directory = false;    // add as a directory entry (data ignored)
};

// Writes a ZIP archive with the entries in order.
void write_zip(const std::string &path, const std::vector<Entry> &entries);
// The same archive as bytes.
std::string zip_bytes(const std::vector<Entry> &entries);

// A word/document.xml around a body's inner markup, with the w and r
// namespaces (and any extra root attributes) on the root element.
std::string document_xml(const std::string &body_inner, const std::string &extra_root_attrs = "");

// The usual parts of a small DOCX around a given document.xml; core.xml is
// included unless `core` is empty and `with_core` is false.
std::vector<Entry> docx_entries(const std::string &document, const std::string &core = "",
                                bool with_core = true);
// write_zip(path, docx_entries(...)).
void write_docx(const std::string &path, const std::string &document, const std::string &core = "",
                bool with_core = true);

// Every entry of an archive, read with libzip: names in central-directory
// order with their uncompressed contents. Directory entries included.
std::vector<Entry> read_zip(const std::string &path);
// One entry's contents; fails the current test when absent.
std::string read_entry(const std::string &path, const std::string &name);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace fixture

#endif
