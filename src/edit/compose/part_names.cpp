/*
 * Computes the target that names one part from another and picks names a set does not hold yet, by
 * working on the text alone. Paths are cut at '/' into views of the caller's string, so the pieces
 * are valid only while that string lives. NameSet lowers a name before it stores it or looks it
 * up, while unique() returns it in the case it was asked for.
 */
#include "edit/compose/part_names.h"

#include <vector>

namespace fdx::compose {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

namespace {

std::string_view folder_of(std::string_view part) {
  const size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash);
}

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    // Empty segments are dropped, so a leading or doubled '/' does not count as a folder.
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string relative_target(std::string_view source_part, std::string_view part) {
  const std::vector<std::string_view> from = segments(folder_of(source_part));
  const std::vector<std::string_view> to = segments(part);
  // The last segment of `part` is never counted as common, so the target always keeps its file
  // name. From word/charts/c.xml to word/media/a.png one folder is shared, which gives
  // ../media/a.png.
  size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string out;
  for (size_t k = common; k < from.size(); ++k) out += "../";
  for (size_t k = common; k < to.size(); ++k) {
    out += to[k];
    if (k + 1 < to.size()) out += '/';
  }
  return out;
}

std::string extension(std::string_view part) {
  const size_t slash = part.rfind('/');
  const size_t dot = part.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return lower_ascii(part.substr(dot + 1));
}

std::string NameSet::unique(std::string_view wanted) {
  std::string name(wanted);
  if (!contains(name)) {
    add(name);
    return name;
  }
  const size_t slash = wanted.rfind('/');
  size_t dot = wanted.rfind('.');
  // A dot before the last slash belongs to a folder, so the number goes at the very end: a.b/c
  // becomes a.b/c-2.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) dot = wanted.size();
  const std::string_view stem = wanted.substr(0, dot), ext = wanted.substr(dot);
  for (unsigned n = 2;; ++n) {
    name.assign(stem);
    name += '-';
    name += std::to_string(n);
    name += ext;
    if (!contains(name)) {
      add(name);
      return name;
    }
  }
}

}  // namespace fdx::compose
