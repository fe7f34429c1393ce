// Placeholder: find and replace lands here.
#include "fennwick_docx.h"
extern "C" int docx_replace_impl(const docx_doc *, const char *, const char *, const char *, int *, int, int) { docx_set_error("not implemented"); return -1; }
