#include "commands.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "package/deflate_parts.h"
#include "read/docx_info.h"
#include "edit/docx_merge.h"
#include "edit/compose/compose.h"
#include "read/docx_read.h"
#include "read/rich_media.h"
#include "read/rich_render.h"
#include "edit/docx_replace.h"
#include "edit/replace_many.h"
#include "write/docx_write.h"
#include "write/gfm_writer.h"
#include "front_matter.h"
#include "fennwick_docx.h"
#include "io.h"
#include "usage.h"
#include "lent_thread.h"
#include "pairs_json.h"
#include "common/owners.h"
#include "open_document.h"
#include "package/package.h"
#include "package/parts.h"

// The command is built from the library's code and calls its work
// functions on a document it holds itself, not through the handle table:
// one document per process needs no table, and the JSON path list of
// docx_merge is not needed when the paths are operands already. So the
// command does without the JSON parser, which is what lets it carry the C++
// runtime linked in rather than load it (a quicker start).
//
// It also lends the work functions a second thread where their work falls
// into two parts on a large document: deflating a new document part in
// two halves, rendering or summarising a body.

namespace cli {
namespace {

// Opens the command's document, builds a text from it with `build` (0 on
// success) and prints it, or `empty` when nothing was built, followed by a
// line feed.
template <class Build>
int print_from_document(const char *path, std::string_view empty, Build &&build) {
  OpenDocument doc(path);
  if (!doc.ok()) return fail_library("cannot open " + input_name(path));
  fdx::Buf out;
  if (build(doc.get(), out.get()) != 0) return fail_library("cannot read " + input_name(path));
  print(out->data ? std::string_view(out.data(), out.size()) : empty);
  print("\n");
  return 0;
}

// What content prints at a time: big enough that a write costs little
// beside the rendering, small enough to stay in the cache.
constexpr size_t kPieceSize = size_t{1} << 18;

// Prints a rendered text piece by piece, up to its first NUL: the text of
// docx_content ends there.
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

// Below this much markup a second thread for reading saves less than it
// costs to start. Writing gains from one from kSplitDeflateMin bytes of
// document part on (the Markdown or text for that is a fraction of it).
constexpr size_t kLendForReading = size_t{1} << 20;
constexpr size_t kLendForWriting = fdx::kSplitDeflateMin / 4;

// A write holds its memory in turns: the parse trees, then the deflate's
// tables (two thirds of a megabyte, whatever the part's size) and the
// streams. By default glibc maps each block over 128 KiB afresh and unmaps
// it when freed, so every turn faults in new pages; on a small text those
// faults are a sixth of the process's time. Kept in the heap, a freed
// block's pages serve the next turn. Blocks from 4 MiB on (the document
// part of a long text) are still mapped apart, so growing one moves no
// bytes.
void keep_memory_between_turns() {
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace

// The rich reading, printed whole, and its pictures written when asked.
int run_rich(const Args &a) {
  if (a.plain) return fail("--rich and --plain exclude each other");
  OpenDocument doc(a.operands[0]);
  if (!doc.ok()) return fail_library("cannot open " + input_name(a.operands[0]));
  const fdx::Parts parts(doc.get(), doc.take_archive());
  fdx::rich::Rendered r;
  // A large body is read in two parts at once, as the plain reading's is.
  const Lending lent(doc.get().doc_xml_len >= kLendForReading);
  fdx::rich::render(parts, fdx::rich::kAll, r, lent.helper());
  if (a.media) {
    docx_clear_error();
    if (fdx::rich::extract_media(parts, a.media) < 0) return fail_library("cannot write media");
  }
  print(r.markdown);
  return 0;
}

int run_content(const Args &a) {
  if (a.rich) return run_rich(a);
  if (a.media) return fail("--media needs --rich");
  const int format = a.plain ? 1 : 0;
  // The text of docx_content, printed a piece at a time while it is
  // rendered: a large document's text (23 MB for 120 MB of markup) is never
  // held whole, and the pieces are written from memory that stays in the
  // cache.
  OpenDocument doc(a.operands[0]);
  if (!doc.ok()) return fail_library("cannot open " + input_name(a.operands[0]));
  const docx_doc &d = doc.get();
  PiecePrinter printer;
  const fdx::ContentDrain drain{&PiecePrinter::take, &printer, kPieceSize};
  // A large body is rendered in two halves at once, the second on a thread
  // of its own: the render is about half of what the command takes.
  const Lending lent(d.doc_xml_len >= kLendForReading);
  const fdx::ContentSplit split{lent.helper() ? *lent.helper() : fdx::HelperThread{}, nullptr};
  fdx::Buf out;
  if (fdx::extract_content_drained(d.doc_xml, d.doc_xml_len, format, out.get(), drain,
                                   lent.helper() ? &split : nullptr) != 0)
    return fail_library("cannot read " + input_name(a.operands[0]));
  printer.print_piece(std::string_view(out.data(), out.size()));
  return 0;
}

int run_tables(const Args &a) {
  return print_from_document(a.operands[0], "[]", [](const docx_doc &d, docx_buf *out) {
    return docx_extract_tables_json(d.doc_xml, d.doc_xml_len, out);
  });
}

int run_info(const Args &a) {
  // The pictures of a large body are counted on a thread of their own
  // while the blocks are walked.
  return print_from_document(a.operands[0], "", [](const docx_doc &d, docx_buf *out) {
    const Lending lent(d.doc_xml_len >= kLendForReading);
    return fdx::build_info_json(&d, out, lent.helper());
  });
}

int run_write(const Args &a) {
  if (a.basic && a.plain) return fail("--basic and --plain exclude each other");
  const char *input = a.operands.empty() ? nullptr : a.operands[0];
  // Typed text is a rare wish; a forgotten INPUT is not, and would look
  // like a hang.
  if (is_stdin(input) && ::isatty(STDIN_FILENO))
    std::fprintf(stderr, "%s: write: reading the text from the terminal; end it with Ctrl-D (or give INPUT)\n",
                 kProgram);
  Input text;
  std::string error;
  if (!read_input(input, SIZE_MAX, text, error)) return fail(error);
  // The library takes the text up to its first NUL; refuse rather than drop
  // whatever follows it.
  if (std::memchr(text.data.get(), '\0', text.len)) return fail(input_name(input) + ": text holds a NUL byte");
  keep_memory_between_turns();
  const Lending lent(text.len >= kLendForWriting);
  if (a.plain || a.basic) {
    if (fdx::write_text(text.data.get(), !a.plain, a.output, lent.helper()) != 0)
      return fail_library(std::string("cannot write ") + a.output);
    return 0;
  }
  // The body after the front matter ends where the text does, at its NUL.
  const FrontMatter fm = split_front_matter(std::string_view(text.data.get(), text.len));
  // Pictures are found beside the Markdown file that names them.
  std::string base = ".";
  if (!is_stdin(input)) {
    const std::string_view path(input);
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) base = std::string(path.substr(0, slash == 0 ? 1 : slash));
  }
  docx_write_options opts{};
  opts.title = a.title ? a.title : fm.has_title ? fm.title.c_str() : nullptr;
  opts.author = a.author ? a.author : fm.has_author ? fm.author.c_str() : nullptr;
  opts.base_dir = base.c_str();
  // The text holds no NUL (see above): the body is all the library would
  // take of it, its length known.
  const std::string_view body = fm.body.data() ? fm.body : std::string_view("");
  if (fdx::write_markdown(body, a.output, &opts, lent.helper()) != 0)
    return fail_library(std::string("cannot write ") + a.output);
  return 0;
}

// A merge reads many inputs: its message names the one that failed, in
// front unless the library's message names it already (as its messages
// about opening a file do).
int fail_input(const char *path) {
  const std::string_view text = docx_last_error();
  if (text.empty()) return fail(std::string("cannot read ") + path);
  const std::string named = std::string(": ") + path;
  const size_t at = text.find(named);
  const std::string_view after = at == std::string_view::npos ? "" : text.substr(at + named.size());
  if (at != std::string_view::npos && (after.empty() || after.starts_with(" ("))) return fail(text);
  return fail(std::string(path) + ": " + std::string(text));
}

// The merge that keeps each document whole, or with --body-only the bodies
// alone in a fresh package.
int run_merge(const Args &a) {
  if (!a.body_only) {
    unsigned options = a.first_styles ? DOCX_MERGE_FIRST_STYLES : 0u;
    if (a.break_kind && std::strcmp(a.break_kind, "continuous") == 0) options |= DOCX_MERGE_CONTINUOUS;
    if (a.break_kind && std::strcmp(a.break_kind, "none") == 0) options |= DOCX_MERGE_NO_BREAK;
    fdx::ComposeJob job(options);
    for (const char *path : a.operands)
      if (job.add(path) != 0) return fail_library(std::string("cannot read ") + path);
    const Lending lent(job.size() >= fdx::kSplitDeflateMin);
    if (job.write(a.output, lent.helper()) != 0) return fail_library(std::string("cannot write ") + a.output);
    return 0;
  }
  if (a.break_kind || a.first_styles) return fail("--break and --first-styles do not apply with --body-only");
  fdx::MergeJob job;
  for (const char *path : a.operands)
    if (job.add(path) != 0) return fail_input(path);
  const Lending lent(job.size() >= fdx::kSplitDeflateMin);
  if (job.write(a.output, lent.helper()) != 0) return fail_library(std::string("cannot write ") + a.output);
  return 0;
}

int run_replace(const Args &a) {
  const Command *cmd = find_command("replace");
  // The pairs: those of the command line, then those of the pairs file.
  const size_t given = a.operands.size() - 1;
  if (given == 0 && !a.pairs) return usage_error(cmd, "missing FIND");
  if (given % 2) return usage_error(cmd, "missing REPLACEMENT");
  if (a.pairs && is_stdin(a.pairs) && is_stdin(a.operands[0]))
    return usage_error(cmd, "the document and the pairs cannot both come from standard input");
  std::vector<const char *> finds, reps;
  for (size_t i = 1; i + 1 < a.operands.size(); i += 2) {
    // The library's refusal, and a usage error: an empty string would
    // match nothing and copy the document unchanged.
    if (!*a.operands[i]) return usage_error(cmd, "empty find string");
    finds.push_back(a.operands[i]);
    reps.push_back(a.operands[i + 1]);
  }
  Pairs from_file;
  if (a.pairs) {
    Input json;
    std::string error;
    if (!read_input(a.pairs, DOCX_MAX_FILE, json, error)) return fail(error);
    if (!parse_pairs(std::string_view(json.data.get(), json.len), from_file, error))
      return fail(input_name(a.pairs) + ": " + error);
    finds.reserve(finds.size() + from_file.size());
    reps.reserve(reps.size() + from_file.size());
    for (size_t i = 0; i < from_file.size(); ++i) {
      if (!*from_file.find(i)) return fail(input_name(a.pairs) + ": empty find string");
      finds.push_back(from_file.find(i));
      reps.push_back(from_file.replacement(i));
    }
  }
  OpenDocument doc(a.operands[0]);
  if (!doc.ok()) return fail_library("cannot open " + input_name(a.operands[0]));
  const unsigned options = (a.ignore_case ? 0u : DOCX_REPLACE_MATCH_CASE) |
                           (a.whole_word ? DOCX_REPLACE_WHOLE_WORD : 0u) | (a.all_parts ? DOCX_REPLACE_ALL_PARTS : 0u);
  std::vector<int> counts(finds.size());
  int total = 0;
  // Up while the replacements are made.
  const Lending lent(doc.get().doc_xml_len >= fdx::kSplitDeflateMin);
  if (fdx::replace_many(&doc.get(), finds.data(), reps.data(), finds.size(), a.output, options, counts.data(),
                        lent.helper(), &total) != 0)
    return fail_library(std::string("cannot write ") + a.output);
  std::string out;
  if (a.verbose)
    for (size_t i = 0; i < finds.size(); ++i) out += std::to_string(counts[i]) + "\t" + finds[i] + "\n";
  print(out + std::to_string(total) + "\n");
  return 0;
}

}  // namespace cli
