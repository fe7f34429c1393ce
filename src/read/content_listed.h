// Paragraphs and tables rendered from their tag lists (tag_index.h): the
// questions the searches ask of the bytes asked of the list instead, with
// the same answers.
#ifndef FENNWICK_CONTENT_LISTED_H
#define FENNWICK_CONTENT_LISTED_H

#include <cstddef>
#include <string_view>

#include "read/content_rules.h"
#include "markup/tag_index.h"
#include "common/text_sink.h"

namespace fdx::content {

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
    if (pstyle < ppr_end) fdx::pstyle_value(tags_[pstyle].lt, tags_[pstyle].gt(), style.value);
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

// The same table read from its listed tags (tags[0] its start tag, the
// last one its end tag).
class ListedTable {
 public:
  explicit ListedTable(const fdx::TagList &tags) noexcept : tags_(tags) {}
  bool next_row() noexcept { return next_child(row_from_, tags_.size(), TagName::tr, &row_, &row_end_, &cell_from_); }
  bool next_cell() noexcept { return next_child(cell_from_, row_end_ + 1, TagName::tc, &cell_, &cell_end_, nullptr); }
  // cell_plain_text over the list: the cell's texts, decoded, one space
  // between each two. The table's bytes are readable up to its end tag's
  // '>', the last listed.
  void cell_text(Sink &out) const noexcept {
    const char *readable = tags_[tags_.size() - 1].gt() + 1;
    for (size_t k = cell_; (k = tags_.next_start(k, cell_end_ + 1, TagName::t)) <= cell_end_; ++k) {
      if (tags_[k].kind == TagKind::empty) continue;
      const size_t close = tags_.bare_end(k + 1, cell_end_ + 1, TagName::t);
      if (close > cell_end_) return;
      if (!out.empty()) out.put(' ');
      out.put_decoded(tags_[k].gt() + 1, tags_[close].lt, readable);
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

}  // namespace fdx::content

#endif
