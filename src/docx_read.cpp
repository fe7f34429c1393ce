// Placeholder: rendering and table export land here.
#include "fennwick_docx.h"
extern "C" int docx_extract_content(const char *, size_t, int, docx_buf *) { docx_set_error("not implemented"); return -1; }
extern "C" int docx_extract_tables_json(const char *, size_t, docx_buf *) { docx_set_error("not implemented"); return -1; }
