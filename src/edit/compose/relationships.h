// A part's relationships as the merge reads and writes them. Values stay
// escaped as written, so an external target is written back byte for byte.
#ifndef FENNWICK_COMPOSE_RELATIONSHIPS_H
#define FENNWICK_COMPOSE_RELATIONSHIPS_H

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace fdx::compose {

struct Relationship {
  std::string id, type, target;
  bool external = false;
};

// The Relationship elements of a relationships part, in order. Elements
// without an Id or Target are left out.
std::vector<Relationship> parse_relationships(std::string_view xml);

// The last segment of a relationship type ("image", "header", ...): the
// transitional and the strict forms of a type end alike.
std::string_view type_name(std::string_view type);

// The relationships of one output part: ids keep what they were given,
// fresh ids never repeat one already held.
class RelationshipsOut {
 public:
  void add(Relationship r);
  // Adds under a fresh id and returns it.
  std::string add_fresh(std::string type, std::string target, bool external);
  bool empty() const { return list_.empty(); }
  std::string xml() const;

 private:
  std::vector<Relationship> list_;
  std::unordered_set<std::string> ids_;
  unsigned next_ = 1;
};

}  // namespace fdx::compose

#endif
