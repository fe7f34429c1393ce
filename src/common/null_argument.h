// The refusal of an exported building block handed a null pointer where it
// needs one: the message every entry point uses for the same fault.
#ifndef FENNWICK_NULL_ARGUMENT_H
#define FENNWICK_NULL_ARGUMENT_H

#include "fennwick_docx.h"

namespace fdx {

// Sets "NULL argument to FUNCTION" and returns -1.
inline int null_argument(const char *function) noexcept {
  docx_set_error("NULL argument to %s", function);
  return -1;
}

}  // namespace fdx

#endif
