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

// docx_build_info_json, with the pictures counted by `helper` (when not
// null) while the calling thread walks the blocks: the two are separate
// passes over the body.
int build_info_json(const docx_doc *doc, docx_buf *buf, const HelperThread *helper,
                    InfoWalk walk = InfoWalk::fastest) noexcept;

}  // namespace fdx

#endif
