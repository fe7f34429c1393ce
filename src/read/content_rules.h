// The rules every way of rendering content shares: how breaks, headings,
// emphasis and tables are written, and how a flag or a break type is read
// from its tag.
#ifndef FENNWICK_CONTENT_RULES_H
#define FENNWICK_CONTENT_RULES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fennwick_docx.h"
#include "markup/markup.h"
#include "common/text_sink.h"
#include "markup/tag_scan.h"
#include "read/body_walk.h"

namespace fdx::content {

// Two line feeds, "---", two line feeds: the same in both formats.
constexpr std::string_view kPageBreak = "\n\n---\n\n";

// Whether an attribute search over the tag spanning [lt, gt] can find the
// attribute's name, '=' and '"' there: not when the tag is shorter. Most
// breaks and flags are written bare ("<w:br/>", "<w:b/>"), and this spares
// them the search. No byte of that pattern is a '>', so a match could not
// run on past the tag either.
inline bool may_hold(const char *lt, const char *gt, std::string_view attr) {
  return static_cast<size_t>(gt - lt) >= attr.size() + 2;
}
constexpr std::string_view kBreakType = "w:type";
constexpr std::string_view kValue = "w:val";

// Whether the w:br tag spanning [lt, gt] is a page break.
inline bool is_page_break(const char *lt, const char *gt) {
  if (!may_hold(lt, gt, kBreakType)) return false;
  char type[32];
  return fdx::tag_attr_val(lt, gt, kBreakType, type, sizeof type) == 0 && std::strcmp(type, "page") == 0;
}

// The number after `prefix` in style, read the way strtol reads a decimal:
// leading white space, one optional sign, digits up to the first non-digit
// (none read as 0). -1 when style does not start with prefix.
inline long number_after(std::string_view style, std::string_view prefix) {
  if (!style.starts_with(prefix)) return -1;
  size_t i = prefix.size();
  while (i < style.size() && fdx::is_space6(static_cast<unsigned char>(style[i]))) ++i;
  bool negative = false;
  if (i < style.size() && (style[i] == '+' || style[i] == '-')) negative = style[i++] == '-';
  long v = 0;
  for (; i < style.size() && style[i] >= '0' && style[i] <= '9'; ++i) {
    if (v < 1000) v = v * 10 + (style[i] - '0');  // anything past 6 is no level
  }
  return negative ? -v : v;
}

// 1..6 for a heading style (Heading1, "Heading 2", heading3, Title), else 0.
inline int heading_level(std::string_view style) {
  for (std::string_view prefix : {"Heading", "heading"}) {
    const long n = number_after(style, prefix);
    if (n >= 1 && n <= 6) return static_cast<int>(n);
  }
  return style == "Title" ? 1 : 0;
}

// Whether the on/off property tag spanning [lt, gt] switches its property
// on: unless its w:val (read inside the tag) is exactly "0" or "false".
inline bool flag_value_on(const char *lt, const char *gt) {
  if (!may_hold(lt, gt, kValue)) return true;
  char val[16];
  if (fdx::tag_attr_val(lt, gt, kValue, val, sizeof val) != 0) return true;
  return std::strcmp(val, "0") != 0 && std::strcmp(val, "false") != 0;
}

// Appends a run's text, written by write_text(out), wrapped in its
// emphasis markers (only Markdown passes flags). A run without text adds
// nothing, not even markers: the opening marker goes in first and is taken
// back when no text follows it.
template <class WriteText>
void put_marked_run(bool bold, bool italic, Sink &out, WriteText &&write_text) {
  const std::string_view marker = bold && italic ? "***" : bold ? "**" : italic ? "*" : "";
  const size_t before = out.size();
  out.put(marker);
  const size_t text_at = out.size();
  write_text(out);
  if (out.size() == text_at) {
    out.truncate(before);
  } else {
    out.put(marker);
  }
}

// The heading level of a style value (1..6, 0 for none) as heading_level
// reads it, for a NUL-terminated value.
inline int style_heading_level(const char *style) {
  if (!*style) return 0;  // most paragraphs have no style: spare them the measuring
  // Word's own names, "Heading1" to "Heading6", are told without measuring
  // the style: heading_level reads the digit and stops at the byte after
  // it, which is no digit. The compare stops at the first byte that
  // differs, so it never reads past the style's NUL.
  constexpr std::string_view kWordName = "Heading";
  size_t k = 0;
  while (k < kWordName.size() && style[k] == kWordName[k]) ++k;
  if (k == kWordName.size() && style[k] >= '1' && style[k] <= '6' && !(style[k + 1] >= '0' && style[k + 1] <= '9'))
    return style[k] - '0';
  return heading_level(style);
}

// The heading level of the style the w:pStyle tag spanning [lt, gt] names:
// style_heading_level of its pstyle_value, mostly told from the tag's bytes
// without copying the value out. A tag as Word writes it ('<w:pStyle
// w:val="' and the value) names a heading only when its value begins with
// 'H', 'h' or 'T'; and "Heading" with a digit from 1 to 6 and a byte that
// is no digit is that level, since the value's bytes stand right there (its
// '"' or the tag's '>', which end it, are no digits either). Every byte
// read lies at or before gt.
inline int pstyle_heading_level(const char *lt, const char *gt) {
  constexpr std::string_view kAsWritten = "<w:pStyle w:val=\"";
  if (static_cast<size_t>(gt - lt) >= kAsWritten.size() && fdx::starts_as_written(lt, kAsWritten)) {
    const char *v = lt + kAsWritten.size();
    // v is at most gt, whose '>' begins no heading name.
    if (*v != 'H' && *v != 'h' && *v != 'T') return 0;
    constexpr uint64_t kWordName = fdx::scan::word_of("Heading");
    uint64_t w;
    if (gt - v >= 8 && (std::memcpy(&w, v, sizeof w), (w & 0x00FFFFFFFFFFFFFFull) == kWordName)) {
      const char digit = static_cast<char>(w >> 56);
      if (digit >= '1' && digit <= '6' && !(v[8] >= '0' && v[8] <= '9')) return digit - '0';
    }
  }
  char style[fdx::kStyleCap];
  fdx::pstyle_value(lt, gt, style);
  return style_heading_level(style);
}

// The Markdown heading prefix of a paragraph of the given heading level:
// one '#' per level and a space, nothing for level 0.
inline void put_heading_prefix(int level, Sink &out) {
  if (!level) return;
  // The prefix of level n is the first n + 1 bytes of its row, each row
  // padded to eight bytes so that it is appended by one fixed-size copy.
  static constexpr char kPrefixes[7][8] = {"", "# ", "## ", "### ", "#### ", "##### ", "###### "};
  out.put_padded<8>(kPrefixes[level], static_cast<size_t>(level) + 1);
}

// The Markdown heading prefix of a paragraph of the given style.
inline void put_heading_prefix(const char *style, Sink &out) { put_heading_prefix(style_heading_level(style), out); }

// A table: in Markdown a pipe table with a separator line after the first
// row; in plain text the non-empty cells of each row joined by tabs. Either
// way a blank line follows.
template <class Table>
void render_table(Table &&table, bool markdown, Sink &out, Sink &cell) {
  bool first_row = true;
  for (; table.next_row(); first_row = false) {
    if (markdown) out.put('|');
    size_t cells = 0;
    for (; table.next_cell(); ++cells) {
      cell.clear();
      table.cell_text(cell);
      if (markdown) {
        out.put(' ');
        out.put(cell);
        out.put(" |");
      } else if (!cell.empty()) {
        // The tab looks at the whole output: a cell text that ends in a
        // line feed starts the next cell at the left edge.
        if (!out.empty() && out.back() != '\n') out.put('\t');
        out.put(cell);
      } else {
        out.take_failure(cell);
      }
    }
    out.put('\n');
    if (markdown && first_row && cells > 0) {
      out.put('|');
      for (size_t i = 0; i < cells; ++i) out.put(" --- |");
      out.put('\n');
    }
  }
  out.put('\n');
}

}  // namespace fdx::content

#endif
