// Input, output and error reporting of the tool.
#ifndef FENNWICK_CLI_IO_H
#define FENNWICK_CLI_IO_H

#include <cstddef>
#include <string>
#include <string_view>

#include "common/owners.h"

namespace cli {

inline constexpr const char *kProgram = "fennwick-docx";

// A null path or "-" names standard input.
bool is_stdin(const char *path);
// How messages name an input: its path, or "standard input".
std::string input_name(const char *path);

// A whole input in one heap block with a NUL after its len bytes, the form
// the library holds a package in.
struct Input {
  fdx::MallocPtr<char> data;
  size_t len = 0;
};

// Reads a whole file, or standard input when `path` is null or "-", of at
// most `limit` bytes. On failure returns false with the message, worded as
// the library words the same failure: "cannot open file: NAME (REASON)",
// "cannot read file: NAME (REASON)", "file exceeds 200MB limit: NAME" (the
// limit in MiB), "out of memory reading NAME".
bool read_input(const char *path, size_t limit, Input &out, std::string &error);

// Writes bytes to standard output. Failures are caught by finish_stdout.
void print(std::string_view bytes);

// Flushes standard output; false (and a message on stderr) when any write to
// it failed, so a full disk or closed pipe is not reported as success.
bool finish_stdout();

// Writes "fennwick-docx: MESSAGE" and a line feed to stderr; returns 1, the
// exit status of a failed operation.
int fail(std::string_view message);

// fail() with the library's error text, or `fallback` when that text is
// empty (the library leaves it empty in a few cases).
int fail_library(std::string_view fallback);

}  // namespace cli

#endif
