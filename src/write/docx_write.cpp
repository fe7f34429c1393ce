// Building word/document.xml from Markdown or plain text.
//
// The Markdown dialect knows headings, "---"/"***" page breaks, pipe tables
// and bold/italic spans; every other byte is literal text. The input is
// never modified and never copied: lines, table rows and spans are ranges
// of the caller's text. Memory exhaustion anywhere fails the whole call
// with "out of memory" and writes no file, so a document with gaps is never
// reported as written.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "write/docx_write.h"
#include "fennwick_docx.h"
#include "markup/markup.h"
#include "common/huge_pages.h"
#include "common/owners.h"
#include "common/xml_text.h"
#include "package/package.h"
#include "write/skeleton.h"
#include "write/xml_out.h"

namespace {

using std::string_view;
constexpr size_t npos = string_view::npos;

constexpr string_view kParaOpen = "<w:p>";
constexpr string_view kParaClose = "</w:p>";
constexpr string_view kHeadingPropsOpen = "<w:pPr><w:pStyle w:val=\"Heading";  // then the level digit
constexpr string_view kHeadingPropsClose = "\"/></w:pPr>";
constexpr string_view kPageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
constexpr string_view kRunOpen = "<w:r>";
constexpr string_view kRunPropsOpen = "<w:rPr>";
constexpr string_view kBold = "<w:b/><w:bCs/>";
constexpr string_view kItalic = "<w:i/><w:iCs/>";
constexpr string_view kRunPropsClose = "</w:rPr>";
constexpr string_view kTextPreserve = "<w:t xml:space=\"preserve\">";
constexpr string_view kText = "<w:t>";
constexpr string_view kTextRunClose = "</w:t></w:r>";
constexpr string_view kTableStart =
    "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>";
constexpr string_view kGridCol = "<w:gridCol w:w=\"2000\"/>";
constexpr string_view kGridClose = "</w:tblGrid>";
constexpr string_view kRowOpen = "<w:tr>";
constexpr string_view kRowClose = "</w:tr>";
constexpr string_view kCellOpen = "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p>";
constexpr string_view kCellClose = "</w:p></w:tc>";
constexpr string_view kTableEnd = "</w:tbl>";

constexpr int kMaxHeadingLevel = 6;

using Out = fdx::XmlOut;

// An empty text (an empty span, an empty cell) writes nothing.
void append_run(Out &out, string_view text, bool bold, bool italic) {
  if (text.empty()) return;
  out.put(kRunOpen);
  if (bold || italic) {
    out.put(kRunPropsOpen);
    if (bold) out.put(kBold);
    if (italic) out.put(kItalic);
    out.put(kRunPropsClose);
  }
  out.put(fdx::needs_space_preserve(text) ? kTextPreserve : kText);
  out.put_escaped(text);
  out.put(kTextRunClose);
}

// The inline runs of a paragraph or heading line. Spans do not nest: the
// closing marker is the first occurrence after the opening one. Linear: the
// scan only moves forward, a span jumps past its closing marker, and a
// search for a closing marker fails at most a few times per line, since any
// later opening of the same kind would itself be the closing it looks for.
void append_md_runs(Out &out, string_view line) {
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    if (line[i] != '*') {
      // Plain text runs up to a '*' that is not the line's last byte.
      size_t star = line.find('*', i);
      if (star == npos || star + 1 == n) star = n;
      append_run(out, line.substr(i, star - i), false, false);
      i = star;
      continue;
    }
    if (i + 3 < n && line[i + 1] == '*' && line[i + 2] == '*') {
      size_t close = line.find("***", i + 3);
      if (close != npos) {
        append_run(out, line.substr(i + 3, close - (i + 3)), true, true);
        i = close + 3;
        continue;
      }
    }
    if (i + 2 < n && line[i + 1] == '*') {
      size_t close = line.find("**", i + 2);
      if (close != npos) {
        append_run(out, line.substr(i + 2, close - (i + 2)), true, false);
        i = close + 2;
        continue;
      }
    }
    if (i + 1 < n && line[i + 1] != ' ' && line[i + 1] != '*') {
      size_t close = line.find('*', i + 2);
      if (close != npos) {
        append_run(out, line.substr(i + 1, close - (i + 1)), false, true);
        i = close + 1;
        continue;
      }
    }
    append_run(out, "*", false, false);  // no span opens here
    ++i;
  }
}

void append_heading(Out &out, string_view line) {
  size_t hashes = line.find_first_not_of('#');
  if (hashes == npos) hashes = line.size();
  const int level = static_cast<int>(std::min<size_t>(hashes, kMaxHeadingLevel));
  string_view rest = line.substr(hashes);
  if (!rest.empty() && rest[0] == ' ') {
    size_t text = rest.find_first_not_of(' ');
    rest = text == npos ? string_view() : rest.substr(text);
  }
  const char digit = static_cast<char>('0' + level);
  out.put(kParaOpen);
  out.put(kHeadingPropsOpen);
  out.put(string_view(&digit, 1));
  out.put(kHeadingPropsClose);
  if (!rest.empty()) append_md_runs(out, rest);
  out.put(kParaClose);
}

