/*
 * Cuts a part's text once into the pieces around its insertion places, which later joins back
 * together with the added items between them.
 */
#include "edit/compose/joined_part.h"

#include <algorithm>

namespace fdx::compose {

std::string JoinedPart::xml() const {
  // A root written empty gets its content, and so an end tag.
  const bool empty = root.empty_root();
  std::string out = before + root.tag(empty);
  for (size_t k = 0; k < places; ++k) {
    out += gap[k];
    out += items[k];
  }
  // The text after an empty root holds no end tag, so it is written before that remainder.
  if (empty) out += "</" + std::string(root.name()) + ">";
  out += gap[places];
  return out;
}

void JoinedPart::frame(std::string_view text, std::initializer_list<size_t> at) {
  const std::string_view tag = root_tag(text);
  const size_t root_begin = tag.empty() ? 0 : static_cast<size_t>(tag.data() - text.data());
  size_t from = root_begin + tag.size();
  before.assign(text.substr(0, root_begin));
  root = RootDeclarations(tag);
  places = std::min(at.size(), kPlaces);
  size_t k = 0;
  for (size_t cut : at) {
    if (k == places) break;
    // With cuts 50 then 40, the second becomes 50 and its gap is empty.
    cut = std::clamp(cut, from, text.size());
    gap[k++].assign(text.substr(from, cut - from));
    from = cut;
  }
  gap[places].assign(text.substr(from));
}

}  // namespace fdx::compose
