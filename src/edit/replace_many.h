// docx_replace_many's work, with a helper thread lent by the caller.
#ifndef FENNWICK_REPLACE_MANY_H
#define FENNWICK_REPLACE_MANY_H

#include <cstddef>

#include "fennwick_docx.h"
#include "common/helper_thread.h"

namespace fdx {

// Replaces finds[i] by reps[i] for every i < count in one pass over the
// body, and over the parts that show text too with DOCX_REPLACE_ALL_PARTS,
// and writes the package to out_path. No argument checks: finds and reps
// hold count strings (a null replacement deletes). 0 with the total in
// *out_total and, when `counts` is not null, the count of each pair in
// counts[i]; -1 with the error text set, nothing stored.
int replace_many(const docx_doc *doc, const char *const *finds, const char *const *reps, size_t count,
                 const char *out_path, unsigned options, int *counts, const HelperThread *helper, int *out_total);

}  // namespace fdx

#endif
