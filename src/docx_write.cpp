// Placeholder: the Markdown and plain-text writer lands here.
#include "fennwick_docx.h"
extern "C" int docx_write_from_md(const char *, const char *) { docx_set_error("not implemented"); return -1; }
extern "C" int docx_write_from_plain(const char *, const char *) { docx_set_error("not implemented"); return -1; }
