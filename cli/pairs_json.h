// The pairs file of the replace command: a JSON object of find to
// replacement, or an array of [find, replacement] arrays. A small strict
// reader of that one shape, so that the command links no JSON library
// (which would cost every command its start-up time).
#ifndef FENNWICK_CLI_PAIRS_JSON_H
#define FENNWICK_CLI_PAIRS_JSON_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

using Pair = std::pair<std::string, std::string>;

// Appends the pairs of `json`, in the order written, to `out`. False with
// `error` saying what is wrong and at which byte (0-based) when the text is
// no JSON of that shape; strings are UTF-8 with JSON's escapes (a NUL, which
// no find can hold, is refused).
bool parse_pairs(std::string_view json, std::vector<Pair> &out, std::string &error);

}  // namespace cli

#endif
