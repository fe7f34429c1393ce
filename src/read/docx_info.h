// The summary with a helper thread lent by the caller.
#ifndef FENNWICK_DOCX_INFO_H
#define FENNWICK_DOCX_INFO_H

#include "fennwick_docx.h"
#include "common/helper_thread.h"

namespace fdx {

// How the summary's walk finds each paragraph's end and style: in the one
// scan of its tags where that can stand for the searches, or by the
// searches alone. Both give the same bytes.
enum class InfoWalk { fastest, searches };

// docx_build_info_json with a thread lent by the caller (when `helper` is
// not null and two threads may run at once): a body's blocks are walked in
// two parts at once, the second on the helper from a block near the middle
// (`split_at`, when not null, names the second part's first block instead),
// and its pictures counted between the first part and the wait; where no
// block is likely to start near the middle, the pictures alone are counted
// on the helper while the caller walks the blocks. The bytes are those of
// the one walk, whatever the split: a cut that is no block of the walk has
// the second part's work dropped.
int build_info_json(const docx_doc *doc, docx_buf *buf, const HelperThread *helper,
                    InfoWalk walk = InfoWalk::fastest, const char *split_at = nullptr) noexcept;

}  // namespace fdx

#endif
