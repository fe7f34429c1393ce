// docx_merge_documents' work: the options checked, the inputs added in
// order, the output written.
#ifndef FENNWICK_COMPOSE_MERGE_DOCUMENTS_H
#define FENNWICK_COMPOSE_MERGE_DOCUMENTS_H

#include <cstddef>

#include "common/helper_thread.h"

namespace fdx {

// 0, or -1 with the message of the step that failed ("NULL argument to
// docx_merge_documents" for a null path in the list, "invalid merge
// options" for unknown bits or two breaks at once). Never throws.
int merge_documents(const char *const *paths, size_t count, const char *out_path, unsigned options,
                    const HelperThread *helper) noexcept;

// Whether `options` holds only known bits and at most one break.
bool merge_options_valid(unsigned options) noexcept;

}  // namespace fdx

#endif
