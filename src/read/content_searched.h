// Content rendered by the bounded searches of markup.h alone: every element
// found by a forward search inside the element one level up (body, table,
// row, cell, paragraph, run), so that no scan runs past the element it
// serves. The rules the other ways of rendering must match.
#ifndef FENNWICK_CONTENT_SEARCHED_H
#define FENNWICK_CONTENT_SEARCHED_H

#include <cstddef>
#include <cstring>
#include <string_view>

#include "read/body_walk.h"
#include "read/content_rules.h"
#include "markup/markup.h"
#include "common/text_sink.h"

namespace fdx::content {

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

// The run's own properties: the content of its first w:rPr, or an empty
// range when that is missing or unclosed inside the run.
inline Element run_properties(Element run) {
  const char *rpr = fdx::find_tag(run.lt, run.end, "w:rPr");
  const char *rpr_end = rpr ? fdx::find_close(rpr + 1, run.end, "w:rPr") : nullptr;
  return rpr_end ? Element{rpr, rpr_end} : Element{nullptr, nullptr};
}

// 1 when the run properties `rpr` switch the on/off property `name` on:
// the first such tag inside them decides.
inline int run_has_flag(Element rpr, std::string_view name) {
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
inline void cell_plain_text(const char *start, const char *end, Sink &out) {
  constexpr std::string_view kCellPieces[] = {"w:t", fdx::kFallbackTag};
  const char *p = start;
  for (fdx::Hit hit; (hit = fdx::find_first_tag(p, end, kCellPieces, 2)).at;) {
    const char *t = hit.at;
    if (hit.which == 1) {
      const char *skip = fdx::skipped_fallback(t, start, end);
      p = skip ? skip : t + 1;
      continue;
    }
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

enum class RunPiece { none, text, line_break, tab, fallback };

inline RunPiece run_piece_at(const char *lt, const char *end) {
  if (fdx::tag_is(lt, end, "w:t")) return RunPiece::text;
  if (fdx::tag_is(lt, end, "w:br")) return RunPiece::line_break;
  if (fdx::tag_is(lt, end, "w:tab")) return RunPiece::tab;
  if (fdx::tag_is(lt, end, fdx::kFallbackTag)) return RunPiece::fallback;
  return RunPiece::none;
}

// The text of a run: its w:t, w:br and w:tab elements at any depth, in
// document order. One pass over the run's tags, so a run holding many tabs
// costs no more than one holding many texts. A tag without its '>' inside
// the run, or a w:t whose end tag lies beyond it, ends the run's text.
inline void run_text(Element run, Sink &out) {
  // Every piece's tag starts with one of these; other tags are passed over
  // without stopping.
  constexpr std::string_view kPieceStarts[] = {"<w:t", "<w:br", "<mc:Fallback"};
  for (const char *p = run.lt; (p = fdx::find_first_of(p, run.end, kPieceStarts, 3).at);) {
    const RunPiece piece = run_piece_at(p, run.end);
    if (piece == RunPiece::none) {
      ++p;
      continue;
    }
    if (piece == RunPiece::fallback) {
      const char *skip = fdx::skipped_fallback(p, run.lt, run.end);
      p = skip ? skip : p + 1;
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
      case RunPiece::fallback:
        break;
    }
    p = next;
  }
}

// Appends one run, wrapped in its emphasis markers in Markdown.
inline void render_run(Element run, bool markdown, Sink &out) {
  const Element rpr = markdown ? run_properties(run) : Element{nullptr, nullptr};
  const bool bold = run_has_flag(rpr, "w:b");
  const bool italic = run_has_flag(rpr, "w:i");
  put_marked_run(bold, italic, out, [run](Sink &text) { run_text(run, text); });
}

// One paragraph and its line feed. The heading prefix, the runs and the
// breaks after the last run go straight to `out` in the order they appear.
inline void render_paragraph(Element para, const char *ppr, bool markdown, Sink &out) {
  if (markdown) {
    char style[fdx::kStyleCap];
    fdx::paragraph_style(para, ppr, style);
    put_heading_prefix(style, out);
  }
  constexpr std::string_view kRunOrFallback[] = {"w:r", fdx::kFallbackTag};
  const char *cur = para.lt;
  bool runs_complete = true;
  for (fdx::Hit hit; (hit = fdx::find_first_tag(cur, para.end, kRunOrFallback, 2)).at;) {
    const char *r = hit.at;
    if (hit.which == 1) {
      // Runs in a fallback beside a choice are not the paragraph's.
      const char *skip = fdx::skipped_fallback(r, para.lt, para.end);
      cur = skip ? skip : r + 1;
      continue;
    }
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

}  // namespace fdx::content

#endif
