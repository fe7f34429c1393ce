// Writing with a helper thread lent by the caller.
#ifndef FENNWICK_DOCX_WRITE_H
#define FENNWICK_DOCX_WRITE_H

#include "common/helper_thread.h"

namespace fdx {

// docx_write_from_md (markdown) or docx_write_from_plain, with the first
// half of a large document part deflated by `helper` when not null.
int write_text(const char *text, bool markdown, const char *out_path, const HelperThread *helper);

}  // namespace fdx

#endif
