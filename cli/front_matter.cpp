/*
 * Walks the text line by line, collecting title and author until a closing marker, and returns
 * what follows as the body. The body is a view into the caller's text, which must outlive it.
 * Title and author are copies, trimmed before their quotes are removed.
 */
#include "front_matter.h"

namespace cli {
namespace {

std::string_view trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string unquoted(std::string_view v) {
  v = trimmed(v);
  // The size check keeps a lone quote from counting as both ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// The line at *pos without its line end; *pos moves past it.
bool next_line(std::string_view text, size_t *pos, std::string_view *line) {
  if (*pos >= text.size()) return false;
  size_t lf = text.find('\n', *pos);
  const size_t end = lf == std::string_view::npos ? text.size() : lf;
  *line = text.substr(*pos, end - *pos);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  *pos = lf == std::string_view::npos ? text.size() : lf + 1;
  return true;
}

}  // namespace

FrontMatter split_front_matter(std::string_view text) {
  FrontMatter fm;
  fm.body = text;
  size_t pos = 0;
  std::string_view line;
  if (!next_line(text, &pos, &line) || line != "---") return fm;
  // Filled apart from fm, so a block that never closes drops its keys and returns the whole text.
  FrontMatter found;
  while (next_line(text, &pos, &line)) {
    if (line == "---" || line == "...") {
      found.body = text.substr(pos);
      return found;
    }
    // The first colon splits, so "title: A: B" gives "A: B"; a repeated key overwrites the earlier
    // value.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, colon));
    if (key == "title") {
      found.title = unquoted(line.substr(colon + 1));
      found.has_title = true;
    } else if (key == "author") {
      found.author = unquoted(line.substr(colon + 1));
      found.has_author = true;
    }
  }
  return fm;
}

}  // namespace cli
