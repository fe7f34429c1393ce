// Placeholder: the document summary lands here.
#include "fennwick_docx.h"
extern "C" int docx_build_info_json(const docx_doc *, docx_buf *) { docx_set_error("not implemented"); return -1; }
