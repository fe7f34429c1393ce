// Find and replace: one pair through docx_replace_impl, or many pairs at
// once over any number of parts, with a helper thread lent by the caller.
#ifndef FENNWICK_DOCX_REPLACE_H
#define FENNWICK_DOCX_REPLACE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fennwick_docx.h"
#include "common/helper_thread.h"
#include "common/owners.h"
#include "package/package.h"

namespace fdx {

// docx_replace_impl, with the first half of a large new document part
// deflated by `helper` when not null.
int replace_text(const docx_doc *doc, const char *find, const char *replace, const char *out_path, int *out_count,
                 int match_case, int whole_word, const HelperThread *helper);

// A part's new text as PairReplacer::replace_part gives it with a helper:
// `first`, then `second`, which lies in `rest` (the helper's output) or in
// the part itself, where nothing after `first` changed. Where the helper
// took part, the two meet at the middle that the package writer cuts a
// large part at (deflate_split), so that each half is deflated where it
// lies and no copy joins them; elsewhere `second` is empty.
struct ReplacedText {
  Buf first;
  Buf rest;
  std::string_view second;
  PartBytes bytes() const { return {std::string_view(first.data(), first.size()), second}; }
};

// Find and replacement pairs prepared once, then applied to one part after
// another; counts add up over the parts. Every pair follows the rules of
// one: across the runs of a segment, the replacement in the run where the
// occurrence starts. Where finds overlap, the one that starts first wins,
// then the longest; replaced text is never searched again.
class PairReplacer {
 public:
  PairReplacer();
  ~PairReplacer();
  PairReplacer(const PairReplacer &) = delete;
  PairReplacer &operator=(const PairReplacer &) = delete;

  // finds[i] is replaced by reps[i] (null deletes); an empty find matches
  // nothing; of equal finds the first counts. The arrays must outlive the
  // replacer. 0, or -1 with the error text set (a replacement a document
  // cannot store, out of memory).
  int init(const char *const *finds, const char *const *reps, size_t count, bool match_case, bool whole_word);

  // The part xml[0, len) with every occurrence replaced, into out; *changed
  // false (and out untouched) when nothing was found. 0 or -1. A helper,
  // when given, replaces the paragraphs of a large part's second half at
  // the same time, to the same result.
  int replace_part(const char *xml, size_t len, docx_buf *out, bool *changed, const HelperThread *helper = nullptr);
  // replace_part, the text in the pieces it was made in (ReplacedText).
  int replace_part(const char *xml, size_t len, ReplacedText *out, bool *changed, const HelperThread *helper);

  // Every paragraph read and planned the general way, for the checks that
  // hold the quicker ways to its results.
  void use_general_paths_only();

  int32_t total() const;
  const int32_t *counts() const;  // per pair, in the order given

 private:
  int replace_pass(const char *xml, size_t len, docx_buf *out, bool *changed, const HelperThread *helper,
                   ReplacedText *pieces);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fdx

#endif
