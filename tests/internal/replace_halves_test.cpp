// Replace over a large part with a helper: the paragraphs of the second
// half go through a pass of their own on the helper's thread, and the
// result must be the one pass's, byte for byte and count for count, also
// where the helper's start turns out to lie inside a paragraph or after
// the point where the pass breaks off.
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "pair_replace.h"

namespace {

using pair_replace::document;
using pair_replace::Result;

Result replace(const std::string &xml, const char *find, const char *rep, const fdx::HelperThread *helper) {
  pair_replace::Options o;
  o.helper = helper;
  return pair_replace::replace(xml, {find}, {rep}, o);
}

// Paragraphs of a few runs, the find split over two of them in some; past
// 1 MiB in all, so that the part is long enough to be halved.
std::string paragraphs(size_t count, const std::string &find) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    s += "<w:p><w:r><w:t xml:space=\"preserve\">line " + std::to_string(i) + " </w:t></w:r>";
    if (i % 3 == 0) s += "<w:r><w:rPr><w:b/></w:rPr><w:t>" + find.substr(0, 2) + "</w:t></w:r><w:r><w:t>" +
                         find.substr(2) + " tail</w:t></w:r>";
    else if (i % 3 == 1) s += "<w:r><w:t>" + find + "</w:t></w:r>";
    s += "</w:p>";
  }
  return s;
}

TEST(ReplaceHalves, SameResultAsOnePass) {
  const std::string many = paragraphs(30000, "zephyrine");
  const std::string half = paragraphs(15000, "zephyrine");
  // A text box's paragraph inside a paragraph that spans the middle: the
  // helper's pass would start there, inside the caller's paragraph.
  const std::string box = "<w:p><w:r><w:t>before zephyrine</w:t></w:r><w:r><w:pict><w:txbxContent>" +
                          paragraphs(30000, "zephyrine") + "</w:txbxContent></w:pict></w:r></w:p>";
  const struct {
    const char *name;
    std::string xml;
    const char *find;
  } cases[] = {
      {"many paragraphs", document(many), "zephyrine"},
      {"nothing found", document(many), "absent"},
      {"found in the second half only", document(paragraphs(40000, "other") + half), "zephyrine"},
      {"found in the first half only", document(half + paragraphs(40000, "other")), "zephyrine"},
      {"the middle inside a paragraph", document(box), "zephyrine"},
      {"the pass breaks off before the middle", document(half.substr(0, 1000) + "<w:p><w:r>" + many), "zephyrine"},
      {"empty paragraphs around the middle", document(half + "<w:p/><w:p/>" + half), "zephyrine"},
  };
  testing_helpers::OwnThread thread;
  const fdx::HelperThread helper = thread.helper();
  for (const auto &c : cases) {
    ASSERT_GT(c.xml.size(), size_t{1} << 20) << c.name;
    const Result alone = replace(c.xml, c.find, "Z-7", nullptr);
    const Result halves = replace(c.xml, c.find, "Z-7", &helper);
    EXPECT_EQ(alone.rc, 0) << c.name;
    EXPECT_EQ(halves.rc, alone.rc) << c.name;
    EXPECT_EQ(halves.changed, alone.changed) << c.name;
    EXPECT_EQ(halves.total, alone.total) << c.name;
    EXPECT_TRUE(halves.out == alone.out) << c.name;
  }
}

}  // namespace
