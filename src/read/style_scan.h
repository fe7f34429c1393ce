// A paragraph's style read in the one scan that finds its end (tag_scan.h),
// for the walks that want no more of a paragraph than its end and its
// style: the summary reads a body of short paragraphs so in one pass,
// where the searches of paragraph_style would each set out anew.
#ifndef FENNWICK_STYLE_SCAN_H
#define FENNWICK_STYLE_SCAN_H

#include "read/body_walk.h"
#include "fennwick_docx.h"
#include "markup/markup.h"
#include "markup/tag_index.h"
#include "markup/tag_scan.h"

namespace fdx {

// The visitor of scan_element over a paragraph. Its answer is that of
// paragraph_style, asked of the tags as the scan names them: the w:val of
// the first w:pStyle start tag inside the paragraph's first w:pPr (its
// first start or empty-element tag), counted only once that w:pPr has
// closed, its end found as find_close finds it (depth counted from its
// start tag, even one written empty; empty ones after it count nothing).
// Valid for a scan that ended `closed`, which every tag has passed.
class StyleScan {
 public:
  IndexStatus begin_block() const noexcept { return IndexStatus::closed; }
  void end_block() const noexcept {}
  Tag *slot() noexcept { return &tag_; }
  // Only w:p, w:pPr and w:pStyle are asked about, and only their searches
  // decide what the summary reads: a tag whose name, after '<' or "</",
  // does not begin with "w:p" is passed over unnamed.
  static bool may_name(const char *lt, const char *gt) noexcept {
    return (scan::name_start(lt, gt) & scan::kFirstThree) == scan::name_start_of("w:p");
  }
  bool visit(const Tag &t) noexcept {
    if (t.name == TagName::pPr) {
      properties_tag(t);
    } else if (t.name == TagName::pStyle && properties_ == Properties::open && !pstyle_.lt && t.kind != TagKind::end) {
      pstyle_ = t;
    }
    return true;
  }

  // The style into out[kStyleCap]; empty when a piece is missing.
  void style(char *out) const noexcept {
    out[0] = '\0';
    if (properties_ == Properties::closed && pstyle_.lt) pstyle_value(pstyle_.lt, pstyle_.gt(), out);
  }

 private:
  enum class Properties { none, open, closed };

  void properties_tag(const Tag &t) noexcept {
    switch (properties_) {
      case Properties::none:
        if (t.kind == TagKind::end) return;
        properties_ = Properties::open;
        depth_ = 1;
        return;
      case Properties::open:
        if (t.kind == TagKind::start) {
          ++depth_;
        } else if (t.kind == TagKind::end && --depth_ == 0) {
          properties_ = Properties::closed;
        }
        return;
      case Properties::closed:
        return;  // only the first w:pPr is read
    }
  }

  Tag tag_{};
  Properties properties_ = Properties::none;
  int depth_ = 0;
  Tag pstyle_{};  // lt null until found
};

}  // namespace fdx

#endif
