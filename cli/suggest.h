// "Did you mean": the nearest of a few known words to a mistyped one.
#ifndef FENNWICK_CLI_SUGGEST_H
#define FENNWICK_CLI_SUGGEST_H

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Edit distance counting an insertion, a deletion, a substitution or a swap
// of two neighbouring characters as one edit ("contnet" is one from
// "content").
size_t edit_distance(std::string_view a, std::string_view b);

// The candidate nearest to `word`, or "" when none is near enough to be a
// likely typo: at most two edits, and fewer than half the word's length
// (so "ab" suggests nothing for "xy"). The first of equally near ones wins.
std::string_view nearest(std::string_view word, const std::vector<std::string_view> &candidates);

// "; did you mean 'PREFIXWORD'?" for the nearest candidate, or "".
std::string did_you_mean(std::string_view word, const std::vector<std::string_view> &candidates,
                         std::string_view prefix = "");

}  // namespace cli

#endif
