#include "commands.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "docx_read.h"
#include "fennwick_docx.h"
#include "io.h"
#include "json_list.h"
#include "path_alias.h"

namespace cli {
namespace {

// An open document, closed when it leaves scope.
class OpenDocument {
 public:
  explicit OpenDocument(const char *path) : handle_(docx_open(path)) {}
  ~OpenDocument() {
    if (handle_ >= 0) docx_close(handle_);
  }
  OpenDocument(const OpenDocument &) = delete;
  OpenDocument &operator=(const OpenDocument &) = delete;

  bool ok() const { return handle_ >= 0; }
  int handle() const { return handle_; }

 private:
  int handle_;
};

// Opens the command's document and prints what `produce` returns for it,
// followed by `trailer`. A null result is the library's failure.
template <class Produce>
int print_from_document(const char *path, const char *trailer, Produce &&produce) {
  OpenDocument doc(path);
  if (!doc.ok()) return fail_library(std::string("cannot open ") + path);
  const char *text = produce(doc.handle());
  if (!text) return fail_library(std::string("cannot read ") + path);
  print(text);
  print(trailer);
  return 0;
}

// What content prints at a time: big enough that a write costs little
// beside the rendering, small enough to stay in the cache.
constexpr size_t kPieceSize = size_t{1} << 18;

// Prints a rendered text piece by piece, up to its first NUL: the string
// docx_content returns ends there.
class PiecePrinter {
 public:
  // False once the NUL is printed up to: the rest is not wanted.
  bool print_piece(std::string_view piece) {
    if (done_) return false;
    const void *nul = std::memchr(piece.data(), '\0', piece.size());
    if (nul) {
      piece = piece.substr(0, static_cast<size_t>(static_cast<const char *>(nul) - piece.data()));
      done_ = true;
    }
    print(piece);
    return !done_;
  }
  static bool take(void *printer, std::string_view piece) {
    return static_cast<PiecePrinter *>(printer)->print_piece(piece);
  }

 private:
  bool done_ = false;
};

}  // namespace

int run_content(const Args &a) {
  const int format = a.plain ? 1 : 0;
  // The text docx_content returns, rendered from the held document part
  // and printed a piece at a time while it is rendered: a large document's
  // text (23 MB for 120 MB of markup) is never held whole, and the pieces
  // are written from memory that stays in the cache.
  OpenDocument doc(a.operands[0]);
  if (!doc.ok()) return fail_library(std::string("cannot open ") + a.operands[0]);
  const docx_doc *d = docx_doc_get(doc.handle());
  PiecePrinter printer;
  const fdx::ContentDrain drain{&PiecePrinter::take, &printer, kPieceSize};
  docx_buf out;
  docx_buf_init(&out);
  const int rc = fdx::extract_content_drained(d->doc_xml, d->doc_xml_len, format, &out, drain);
  if (rc == 0) printer.print_piece(std::string_view(out.data ? out.data : "", out.len));
  docx_buf_free(&out);
  return rc == 0 ? 0 : fail_library(std::string("cannot read ") + a.operands[0]);
}

int run_tables(const Args &a) {
  return print_from_document(a.operands[0], "\n", [](int h) { return docx_tables(h); });
}

int run_info(const Args &a) {
  return print_from_document(a.operands[0], "\n", [](int h) { return docx_info(h); });
}

int run_write(const Args &a) {
  const char *input = a.operands.empty() ? nullptr : a.operands[0];
  std::string text, error;
  if (!read_input(input, text, error)) return fail(error);
  // The library takes the text up to its first NUL; refuse rather than drop
  // whatever follows it.
  if (std::memchr(text.data(), '\0', text.size()))
    return fail((input && std::strcmp(input, "-") != 0 ? std::string(input) : std::string("standard input")) +
                ": text holds a NUL byte");
  if (!docx_write(text.c_str(), a.plain ? 1 : 0, a.output))
    return fail_library(std::string("cannot write ") + a.output);
  return 0;
}

int run_merge(const Args &a) {
  PathAliases aliases;
  std::vector<std::string> paths;
  paths.reserve(a.operands.size());
  for (const char *name : a.operands) {
    std::string path, error;
    if (!aliases.path_for(name, path, error)) return fail(error);
    paths.push_back(std::move(path));
  }
  const std::string list = json_string_array(paths);
  if (!docx_merge(list.c_str(), a.output)) {
    const char *text = docx_last_error();
    return fail(*text ? aliases.restore(text) : std::string("cannot write ") + a.output);
  }
  return 0;
}

int run_replace(const Args &a) {
  OpenDocument doc(a.operands[0]);
  if (!doc.ok()) return fail_library(std::string("cannot open ") + a.operands[0]);
  const int count = docx_text_replace_opt(doc.handle(), a.operands[1], a.operands[2], a.output,
                                          a.ignore_case ? 0 : 1, a.whole_word ? 1 : 0);
  if (count < 0) return fail_library(std::string("cannot write ") + a.output);
  print(std::to_string(count) + "\n");
  return 0;
}

}  // namespace cli
