// Replacing with a helper thread lent by the caller.
#ifndef FENNWICK_DOCX_REPLACE_H
#define FENNWICK_DOCX_REPLACE_H

#include "fennwick_docx.h"
#include "common/helper_thread.h"

namespace fdx {

// docx_replace_impl, with the first half of a large new document part
// deflated by `helper` when not null.
int replace_text(const docx_doc *doc, const char *find, const char *replace, const char *out_path, int *out_count,
                 int match_case, int whole_word, const HelperThread *helper);

}  // namespace fdx

#endif
