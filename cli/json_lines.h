// JSON Lines for the batch command: one record per document, each line
// valid UTF-8 and valid JSON, and a file that only ever holds whole lines.
#ifndef FENNWICK_CLI_JSON_LINES_H
#define FENNWICK_CLI_JSON_LINES_H

#include <string>
#include <string_view>

namespace cli {

// Appends `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD,
// one for each maximal ill-formed subpart (as Python's "replace" decoding
// and most readers do). JSON carries text, not bytes: a document whose
// text is not UTF-8 comes out this way, and no reader chokes on the line.
void append_utf8_repaired(std::string &out, std::string_view bytes);

// Appends `text` as a JSON string: repaired as above, then escaped as the
// library escapes the strings of its own JSON.
void append_json_string(std::string &out, std::string_view text);

// Where the records go: a file, or standard output for "-".
class JsonLinesFile {
 public:
  JsonLinesFile() = default;
  ~JsonLinesFile();
  JsonLinesFile(const JsonLinesFile &) = delete;
  JsonLinesFile &operator=(const JsonLinesFile &) = delete;

  // Creates or empties the file. False with `error` set on failure.
  bool open(const char *path, std::string &error);
  // Writes one line (which ends in its line feed) with nothing interleaved.
  // When the write fails part way the file is cut back to the end of the
  // line before; false with `error` set, and every later call fails too.
  bool write_line(std::string_view line, std::string &error);
  // Closes the file; false with `error` when the last of it could not be
  // written.
  bool close(std::string &error);

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool broken_ = false;
  long long whole_ = 0;  // bytes of whole lines written to a file we own
  std::string name_;
};

}  // namespace cli

#endif
