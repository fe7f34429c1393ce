// Rendering a document body as Markdown or plain text, and exporting its
// tables as JSON. Both read word/document.xml in place with forward scans;
// every search is bounded by the element found one level up (body, table,
// row, cell, paragraph, run), so no scan runs past the element it serves.
#include <cstring>
#include <string_view>

#include "body_walk.h"
#include "docx_read.h"
#include "fennwick_docx.h"
#include "json_text.h"
#include "markup.h"
#include "owners.h"
#include "tag_index.h"
#include "tag_scan.h"
#include "text_sink.h"

namespace {

using fdx::Element;
using fdx::find_byte;
using fdx::Sink;

// Two line feeds, "---", two line feeds: the same in both formats.
constexpr std::string_view kPageBreak = "\n\n---\n\n";
constexpr std::string_view kCloseText = "</w:t>";

// The children named `name` of an element, in order, each with its end tag.
// Stops at the first child whose start or end tag is missing.
class Children {
 public:
  Children(Element parent, std::string_view name) noexcept : cur_(parent.lt), end_(parent.end), name_(name) {}
  bool next(Element *child) noexcept {
    if (cur_ >= end_ || !fdx::next_element(cur_, end_, name_, child)) return false;
    cur_ = child->end;
    return true;
  }

 private:
  const char *cur_;
  const char *end_;
  std::string_view name_;
};

// Whether an attribute search over the tag spanning [lt, gt] can find the
// attribute's name, '=' and '"' there: not when the tag is shorter. Most
// breaks and flags are written bare ("<w:br/>", "<w:b/>"), and this spares
// them the search. No byte of that pattern is a '>', so a match could not
// run on past the tag either.
bool may_hold(const char *lt, const char *gt, std::string_view attr) {
  return static_cast<size_t>(gt - lt) >= attr.size() + 2;
}
constexpr std::string_view kBreakType = "w:type";
constexpr std::string_view kValue = "w:val";

// Whether the w:br tag spanning [lt, gt] is a page break.
bool is_page_break(const char *lt, const char *gt) {
  if (!may_hold(lt, gt, kBreakType)) return false;
  char type[32];
  return docx_attr_val(lt, gt, kBreakType.data(), type, sizeof type) == 0 && std::strcmp(type, "page") == 0;
}

// The number after `prefix` in style, read the way strtol reads a decimal:
// leading white space, one optional sign, digits up to the first non-digit
// (none read as 0). -1 when style does not start with prefix.
long number_after(std::string_view style, std::string_view prefix) {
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
int heading_level(std::string_view style) {
  for (std::string_view prefix : {"Heading", "heading"}) {
    const long n = number_after(style, prefix);
    if (n >= 1 && n <= 6) return static_cast<int>(n);
  }
  return style == "Title" ? 1 : 0;
}

// The run's own properties: the content of its first w:rPr, or an empty
// range when that is missing or unclosed inside the run.
Element run_properties(Element run) {
  const char *rpr = fdx::find_tag(run.lt, run.end, "w:rPr");
  const char *rpr_end = rpr ? fdx::find_close(rpr + 1, run.end, "w:rPr") : nullptr;
  return rpr_end ? Element{rpr, rpr_end} : Element{nullptr, nullptr};
}

// Whether the on/off property tag spanning [lt, gt] switches its property
// on: unless its w:val (read inside the tag) is exactly "0" or "false".
bool flag_value_on(const char *lt, const char *gt) {
  if (!may_hold(lt, gt, kValue)) return true;
  char val[16];
  if (docx_attr_val(lt, gt, kValue.data(), val, sizeof val) != 0) return true;
  return std::strcmp(val, "0") != 0 && std::strcmp(val, "false") != 0;
}

// 1 when the run properties `rpr` switch the on/off property `name` on:
// the first such tag inside them decides.
int run_has_flag(Element rpr, std::string_view name) {
  if (!rpr.lt) return 0;
  const char *tag = fdx::find_tag(rpr.lt, rpr.end, name);
  if (!tag) return 0;
  const char *gt = find_byte(tag, rpr.end, '>');
  return !gt || flag_value_on(tag, gt);
}

// Appends the text of the cell markup [start, end): every w:t text, decoded,
// one space between each two (also around an empty one), nothing else.
// `out` must start empty: the space goes in only once it holds text, so a
// cell's text never starts with a space.
void cell_plain_text(const char *start, const char *end, Sink &out) {
  const char *p = start;
  while (const char *t = fdx::find_tag(p, end, "w:t")) {
    const char *gt = find_byte(t, end, '>');
    if (!gt) return;
    if (gt[-1] == '/') {
      p = gt + 1;
      continue;
    }
    const char *close = fdx::find_str(gt + 1, end, kCloseText);
    if (!close) return;
    if (!out.empty()) out.put(' ');
    out.put_decoded(gt + 1, close);
    p = close + kCloseText.size();
  }
}

enum class RunPiece { none, text, line_break, tab };

RunPiece run_piece_at(const char *lt, const char *end) {
  if (fdx::tag_is(lt, end, "w:t")) return RunPiece::text;
  if (fdx::tag_is(lt, end, "w:br")) return RunPiece::line_break;
  if (fdx::tag_is(lt, end, "w:tab")) return RunPiece::tab;
  return RunPiece::none;
}

// The text of a run: its w:t, w:br and w:tab elements at any depth, in
// document order. One pass over the run's tags, so a run holding many tabs
// costs no more than one holding many texts. A tag without its '>' inside
// the run, or a w:t whose end tag lies beyond it, ends the run's text.
void run_text(Element run, Sink &out) {
  // Every piece's tag starts with one of these; other tags are passed over
  // without stopping.
  constexpr std::string_view kPieceStarts[] = {"<w:t", "<w:br"};
  for (const char *p = run.lt; (p = fdx::find_first_of(p, run.end, kPieceStarts, 2).at);) {
    const RunPiece piece = run_piece_at(p, run.end);
    if (piece == RunPiece::none) {
      ++p;
      continue;
    }
    const char *gt = find_byte(p, run.end, '>');
    if (!gt) return;
    const char *next = gt + 1;
    switch (piece) {
      case RunPiece::text:
        if (gt[-1] != '/') {
          const char *close = fdx::find_str(next, run.end, kCloseText);
          if (!close) return;
          out.put_decoded(next, close);
          next = close + kCloseText.size();
        }
        break;
      case RunPiece::line_break:
        out.put(is_page_break(p, gt) ? kPageBreak : std::string_view("\n"));
        break;
      case RunPiece::tab:
        out.put('\t');
        break;
      case RunPiece::none:
        break;
    }
    p = next;
  }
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

// Appends one run, wrapped in its emphasis markers in Markdown.
void render_run(Element run, bool markdown, Sink &out) {
  const Element rpr = markdown ? run_properties(run) : Element{nullptr, nullptr};
  const bool bold = run_has_flag(rpr, "w:b");
  const bool italic = run_has_flag(rpr, "w:i");
  put_marked_run(bold, italic, out, [run](Sink &text) { run_text(run, text); });
}

// The Markdown heading prefix of a paragraph of the given style: one '#'
// per level and a space, nothing for other styles.
void put_heading_prefix(const char *style, Sink &out) {
  if (const int level = heading_level(style)) {
    out.put(std::string_view("######", static_cast<size_t>(level)));
    out.put(' ');
  }
}

// One paragraph and its line feed. The heading prefix, the runs and the
// breaks after the last run go straight to `out` in the order they appear.
void render_paragraph(Element para, const char *ppr, bool markdown, Sink &out) {
  if (markdown) {
    char style[fdx::kStyleCap];
    fdx::paragraph_style(para, ppr, style);
    put_heading_prefix(style, out);
  }
  const char *cur = para.lt;
  bool runs_complete = true;
  while (const char *r = fdx::find_tag(cur, para.end, "w:r")) {
    // An empty-element run holds nothing. It is passed over without looking
    // for an end tag, which would scan to the paragraph's end every time.
    if (fdx::is_empty_element(r, para.end)) {
      cur = find_byte(r, para.end, '>') + 1;
      continue;
    }
    const char *r_end = fdx::find_close(r + 1, para.end, "w:r");
    if (!r_end) {
      runs_complete = false;
      break;
    }
    render_run({r, r_end}, markdown, out);
    cur = r_end;
  }
  // Breaks standing directly in the paragraph, after its last run. No run
  // follows them: the search above found none after the cursor.
  while (runs_complete) {
    const char *br = fdx::find_tag(cur, para.end, "w:br");
    const char *gt = br ? find_byte(br, para.end, '>') : nullptr;
    if (!gt) break;
    if (is_page_break(br, gt)) out.put(kPageBreak);
    cur = gt + 1;
  }
  out.put('\n');
}

// The same paragraph rendered from its listed tags (tags[0] its start
// tag, the last one its end tag): each question the searches above ask of
// the bytes is asked of the list instead, with the same answer, so the
// paragraph's bytes are read once.
class IndexedParagraph {
 public:
  IndexedParagraph(const fdx::TagList &tags, bool markdown, Sink &out) noexcept
      : tags_(tags), markdown_(markdown), out_(out) {}

  void render() {
    if (markdown_) put_heading_prefix(style().c_str(), out_);
    const size_t n = tags_.size();
    size_t cur = 0;
    bool runs_complete = true;
    for (size_t r; (r = tags_.next_start(cur, n, TagName::r)) < n;) {
      if (tags_[r].kind == TagKind::empty) {
        cur = r + 1;  // holds nothing
        continue;
      }
      const size_t r_end = tags_.matching_end(r, n);
      if (r_end == n) {
        runs_complete = false;
        break;
      }
      render_run(r, r_end);
      cur = r_end + 1;
    }
    // Breaks after the last run.
    for (size_t br = cur; runs_complete && (br = tags_.next_start(br, n, TagName::br)) < n; ++br) {
      if (is_page_break(tags_[br].lt, tags_[br].gt())) out_.put(kPageBreak);
    }
    out_.put('\n');
  }

 private:
  using TagName = fdx::TagName;
  using TagKind = fdx::TagKind;

  // paragraph_style over the list: the w:val of the first w:pStyle in the
  // paragraph's first w:pPr, when that closes inside the paragraph.
  struct Style {
    char value[fdx::kStyleCap] = "";
    const char *c_str() const noexcept { return value; }
  };
  Style style() const noexcept {
    Style style;
    const size_t n = tags_.size();
    const size_t ppr = tags_.next_start(1, n, TagName::pPr);
    if (ppr == n) return style;
    const size_t ppr_end = tags_.matching_end(ppr, n);
    if (ppr_end == n) return style;
    const size_t pstyle = tags_.next_start(ppr, ppr_end, TagName::pStyle);
    if (pstyle < ppr_end) docx_attr_val(tags_[pstyle].lt, tags_[pstyle].gt(), "w:val", style.value, sizeof style.value);
    return style;
  }

  // run_has_flag over the properties [rpr, rpr_end].
  bool has_flag(size_t rpr, size_t rpr_end, TagName name) const noexcept {
    const size_t k = tags_.next_start(rpr, rpr_end + 1, name);
    if (k > rpr_end) return false;
    return flag_value_on(tags_[k].lt, tags_[k].gt());
  }

  // The run [r, r_end] as render_run gives it.
  void render_run(size_t r, size_t r_end) {
    bool bold = false, italic = false;
    if (markdown_) {
      const size_t rpr = tags_.next_start(r, r_end + 1, TagName::rPr);
      const size_t rpr_end = rpr <= r_end ? tags_.matching_end(rpr, r_end + 1) : r_end + 1;
      if (rpr_end <= r_end) {
        bold = has_flag(rpr, rpr_end, TagName::b);
        italic = has_flag(rpr, rpr_end, TagName::i);
      }
    }
    put_marked_run(bold, italic, out_, [&](Sink &text) { run_text(r, r_end, text); });
  }

  // run_text over the list: text, breaks and tabs in the run, a text
  // running to the next "</w:t>".
  void run_text(size_t r, size_t r_end, Sink &text) const {
    for (size_t k = r; k <= r_end; ++k) {
      const fdx::Tag &tag = tags_[k];
      if (tag.kind == TagKind::end) continue;
      switch (tag.name) {
        case TagName::t: {
          if (tag.kind == TagKind::empty) break;
          const size_t close = tags_.bare_end(k + 1, r_end + 1, TagName::t);
          if (close > r_end) return;
          text.put_decoded(tag.gt() + 1, tags_[close].lt);
          k = close;
          break;
        }
        case TagName::br:
          text.put(is_page_break(tag.lt, tag.gt()) ? kPageBreak : std::string_view("\n"));
          break;
        case TagName::tab:
          text.put('\t');
          break;
        default:
          break;
      }
    }
  }

  const fdx::TagList &tags_;
  bool markdown_;
  Sink &out_;
};

// A table read by the searches: its rows, each row's cells and each
// cell's text, in order.
class SearchedTable {
 public:
  explicit SearchedTable(Element table) noexcept : rows_(table, "w:tr"), cells_(table, "w:tc") {}
  bool next_row() noexcept {
    if (!rows_.next(&row_)) return false;
    cells_ = Children(row_, "w:tc");
    return true;
  }
  bool next_cell() noexcept { return cells_.next(&cell_); }
  void cell_text(Sink &out) const noexcept { cell_plain_text(cell_.lt, cell_.end, out); }

 private:
  Children rows_;
  Children cells_;
  Element row_{};
  Element cell_{};
};

// A table: in Markdown a pipe table with a separator line after the first
// row; in plain text the non-empty cells of each row joined by tabs. Either
// way a blank line follows.
// A paragraph rendered while the scan that finds its end names its tags:
// one pass, no list. It covers the shape Word writes (the paragraph's
// properties first; runs, none inside another, each with its properties
// before its text; no paragraph inside) and stops the scan at the first tag
// outside it, whereupon its output is taken back and the paragraph
// rendered from its list or by the searches. Within the shape each rule
// gives what the searches give; the comments name the rule.
class OnePassParagraph {
 public:
  OnePassParagraph(bool markdown, Sink &out) noexcept : markdown_(markdown), out_(out), start_(out.size()) {}

  // The visitor of fdx::scan_element.
  fdx::IndexStatus begin_block() const noexcept { return fdx::IndexStatus::closed; }
  void end_block() const noexcept {}
  fdx::Tag *slot() noexcept { return &tag_; }
  __attribute__((always_inline)) bool visit(const fdx::Tag &t) noexcept {
    // Inside a text every byte up to the first "</w:t>" is text: any other
    // listed tag there is outside the shape.
    if (in_text_) {
      if (t.name != TagName::t || t.kind != TagKind::end || !t.bare) return false;
      if (!begin_output()) return false;
      out_.put_decoded(text_from_, t.lt);
      in_text_ = false;
      return true;
    }
    switch (t.name) {
      case TagName::p:
        if (!seen_start_) return seen_start_ = true;  // the paragraph's own start tag
        return t.kind != TagKind::start;              // a paragraph inside: a text box
      case TagName::pPr:
        return properties_tag(t);
      case TagName::pStyle:
        // The first w:pStyle inside the first w:pPr holds the style.
        if (in_ppr_ && !style_seen_ && t.kind != TagKind::end) {
          style_seen_ = true;
          if (markdown_) docx_attr_val(t.lt, t.gt(), "w:val", style_, sizeof style_);
        }
        return true;
      case TagName::r:
        return run_tag(t);
      case TagName::rPr:
        return run_properties_tag(t);
      case TagName::b:
      case TagName::i:
        // The first flag of its name inside the run's first w:rPr decides.
        if (in_run_ && rpr_ == Rpr::open && t.kind != TagKind::end) {
          bool &seen = t.name == TagName::b ? bold_seen_ : italic_seen_;
          if (!seen) (t.name == TagName::b ? bold_ : italic_) = flag_value_on(t.lt, t.gt());
          seen = true;
        }
        return true;
      case TagName::t:
        if (!in_run_ || t.kind == TagKind::end) return true;  // texts count inside runs only
        if (!piece()) return false;
        if (t.kind == TagKind::start) {
          in_text_ = true;
          text_from_ = t.gt() + 1;
        }
        return true;
      case TagName::br:
        if (t.kind == TagKind::end) return true;
        if (!in_run_) {
          // Page breaks after the last run close the paragraph's text.
          trailing_breaks_ += is_page_break(t.lt, t.gt());
          return true;
        }
        if (!piece() || !begin_output()) return false;
        out_.put(is_page_break(t.lt, t.gt()) ? kPageBreak : std::string_view("\n"));
        return true;
      case TagName::tab:
        if (!in_run_ || t.kind == TagKind::end) return true;
        if (!piece() || !begin_output()) return false;
        out_.put('\t');
        return true;
      case TagName::body:
        // "</w:body>" ends the body, wherever it stands.
        if (t.kind != TagKind::end || !t.bare) return true;
        body_end_seen_ = true;
        return false;
      default:
        return true;
    }
  }

  // After the scan found the end tag: the paragraph's closing output. False
  // when the paragraph left the shape at its end (a run left open).
  bool finish() noexcept {
    if (in_run_ || in_text_) return false;
    if (!put_prefix()) return false;
    for (unsigned k = 0; k < trailing_breaks_; ++k) out_.put(kPageBreak);
    out_.put('\n');
    return true;
  }

  void take_back() noexcept { out_.truncate(start_); }
  // Whether the scan stopped at "</w:body>".
  bool body_end_seen() const noexcept { return body_end_seen_; }

 private:
  using TagName = fdx::TagName;
  using TagKind = fdx::TagKind;
  enum class Rpr { none, open, closed };

  bool properties_tag(const fdx::Tag &t) noexcept {
    if (!ppr_seen_) {
      if (t.kind == TagKind::end) return true;
      // An empty first w:pPr would be closed further on; and a w:pPr after
      // text has begun would come too late for the heading prefix.
      if (t.kind == TagKind::empty || prefix_done_ || in_run_) return false;
      ppr_seen_ = in_ppr_ = true;
      return true;
    }
    if (!in_ppr_) return true;  // only the first w:pPr is read
    if (t.kind == TagKind::start) return false;
    if (t.kind == TagKind::end) {
      in_ppr_ = false;
      ppr_closed_ = true;
    }
    return true;
  }

  bool run_tag(const fdx::Tag &t) noexcept {
    if (in_ppr_) return false;
    if (t.kind == TagKind::empty) {
      // An empty run holds nothing, but breaks before it are not after the
      // last run.
      if (!in_run_) trailing_breaks_ = 0;
      return true;
    }
    if (t.kind == TagKind::start) {
      if (in_run_) return false;
      in_run_ = true;
      trailing_breaks_ = 0;
      rpr_ = Rpr::none;
      bold_ = italic_ = bold_seen_ = italic_seen_ = pieces_ = marked_ = false;
      return true;
    }
    if (!in_run_) return true;
    if (rpr_ == Rpr::open) return false;
    in_run_ = false;
    // A run without text adds nothing, not even markers.
    if (marked_) {
      if (out_.size() == text_at_) {
        out_.truncate(marker_at_);
      } else {
        out_.put(marker());
      }
    }
    return true;
  }

  bool run_properties_tag(const fdx::Tag &t) noexcept {
    if (!in_run_) return true;  // the paragraph mark's properties
    switch (rpr_) {
      case Rpr::none:
        if (t.kind == TagKind::end) return true;
        // Properties written empty, or after the text, are not the shape.
        if (t.kind == TagKind::empty || pieces_) return false;
        rpr_ = Rpr::open;
        return true;
      case Rpr::open:
        if (t.kind == TagKind::start) return false;
        if (t.kind == TagKind::end) rpr_ = Rpr::closed;
        return true;
      case Rpr::closed:
        return true;  // only the first w:rPr is read
    }
    return true;
  }

  // A text, break or tab in the current run: never inside its properties.
  bool piece() noexcept {
    if (rpr_ == Rpr::open) return false;
    pieces_ = true;
    return true;
  }

  std::string_view marker() const noexcept {
    if (!markdown_) return {};
    return bold_ && italic_ ? "***" : bold_ ? "**" : italic_ ? "*" : "";
  }

  // The heading prefix, once, before the paragraph's first output.
  bool put_prefix() noexcept {
    if (prefix_done_) return true;
    if (!markdown_) return prefix_done_ = true;
    // The style is known once the first w:pPr has closed; one that never
    // closes gives none. (No run starts inside it.)
    put_heading_prefix(ppr_closed_ ? style_ : "", out_);
    return prefix_done_ = true;
  }

  // The heading prefix and the run's opening marker before its first
  // output.
  bool begin_output() noexcept {
    if (!put_prefix()) return false;
    if (!marked_) {
      marker_at_ = out_.size();
      out_.put(marker());
      text_at_ = out_.size();
      marked_ = true;
    }
    return true;
  }

  bool markdown_;
  Sink &out_;
  size_t start_;
  fdx::Tag tag_{};
  bool seen_start_ = false;
  bool ppr_seen_ = false, in_ppr_ = false, ppr_closed_ = false, style_seen_ = false;
  char style_[fdx::kStyleCap] = "";
  bool prefix_done_ = false;
  bool in_run_ = false, pieces_ = false, marked_ = false;
  Rpr rpr_ = Rpr::none;
  bool bold_ = false, italic_ = false, bold_seen_ = false, italic_seen_ = false;
  size_t marker_at_ = 0, text_at_ = 0;
  bool in_text_ = false;
  const char *text_from_ = nullptr;
  unsigned trailing_breaks_ = 0;
  bool body_end_seen_ = false;
};

// The same table read from its listed tags (tags[0] its start tag, the
// last one its end tag).
class ListedTable {
 public:
  explicit ListedTable(const fdx::TagList &tags) noexcept : tags_(tags) {}
  bool next_row() noexcept { return next_child(row_from_, tags_.size(), TagName::tr, &row_, &row_end_, &cell_from_); }
  bool next_cell() noexcept { return next_child(cell_from_, row_end_ + 1, TagName::tc, &cell_, &cell_end_, nullptr); }
  // cell_plain_text over the list: the cell's texts, decoded, one space
  // between each two.
  void cell_text(Sink &out) const noexcept {
    for (size_t k = cell_; (k = tags_.next_start(k, cell_end_ + 1, TagName::t)) <= cell_end_; ++k) {
      if (tags_[k].kind == TagKind::empty) continue;
      const size_t close = tags_.bare_end(k + 1, cell_end_ + 1, TagName::t);
      if (close > cell_end_) return;
      if (!out.empty()) out.put(' ');
      out.put_decoded(tags_[k].gt() + 1, tags_[close].lt);
      k = close;
    }
  }

 private:
  using TagName = fdx::TagName;
  using TagKind = fdx::TagKind;

  // Children over the list: the next `name` start tag in [*from, to) and
  // its end tag; the search goes on past that end.
  bool next_child(size_t &from, size_t to, TagName name, size_t *child, size_t *child_end, size_t *inner) noexcept {
    const size_t c = tags_.next_start(from, to, name);
    if (c >= to) return false;
    const size_t end = tags_.matching_end(c, to);
    if (end >= to) return false;
    *child = c;
    *child_end = end;
    if (inner) *inner = c;
    from = end + 1;
    return true;
  }

  const fdx::TagList &tags_;
  size_t row_from_ = 0, row_ = 0, row_end_ = 0;
  size_t cell_from_ = 0, cell_ = 0, cell_end_ = 0;
};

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

// The blocks of one walk over the body, with the working storage that
// walk reuses from block to block.
class ContentRenderer {
 public:
  ContentRenderer(bool markdown, fdx::ContentPath path) noexcept
      : markdown_(markdown),
        one_pass_(path == fdx::ContentPath::fastest),
        list_tags_(path != fdx::ContentPath::searches) {}

  // Renders the blocks of the walk over `body` into out, up to the first
  // block whose end tag is missing or until memory runs out (recorded in
  // out). With `find_body_end` the body may end sooner, at a first
  // "</w:body>" before body.end (locate_body_from_end): the walk then ends
  // with the block or the stretch between blocks that holds it, since no
  // block there would have found its end before it.
  void render(fdx::BodyRange body, bool find_body_end, Sink &out) noexcept {
    // A paragraph of the usual shape is rendered by the pass that finds its
    // end. Otherwise each block's tags are listed by that pass, and the
    // block is then rendered from the list; one the list cannot stand for
    // is rendered by the searches instead.
    bool rendered = false, listed = false;
    auto block_end = [&](const char *lt, const char *limit, bool is_table, const char **ppr) -> const char * {
      const char *end;
      rendered = listed = false;
      *ppr = nullptr;
      if (one_pass_ && !is_table) {
        OnePassParagraph paragraph(markdown_, out);
        const fdx::IndexStatus s = fdx::scan_element(lt, limit, fdx::TagName::p, paragraph, &end);
        if (s == fdx::IndexStatus::closed && paragraph.finish()) {
          rendered = true;
          return end;
        }
        paragraph.take_back();
        if (s == fdx::IndexStatus::unclosed || paragraph.body_end_seen()) return nullptr;
      }
      if (!list_tags_) return searched_end(lt, limit, is_table, find_body_end, ppr);
      switch (fdx::index_element(lt, limit, is_table ? fdx::TagName::tbl : fdx::TagName::p, &tags_, &end)) {
        case fdx::IndexStatus::closed:
          if (find_body_end && lists_body_end()) return nullptr;
          listed = true;
          return end;
        case fdx::IndexStatus::unclosed:
          return nullptr;
        case fdx::IndexStatus::no_memory:
          out.fail();
          return nullptr;
        case fdx::IndexStatus::irregular:
        case fdx::IndexStatus::too_long:
        case fdx::IndexStatus::stopped:
          break;
      }
      return searched_end(lt, limit, is_table, find_body_end, ppr);
    };
    fdx::BodyWalker walk = find_body_end ? fdx::BodyWalker(body, fdx::kBodyEnd) : fdx::BodyWalker(body);
    for (fdx::BodyWalker::Block b; !out.failed() && walk.next(&b, block_end) && b.element.end;) {
      // An empty paragraph is walked past without block_end: the flags
      // stand for the last block that had one.
      if (b.empty) {
        out.put('\n');
      } else if (rendered) {
        continue;
      } else if (b.is_table && listed) {
        render_table(ListedTable(tags_), markdown_, out, scratch_);
      } else if (b.is_table) {
        render_table(SearchedTable(b.element), markdown_, out, scratch_);
      } else if (listed) {
        IndexedParagraph(tags_, markdown_, out).render();
      } else {
        render_paragraph(b.element, b.ppr, markdown_, out);
      }
    }
  }

 private:
  // The block's end by the searches; null also when the body ends inside
  // the block.
  static const char *searched_end(const char *lt, const char *limit, bool is_table, bool find_body_end,
                                  const char **ppr) noexcept {
    const char *end = fdx::BodyWalker::block_end(lt, limit, is_table, ppr);
    if (end && find_body_end && fdx::find_str(lt, end, fdx::kBodyEnd)) return nullptr;
    return end;
  }

  bool lists_body_end() const noexcept {
    for (size_t k = 0; k < tags_.size(); ++k) {
      const fdx::Tag &t = tags_[k];
      if (t.name == fdx::TagName::body && t.kind == fdx::TagKind::end && t.bare) return true;
    }
    return false;
  }

  bool markdown_;
  bool one_pass_;
  bool list_tags_;
  fdx::TagList tags_;
  fdx::Buf scratch_buf_;
  Sink scratch_{scratch_buf_.get()};
};

}  // namespace

int fdx::extract_content(const char *xml, size_t len, int format, docx_buf *buf, ContentPath path) noexcept {
  fdx::BodyRange body;
  // The fastest way takes the body's end from the back of the document and
  // checks on its way through that no earlier one cuts the body short.
  bool maybe_earlier = false;
  const fdx::BodyStatus located = path == ContentPath::fastest
                                      ? fdx::locate_body_from_end(xml, len, &body, &maybe_earlier)
                                      : fdx::locate_body(xml, len, &body);
  switch (located) {
    case fdx::BodyStatus::no_body_tag:
      docx_set_error("document missing w:body");
      return -1;
    case fdx::BodyStatus::no_gt:
      return -1;
    case fdx::BodyStatus::ok:
      break;
  }
  const bool markdown = format == 0;
  Sink out(buf);
  ContentRenderer(markdown, path).render(body, maybe_earlier, out);
  return fdx::sink_result(out);
}

extern "C" {

int docx_extract_content(const char *xml, size_t len, int format, docx_buf *buf) {
  return fdx::extract_content(xml, len, format, buf, fdx::ContentPath::fastest);
}

int docx_extract_tables_json(const char *xml, size_t len, docx_buf *buf) {
  Sink out(buf);
  out.put('[');
  fdx::BodyRange body;
  if (fdx::locate_body(xml, len, &body) == fdx::BodyStatus::ok) {
    fdx::Buf cell_buf;
    Sink cell(cell_buf.get());
    // Only tables outside any earlier exported table: one nested in a cell
    // lies inside that table's extent and joins its cell's text.
    Children tables({body.begin, body.end}, fdx::kTableTag);
    bool first_table = true;
    for (Element table; !out.failed() && tables.next(&table); first_table = false) {
      out.put(first_table ? "[" : ",[");
      Children rows(table, "w:tr");
      bool first_row = true;
      for (Element row; rows.next(&row); first_row = false) {
        out.put(first_row ? "[" : ",[");
        Children tcs(row, "w:tc");
        bool first_cell = true;
        for (Element tc; tcs.next(&tc); first_cell = false) {
          cell.clear();
          cell_plain_text(tc.lt, tc.end, cell);
          out.take_failure(cell);
          out.put(first_cell ? "\"" : ",\"");
          fdx::put_json_escaped(out, cell.view(), fdx::JsonTab::letter);
          out.put('"');
        }
        out.put(']');
      }
      out.put(']');
    }
  }
  out.put(']');
  return fdx::sink_result(out);
}

}  // extern "C"
