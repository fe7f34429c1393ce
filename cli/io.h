// Input, output and error reporting of the tool.
#ifndef FENNWICK_CLI_IO_H
#define FENNWICK_CLI_IO_H

#include <string>
#include <string_view>

namespace cli {

inline constexpr const char *kProgram = "fennwick-docx";

// Reads a whole file, or standard input when `path` is null or "-". On
// failure returns false with a message naming the file.
bool read_input(const char *path, std::string &out, std::string &error);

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
