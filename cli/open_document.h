// The command's own hold on a document, read as docx_open reads it but
// kept outside the handle table.
#ifndef FENNWICK_CLI_OPEN_DOCUMENT_H
#define FENNWICK_CLI_OPEN_DOCUMENT_H

#include <string>
#include <utility>

#include "fennwick_docx.h"
#include "io.h"
#include "package/package.h"

namespace cli {

// A document read as docx_open reads it, from a file or, for "-", from
// standard input (held to the same size limit), released when it leaves
// scope. A failure leaves its message in the library's error text.
class OpenDocument {
 public:
  explicit OpenDocument(const char *path) : ok_(load(path, &doc_, &archive_) == 0) {
    // The message of an absent core part is no failure of ours.
    if (ok_) docx_clear_error();
  }
  ~OpenDocument() {
    archive_ = {};  // it reads the package bytes released next
    if (ok_) fdx::release_document(&doc_);
  }
  OpenDocument(const OpenDocument &) = delete;
  OpenDocument &operator=(const OpenDocument &) = delete;

  bool ok() const { return ok_; }
  const docx_doc &get() const { return doc_; }
  // The archive the loading opened on the package, for a reader of its
  // other parts (fdx::Parts); it must not outlive this.
  fdx::Archive take_archive() { return std::move(archive_); }

 private:
  static int load(const char *path, docx_doc *doc, fdx::Archive *opened) {
    if (!is_stdin(path)) return fdx::load_document(path, doc, opened);
    Input in;
    std::string error;
    if (!read_input(path, DOCX_MAX_FILE, in, error)) {
      docx_set_error("%s", error.c_str());
      return -1;
    }
    return fdx::load_document_bytes(std::move(in.data), in.len, doc, nullptr, opened);
  }

  docx_doc doc_{};
  fdx::Archive archive_;
  bool ok_;
};

}  // namespace cli

#endif
