// Compound files (the OLE2 container of Word 97-2003 documents and of
// password-protected Office Open XML packages): enough of their directory
// to tell which of the two a file is.
#ifndef FENNWICK_COMPOUND_FILE_H
#define FENNWICK_COMPOUND_FILE_H

#include <cstddef>

namespace fdx {

// Whether the bytes are a compound file whose root storage holds a
// WordDocument stream and no EncryptedPackage stream: a Word 97-2003
// document, not a protected package. False for anything that cannot be
// read as a compound file. Reads only inside the bytes, in time linear in
// their size, whatever the directory and allocation chains claim.
bool is_legacy_word_document(const char *data, size_t len) noexcept;

}  // namespace fdx

#endif
