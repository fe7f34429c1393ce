// Part names inside a package: a part named relative to another (the
// inverse of fdx::resolve_target), and names made unique for the output.
// Part names compare without regard to ASCII case, as packages require.
#ifndef FENNWICK_COMPOSE_PART_NAMES_H
#define FENNWICK_COMPOSE_PART_NAMES_H

#include <string>
#include <string_view>
#include <unordered_set>

namespace fdx::compose {

std::string lower_ascii(std::string_view s);

// The target that names `part` from `source_part` ("media/a.png" for
// "word/media/a.png" from "word/document.xml").
std::string relative_target(std::string_view source_part, std::string_view part);

// The extension after the last '.' of the last segment, lower case.
std::string extension(std::string_view part);

// The names a package holds; unique() gives a name not yet held, the
// wanted one or the same with "-2", "-3", ... before its extension, and
// holds it from then on.
class NameSet {
 public:
  bool contains(std::string_view name) const { return held_.count(lower_ascii(name)) != 0; }
  void add(std::string_view name) { held_.insert(lower_ascii(name)); }
  std::string unique(std::string_view wanted);

 private:
  std::unordered_set<std::string> held_;
};

}  // namespace fdx::compose

#endif
