/*
 * Refuses bad options and null paths before the job is built, then adds each path in order to one
 * ComposeJob and writes the output, with exceptions turned into an error message and -1.
 */
#include "edit/compose/merge_documents.h"

#include <new>

#include "edit/compose/compose.h"
#include "fennwick_docx.h"

namespace fdx {

bool merge_options_valid(unsigned options) noexcept {
  constexpr unsigned kKnown = DOCX_MERGE_CONTINUOUS | DOCX_MERGE_NO_BREAK | DOCX_MERGE_FIRST_STYLES;
  if (options & ~kKnown) return false;
  // Both break bits together equal the mask and fail; either one alone, or neither, passes.
  return (options & (DOCX_MERGE_CONTINUOUS | DOCX_MERGE_NO_BREAK)) !=
         (DOCX_MERGE_CONTINUOUS | DOCX_MERGE_NO_BREAK);
}

int merge_documents(const char *const *paths, size_t count, const char *out_path, unsigned options,
                    const HelperThread *helper) noexcept {
  if (!merge_options_valid(options)) {
    docx_set_error("invalid merge options");
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!paths[i]) {
      docx_set_error("NULL argument to docx_merge_documents");
      return -1;
    }
  }
  // The function is noexcept, so an exception leaving it would terminate the process.
  try {
    ComposeJob job(options);
    for (size_t i = 0; i < count; ++i)
      if (job.add(paths[i]) != 0) return -1;
    return job.write(out_path, helper);
  } catch (const std::bad_alloc &) {
    docx_set_error("out of memory");
  } catch (...) {
    docx_set_error("internal error");
  }
  return -1;
}

}  // namespace fdx
