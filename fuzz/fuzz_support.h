// Helpers shared by the fuzz targets: a scratch folder per process, input
// bytes as the library's own blocks hold them, and the checks that turn a
// wrong result into a crash the fuzzer can keep.
#ifndef FDX_FUZZ_SUPPORT_H
#define FDX_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/owners.h"

namespace fuzz {

// Aborts with a message when `ok` is false, so libFuzzer records the input.
void require(bool ok, const char *what);

// A folder of this process's own, created on first use and removed at exit.
// Relative paths that the targets use resolve against it (it becomes the
// working directory), so fuzzed merge lists can name the fixture files.
const std::string &scratch_dir();

// scratch_dir() + "/" + name.
std::string scratch_file(std::string_view name);

// Writes bytes to path, replacing the file; aborts when it cannot.
void write_file(const std::string &path, const void *data, size_t size);

// A heap copy of the input followed by a NUL that its length does not
// count, exactly as the library holds every file and part. Reading the
// terminator is allowed; anything beyond it is a fault ASan reports.
fdx::MallocPtr<char> terminated_copy(const uint8_t *data, size_t size);

// True when text is well-formed JSON whose root value is an array
// (`want_array`) or an object. Bytes from 0x80 up are read as plain
// letters, since the library passes document text through unvalidated:
// the check is on structure and escaping, not on UTF-8.
bool is_json(std::string_view text, bool want_array);

// A small valid package built with libzip (not with the library's writer)
// around a document part, for targets that need held package bytes.
std::string small_package(std::string_view document_xml);

}  // namespace fuzz

#endif
