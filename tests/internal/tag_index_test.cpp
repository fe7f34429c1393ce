// Which paragraphs a tag list can stand for. The renderers check that the
// list gives what the searches give (render_paths_test); this checks that
// the list is not given up where it need not be, since a paragraph left to
// the searches costs several times as much, and that it is where a search
// may read a cut-short '<' as a tag.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markup/tag_index.h"

namespace {

using fdx::IndexStatus;

IndexStatus status_of(std::string_view paragraph, size_t *listed = nullptr) {
  // Room after the paragraph, as a body has, so the scan's limit is not
  // its end tag.
  const std::string text = std::string(paragraph) + "<w:p/></w:body>";
  fdx::TagList tags;
  const char *end = nullptr;
  const IndexStatus s = fdx::index_element(text.data(), text.data() + text.size(), fdx::TagName::p, &tags, &end);
  if (listed) *listed = tags.size();
  if (s == IndexStatus::closed) {
    EXPECT_EQ(end, text.data() + paragraph.size()) << paragraph;
  }
  return s;
}

TEST(TagIndex, MarkupHidingLessThanSignsIsListedUnlessASearchMayTakeOne) {
  const struct {
    std::string_view paragraph;
    IndexStatus status;
  } cases[] = {
      // Passed over: each '<' cut short begins no listed name.
      {"<w:p><!-- a<b and <w:t>not text</w:t> --><w:r><w:t>x</w:t></w:r></w:p>", IndexStatus::closed},
      {"<w:p><w:r><w:t><![CDATA[x<y & <z>]]></w:t></w:r></w:p>", IndexStatus::closed},
      {"<w:p><?pi a<b?><w:r><w:t>x</w:t></w:r></w:p>", IndexStatus::closed},
      {"<w:p><!-- <w:rPrChange <w:tblGrid --></w:p>", IndexStatus::closed},
      // Given up: a search for w:r, w:t or the paragraph's end may take it.
      {"<w:p><!-- <w:r <w:t>x</w:t> --></w:p>", IndexStatus::irregular},
      {"<w:p><!-- </w:t <b> --></w:p>", IndexStatus::irregular},
      {"<w:p><w:r><w:t a=\"<\">x</w:t></w:r></w:p>", IndexStatus::irregular},
      {"<w:p><!-- </w:p<b> --></w:p>", IndexStatus::irregular},
  };
  for (const auto &c : cases) EXPECT_EQ(status_of(c.paragraph), c.status) << c.paragraph;
}

TEST(TagIndex, ACutShortLessThanSignInAnyByteOfABlockIsPassedOver) {
  // The scan takes 64 bytes at a time: a comment's '<' may be cut short by
  // a '<' in the same block or a later one, and its '>' may lie further on.
  for (size_t pad = 0; pad < 140; ++pad) {
    const std::string paragraph = "<w:p><w:r><w:t>" + std::string(pad, 'x') + "</w:t></w:r><!--" +
                                  std::string(pad % 70, ' ') + "a<b" + std::string(pad / 2, ' ') +
                                  "--><w:r><w:t>y</w:t></w:r></w:p>";
    size_t listed = 0;
    ASSERT_EQ(status_of(paragraph, &listed), IndexStatus::closed) << "pad " << pad;
    EXPECT_EQ(listed, 10u) << "pad " << pad;
  }
}

}  // namespace
