// The file a written package goes to: a temporary file beside the output
// path, filled front to back and renamed over the path once complete.
#ifndef FENNWICK_PACKAGE_OUTPUT_H
#define FENNWICK_PACKAGE_OUTPUT_H

#include <cstddef>
#include <memory>

namespace fdx {

class OutputFile {
 public:
  // Null, with the reason recorded for output_failure_reason(), when the
  // path names something other than a regular file or a link to one, or
  // its directory cannot be opened. Nothing is created.
  static std::unique_ptr<OutputFile> open(const char *path) noexcept;
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  enum class Begun { ok, cannot_create, failed };
  // Creates the temporary file (cannot_create, the reason recorded, when
  // that fails) and the window writes are gathered in (failed).
  Begun begin() noexcept;
  // Appends n bytes; false on a write error.
  bool write(const void *p, size_t n) noexcept;
  // Writes out what is gathered, closes the file and renames it over the
  // path; false on any failure, the temporary removed.
  bool commit() noexcept;
  // Removes what stands at the path (an archive of no entries is no file).
  bool remove_output() noexcept;

 private:
  struct State;
  explicit OutputFile(std::unique_ptr<State> s) noexcept;
  std::unique_ptr<State> s_;
};

}  // namespace fdx

#endif
