#include "edit/compose/joined_part.h"

namespace fdx::compose {

void JoinedPart::frame(std::string_view text, size_t at, size_t at2) {
  const std::string_view tag = root_tag(text);
  const size_t root_begin = tag.empty() ? 0 : static_cast<size_t>(tag.data() - text.data());
  const size_t root_end = root_begin + tag.size();
  if (at < root_end) at = root_end;
  before.assign(text.substr(0, root_begin));
  root = RootDeclarations(tag);
  head.assign(text.substr(root_end, at - root_end));
  if (at2 == std::string_view::npos || at2 < at) {
    tail.assign(text.substr(at));
  } else {
    mid.assign(text.substr(at, at2 - at));
    tail.assign(text.substr(at2));
  }
}

}  // namespace fdx::compose