string_view trim_space6(string_view s) {
  auto space = [](char c) { return fdx::is_space6(static_cast<unsigned char>(c)); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Only '|', '-', ':' and white space, with at least two bars and two
// hyphens. Alignment colons carry no meaning here.
bool is_separator_row(string_view row) {
  size_t bars = 0, hyphens = 0;
  for (char c : row) {
    if (c == '|') ++bars;
    else if (c == '-') ++hyphens;
    else if (c != ':' && !fdx::is_space6(static_cast<unsigned char>(c))) return false;
  }
  return bars >= 2 && hyphens >= 2;
}

void append_table_row(Out &out, string_view row) {
  out.put(kRowOpen);
  // Every row holds a cell, or readers draw the table wrongly: a lone bar
  // is a row of one empty cell.
  if (row.size() == 1) {
    out.put(kCellOpen);
    out.put(kCellClose);
  }
  // After the leading bar each cell runs to the next bar; a bar that ends
  // the row opens no further cell.
  for (size_t p = 1; p < row.size();) {
    size_t bar = row.find('|', p);
    string_view cell = trim_space6(row.substr(p, (bar == npos ? row.size() : bar) - p));
    out.put(kCellOpen);
    if (!cell.empty()) append_run(out, cell, false, false);
    out.put(kCellClose);
    if (bar == npos) break;
    p = bar + 1;
  }
  out.put(kRowClose);
}

// rows: the pending table lines in order, each beginning with '|'. The
// first row alone sets the grid; rows are neither padded nor cut to it. A
// table needs a row: one made of separator lines alone is not written.
void append_table_from_md_rows(Out &out, const string_view *rows, size_t count) {
  if (std::all_of(rows, rows + count, is_separator_row)) return;
  size_t cols = static_cast<size_t>(std::count(rows[0].begin() + 1, rows[0].end(), '|'));
  if (cols == 0) cols = 1;
  out.put(kTableStart);
  for (size_t c = 0; c < cols; ++c) out.put(kGridCol);
  out.put(kGridClose);
  for (size_t r = 0; r < count; ++r) {
    if (!is_separator_row(rows[r])) append_table_row(out, rows[r]);
  }
  out.put(kTableEnd);
}

// The next line of text at *pos: up to the next LF, runs of LFs counting as
// one, with one trailing CR removed. False at the end of the text.
bool next_line(string_view text, size_t *pos, string_view *line) {
  size_t p = text.find_first_not_of('\n', *pos);
  if (p == npos) {
    *pos = text.size();
    return false;
  }
  size_t lf = text.find('\n', p);
  if (lf == npos) lf = text.size();
  *line = text.substr(p, lf - p);
  if (line->back() == '\r') line->remove_suffix(1);
  *pos = lf;
  return true;
}

// Room for the document before it is built, so that it is not copied as it
// grows: prose comes out at about twice its text's size in markup. Only a
// hint: growth covers a document that needs more, and a hint that cannot
// be had is no failure. The document is written through once, so the room
// it will nearly always fill is backed by large pages where the system
// grants them: a fault at every fresh 4 KiB page costs more than writing
// the page does.
void reserve_for(docx_buf *buf, string_view text) {
  constexpr size_t kMarkupPerTextByte = 2;
  const size_t fixed = fdx::kDocumentPrologue.size() + fdx::kDocumentClosing.size() + 1;
  if (text.size() > (SIZE_MAX - fixed) / kMarkupPerTextByte) return;
  const size_t room = kMarkupPerTextByte * text.size() + fixed;
  if (docx_buf_reserve(buf, room) != 0) {
    docx_clear_error();
    return;
  }
  fdx::prefer_huge_pages(buf->data, room);
}

int build_document_xml(docx_buf *buf, const char *text, bool markdown) {
  Out out(buf);
  const string_view all = text ? string_view(text) : string_view();
  reserve_for(buf, all);
  std::vector<string_view> rows;  // pending table lines
  auto flush_table = [&] {
    append_table_from_md_rows(out, rows.data(), rows.size());
    rows.clear();
  };
  try {
    out.put(fdx::kDocumentPrologue);
    string_view line;
    for (size_t pos = 0; out.ok() && next_line(all, &pos, &line);) {
      if (!markdown) {
        out.put(kParaOpen);
        append_run(out, line, false, false);
        out.put(kParaClose);
      } else if (line == "---" || line == "***") {
        flush_table();
        out.put(kPageBreak);
      } else if (!line.empty() && line[0] == '|') {
        rows.push_back(line);
      } else {
        flush_table();
        if (line.empty()) {
          out.put(kParaOpen);
          out.put(kParaClose);
        } else if (line[0] == '#') {
          append_heading(out, line);
        } else {
          out.put(kParaOpen);
          append_md_runs(out, line);
          out.put(kParaClose);
        }
      }
    }
    flush_table();
  } catch (const std::bad_alloc &) {
    docx_set_error("out of memory");
    return -1;
  }
  out.put(fdx::kDocumentClosing);
  return out.ok() ? 0 : -1;
}

}  // namespace

int fdx::write_text(const char *text, bool markdown, const char *out_path, const HelperThread *helper) {
  // Bytes a document part cannot carry are refused before anything is
  // built or written: the file would open nowhere.
  if (text && !fdx::check_document_text(text, "text")) return -1;
  fdx::Buf doc;
  if (build_document_xml(doc.get(), text, markdown) != 0) return -1;
  return fdx::zip_write_simple(out_path, doc.data(), doc.size(), nullptr, 0, helper);
}

extern "C" {

int docx_write_from_md(const char *text, const char *out_path) {
  return fdx::write_text(text, true, out_path, nullptr);
}

int docx_write_from_plain(const char *text, const char *out_path) {
  return fdx::write_text(text, false, out_path, nullptr);
}

}  // extern "C"
