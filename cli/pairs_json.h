// The pairs file of the replace command: a JSON object of find to
// replacement, or an array of [find, replacement] arrays. A small strict
// reader of that one shape, so that the command links no JSON library
// (which would cost every command its start-up time).
#ifndef FENNWICK_CLI_PAIRS_JSON_H
#define FENNWICK_CLI_PAIRS_JSON_H

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The pairs of a file, every string decoded into one block with a NUL after
// each, so that a thousand finds and replacements are handed on as C
// strings without a string object each.
class Pairs {
 public:
  size_t size() const { return at_.size() / 2; }
  const char *find(size_t i) const { return text_.data() + at_[2 * i]; }
  const char *replacement(size_t i) const { return text_.data() + at_[2 * i + 1]; }

 private:
  friend class PairsReader;
  std::string text_;
  std::vector<size_t> at_;  // where each string begins: a find, its replacement, the next find, ...
};

// Reads the pairs of `json`, in the order written, into `out`. False with
// `error` saying what is wrong and at which byte (0-based) when the text is
// no JSON of that shape; strings are UTF-8 with JSON's escapes (a NUL, which
// no find can hold, is refused).
bool parse_pairs(std::string_view json, Pairs &out, std::string &error);

}  // namespace cli

#endif
