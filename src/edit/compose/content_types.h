// The content types of a package: defaults by extension and overrides by
// part name, read from [Content_Types].xml and written again with the
// overrides of the parts the merge added.
#ifndef FENNWICK_COMPOSE_CONTENT_TYPES_H
#define FENNWICK_COMPOSE_CONTENT_TYPES_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fdx::compose {

class ContentTypes {
 public:
  void parse(std::string_view xml);
  // The type of a part ("" when none applies).
  std::string type_of(std::string_view part) const;
  // Makes `part` read as `type`: nothing when it already does, a default
  // for an extension no default covers yet, an override otherwise.
  void set(std::string_view part, std::string_view type);
  // Only the parts named here keep their overrides in xml().
  std::string xml(const std::vector<std::string> &parts) const;

 private:
  std::vector<std::pair<std::string, std::string>> defaults_;  // extension (lower case), type
  std::unordered_map<std::string, std::string> overrides_;     // lower-case name without '/', type
};

}  // namespace fdx::compose

#endif
