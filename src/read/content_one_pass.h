// A paragraph of the usual shape rendered in the one scan that finds its
// end (tag_scan.h).
#ifndef FENNWICK_CONTENT_ONE_PASS_H
#define FENNWICK_CONTENT_ONE_PASS_H

#include <cstddef>
#include <string_view>

#include "read/body_walk.h"
#include "read/content_rules.h"
#include "fennwick_docx.h"
#include "markup/tag_index.h"
#include "common/text_sink.h"

namespace fdx::content {

// A paragraph rendered while the scan that finds its end names its tags:
// one pass, no list. It covers the shape Word writes (the paragraph's
// properties first; runs, none inside another, each with its properties
// before its text; no paragraph inside) and stops the scan at the first tag
// outside it, whereupon its output is taken back and the paragraph
// rendered from its list or by the searches. Within the shape each rule
// gives what the searches give; the comments name the rule.
class OnePassParagraph {
 public:
  // Bytes up to `readable` may be read (the scan's limit).
  OnePassParagraph(bool markdown, Sink &out, const char *readable) noexcept
      : markdown_(markdown), out_(out), readable_(readable), start_(out.size()) {}

  // The visitor of fdx::scan_element.
  fdx::IndexStatus begin_block() const noexcept { return fdx::IndexStatus::closed; }
  void end_block() const noexcept {}
  fdx::Tag *slot() noexcept { return &tag_; }
  __attribute__((always_inline)) bool visit(const fdx::Tag &t) noexcept {
    // Inside a text every byte up to the first "</w:t>" is text: any other
    // listed tag there is outside the shape.
    if (in_text_) {
      if (t.name != TagName::t || !t.bare()) return false;
      begin_output();
      out_.put_decoded(text_from_, t.lt, readable_);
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
        // The first w:pStyle inside the first w:pPr holds the style, of
        // which only its heading level is wanted.
        if (in_ppr_ && !style_seen_ && t.kind != TagKind::end) {
          style_seen_ = true;
          if (markdown_) heading_level_ = pstyle_heading_level(t.lt, t.gt());
        }
        return true;
      case TagName::r:
        return run_tag(t);
      case TagName::rPr:
        return run_properties_tag(t);
      case TagName::b:
      case TagName::i:
        // The first flag of its name inside the run's first w:rPr decides
        // (Markdown's markers; plain text has no use for them).
        if (markdown_ && in_run_ && rpr_ == Rpr::open && t.kind != TagKind::end) {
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
        if (!piece()) return false;
        begin_output();
        out_.put(is_page_break(t.lt, t.gt()) ? kPageBreak : std::string_view("\n"));
        return true;
      case TagName::tab:
        if (!in_run_ || t.kind == TagKind::end) return true;
        if (!piece()) return false;
        begin_output();
        out_.put('\t');
        return true;
      case TagName::fallback:
        return false;  // alternatives are the searches' to choose between
      case TagName::body:
        // "</w:body>" ends the body, wherever it stands.
        if (!t.bare()) return true;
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
    put_prefix();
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

  __attribute__((always_inline)) bool run_tag(const fdx::Tag &t) noexcept {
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
    if (marked_ && markdown_) {
      if (out_.size() == text_at_) {
        out_.truncate(marker_at_);
      } else {
        put_marker();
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

  // The run's emphasis marker: its length is the marker's index, and each
  // is padded to four bytes, so it is appended with one 4-byte copy and no
  // branch on the flags, which change from run to run with no pattern.
  static constexpr char kMarkers[4][4] = {"", "*", "**", "***"};
  // Markdown only: plain text has none.
  unsigned marker() const noexcept { return 2 * static_cast<unsigned>(bold_) + static_cast<unsigned>(italic_); }
  void put_marker() noexcept { out_.put_padded(kMarkers[marker_], marker_); }

  // The heading prefix, once, before the paragraph's first output: told
  // done here, at every output, and put out of line the once it is not.
  void put_prefix() noexcept {
    if (!prefix_done_) put_prefix_once();
  }
  __attribute__((noinline)) void put_prefix_once() noexcept {
    prefix_done_ = true;
    // The style is known once the first w:pPr has closed; one that never
    // closes gives none. (No run starts inside it.)
    if (markdown_) put_heading_prefix(ppr_closed_ ? heading_level_ : 0, out_);
  }

  // The heading prefix and the run's opening marker before its first
  // output. The run's flags are settled by then: they are read only inside
  // its properties, and no output comes from a run before they close.
  __attribute__((always_inline)) void begin_output() noexcept {
    put_prefix();
    if (!marked_) {
      marked_ = true;
      if (markdown_) {
        marker_ = marker();
        marker_at_ = out_.size();
        put_marker();
        text_at_ = out_.size();
      }
    }
  }

  bool markdown_;
  Sink &out_;
  const char *readable_;
  size_t start_;
  fdx::Tag tag_{};
  bool seen_start_ = false;
  bool ppr_seen_ = false, in_ppr_ = false, ppr_closed_ = false, style_seen_ = false;
  int heading_level_ = 0;
  bool prefix_done_ = false;
  bool in_run_ = false, pieces_ = false, marked_ = false;
  Rpr rpr_ = Rpr::none;
  bool bold_ = false, italic_ = false, bold_seen_ = false, italic_seen_ = false;
  unsigned marker_ = 0;  // the run's, once its output has begun
  size_t marker_at_ = 0, text_at_ = 0;
  bool in_text_ = false;
  const char *text_from_ = nullptr;
  unsigned trailing_breaks_ = 0;
  bool body_end_seen_ = false;
};

}  // namespace fdx::content

#endif
