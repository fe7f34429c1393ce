// The JSON array of path strings that docx_merge takes.
#ifndef FENNWICK_CLI_JSON_LIST_H
#define FENNWICK_CLI_JSON_LIST_H

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Appends `text` as a JSON string literal: quotation marks, backslashes and
// every byte below 0x20 are escaped; all other bytes pass unchanged, so the
// text must be UTF-8 for the result to be valid JSON.
void append_json_string(std::string &out, std::string_view text);

// ["a","b",...] with each item escaped by append_json_string.
std::string json_string_array(const std::vector<std::string> &items);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF), the only text a JSON string can carry as is.
bool is_utf8(std::string_view text);

}  // namespace cli

#endif
