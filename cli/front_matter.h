// Front matter at the start of a Markdown file: a line "---", lines of
// "key: value", and a closing line "---" (or "..."), as static site
// generators and pandoc read it. The writer takes the title and author
// from it and writes the rest of the text.
#ifndef FENNWICK_CLI_FRONT_MATTER_H
#define FENNWICK_CLI_FRONT_MATTER_H

#include <string>
#include <string_view>

namespace cli {

struct FrontMatter {
  std::string title, author;
  bool has_title = false, has_author = false;
  std::string_view body;  // the text after the front matter (all of it when there is none)
};

// Text that does not open with a "---" line, or whose block never closes,
// has no front matter. Values lose their surrounding white space and one
// pair of matching quotes.
FrontMatter split_front_matter(std::string_view text);

}  // namespace cli

#endif
