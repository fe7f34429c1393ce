// The relationships of one part of the output, as the merge writes them.
// Relationships are read with the package's parts view (package/parts.h):
// targets there are part names resolved and values decoded; here they are
// written relative to the part again and escaped.
#ifndef FENNWICK_COMPOSE_RELATIONSHIPS_H
#define FENNWICK_COMPOSE_RELATIONSHIPS_H

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "package/parts.h"

namespace fdx::compose {

// Ids keep what they were given; fresh ids never repeat one already held.
class RelationshipsOut {
 public:
  // `target`: a relative part name, or the URL of an external target.
  void add(std::string id, std::string type, std::string target, bool external);
  // Adds under a fresh id and returns it.
  std::string add_fresh(std::string type, std::string target, bool external);
  bool empty() const { return list_.empty(); }
  std::string xml() const;

 private:
  std::vector<Relationship> list_;
  std::unordered_set<std::string> ids_;
  unsigned next_ = 1;
};

// The last segment of a relationship type ("image", "header", ...): the
// Transitional and the Strict forms of a type end alike.
std::string_view type_name(std::string_view type);

}  // namespace fdx::compose

#endif
