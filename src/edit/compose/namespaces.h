// The namespace declarations of a part's root element. A part the merge
// joins (the document, styles, numbering, notes, comments) keeps its first
// input's root start tag; the prefixes later inputs declare there and it
// lacks are added to it, with their mc:Ignorable entries, since the markup
// carried over uses them.
#ifndef FENNWICK_COMPOSE_NAMESPACES_H
#define FENNWICK_COMPOSE_NAMESPACES_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markup/xml_tokens.h"

namespace fdx::compose {

// The start tag of the first element of a part, or empty.
std::string_view root_tag(std::string_view xml);

class RootDeclarations {
 public:
  RootDeclarations() = default;
  explicit RootDeclarations(std::string_view tag);
  // Takes the declarations of another root that this one lacks. Where the
  // other binds a prefix this one declares to another namespace, the
  // other's declaration is appended to *local (when not null), as written
  // (" xmlns:p=\"...\""): markup carried from the other declares it on
  // each of its top elements, where it then holds.
  void add(std::string_view other_tag, std::string *local);
  // The namespace the root binds a prefix to ("" when none).
  std::string uri_of(const std::string &prefix) const;
  // The first root's start tag with what was added; with `open`, an
  // empty-element root is written as a start tag (its end tag is the
  // caller's).
  std::string tag(bool open = false) const;
  // Whether the first root is an empty-element tag, and its name.
  bool empty_root() const;
  std::string_view name() const;
  // The prefixes a root start tag binds to a vocabulary, in either edition
  // (with `strict_only`, to its Strict URI alone).
  static std::vector<std::string> prefixes_of(std::string_view tag, xml::Ns ns, bool strict_only = false);

 private:
  std::string tag_;
  std::unordered_map<std::string, std::string> uris_;  // prefix -> namespace
  std::string added_;                                  // new declarations, as written
  std::vector<std::string> ignorable_;                 // in first-seen order
  bool had_ignorable_ = false;
};

}  // namespace fdx::compose

#endif
