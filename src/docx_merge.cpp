// Placeholder: the merge lands here.
#include "fennwick_docx.h"
extern "C" int docx_merge_impl(const char *, const char *) { docx_set_error("not implemented"); return -1; }
