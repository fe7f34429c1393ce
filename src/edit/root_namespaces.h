// The namespace declarations a merged document part needs on its root.
//
// The bodies are copied byte for byte, but word processors declare the
// prefixes a body uses (wp, a, pic, mc, w14, ...) on the root element that
// the merge cuts away; without them the merged part is no
// namespace-well-formed XML. So the output root declares w and r exactly as
// the skeleton does, then every other prefix the inputs declared (the first
// declaration of a prefix wins), then the union of their mc:Ignorable
// lists.
#ifndef FENNWICK_ROOT_NAMESPACES_H
#define FENNWICK_ROOT_NAMESPACES_H

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace fdx {

// The '<' of the document's first element: declarations, processing
// instructions, comments and a doctype before it are passed over.
const char *root_start_tag(const char *p, const char *end) noexcept;

class RootNamespaces {
 public:
  RootNamespaces();

  // Takes the declarations and the mc:Ignorable list of the start tag at lt.
  void collect(const char *lt, const char *end);

  // The output root's attributes after xmlns:w and xmlns:r. Ignorable
  // prefixes that no input declared are left out, since a listed prefix
  // must be in scope; with none left there is no mc:Ignorable.
  std::string attributes() const;

 private:
  void add_ignorable(std::string_view list);

  std::unordered_set<std::string> declared_;
  std::string decls_;  // " xmlns:p=\"...\"" for each new prefix, as written
  std::unordered_set<std::string> ignorable_seen_;
  std::vector<std::string> ignorable_;  // first-seen order
};

// What one input's root (and body) start tags say about its markup.
struct InputNamespaces {
  // Its w prefix names the Strict vocabulary rather than the Transitional
  // one the output root declares.
  bool strict = false;
  // The prefixes bound to the relationships namespace (either edition),
  // each with its colon: "r:" always, since some producers declare it on
  // the elements that use it.
  std::vector<std::string> relationship_prefixes{"r:"};
  void read(const char *lt, const char *end);
};

}  // namespace fdx

#endif
