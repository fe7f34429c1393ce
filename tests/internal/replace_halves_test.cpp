// Replace over a large part with a helper: the paragraphs of the second
// half go through a pass of their own on the helper's thread, and the
// result must be the one pass's, byte for byte and count for count, also
// where the helper's start turns out to lie inside a paragraph or after
// the point where the pass breaks off. Given in two pieces, the result
// must be the same bytes, cut where the package writer halves the part.
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "package/deflate_parts.h"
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

// The text as replace_part gives it in pieces (ReplacedText), joined; and
// whether the pieces, where there are two, meet at the middle.
struct Pieces {
  int rc;
  std::string joined;
  bool two;
  bool at_middle;
};
Pieces replace_in_pieces(const std::string &xml, const char *find, const char *rep,
                         const fdx::HelperThread *helper) {
  fdx::PairReplacer pairs;
  EXPECT_EQ(pairs.init(&find, &rep, 1, true, false), 0);
  fdx::ReplacedText out;
  bool changed = false;
  const int rc = pairs.replace_part(xml.data(), xml.size(), &out, &changed, helper);
  const fdx::PartBytes b = out.bytes();
  const std::string joined = changed ? std::string(b.first) + std::string(b.second) : xml;
  return {rc, joined, !b.second.empty(), b.first.size() == fdx::deflate_split(joined.size())};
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
    const Pieces pieces = replace_in_pieces(c.xml, c.find, "Z-7", &helper);
    EXPECT_EQ(pieces.rc, 0) << c.name;
    EXPECT_TRUE(pieces.joined == (alone.changed ? alone.out : c.xml)) << c.name;
    EXPECT_TRUE(!pieces.two || pieces.at_middle) << c.name;
  }
}

// Where the first pass's output ends against the middle of the whole
// decides how the two pieces are made to meet there: the start of the
// helper's output moves onto the first, the end of the first moves into
// the room before the helper's, or (no room enough) the two are joined.
TEST(ReplaceHalves, PiecesMeetAtTheMiddle) {
  const std::string find = "zephyrine";
  const std::string plain = paragraphs(20000, "other");
  // Paragraphs of nothing but the find: replaced by a short text, the half
  // holding them shrinks to less than half its length.
  std::string dense;
  for (int i = 0; i < 12000; ++i) dense += "<w:p><w:r><w:t>" + find + find + find + find + find + "</w:t></w:r></w:p>";
  const struct {
    const char *name;
    std::string xml;
    const char *rep;
    bool two;  // expected in two pieces
  } cases[] = {
      {"the first grows: its end moves into the room before the second", document(paragraphs(30000, find) + plain), "ZEPHYRINE-GROWN-LONG", true},
      {"the second grows: its start moves onto the first", document(plain + paragraphs(30000, find)), "ZEPHYRINE-GROWN-LONG",
       true},
      {"the first shrinks: the second unchanged, read in place", document(dense + plain), "z", true},
      {"the second shrinks far: joined", document(plain + dense), "", false},
      {"both halves alike", document(paragraphs(60000, find)), "Z-7", true},
  };
  testing_helpers::OwnThread thread;
  const fdx::HelperThread helper = thread.helper();
  for (const auto &c : cases) {
    ASSERT_GT(c.xml.size(), size_t{2} << 20) << c.name;
    const Result alone = replace(c.xml, find.c_str(), c.rep, nullptr);
    ASSERT_TRUE(alone.changed) << c.name;
    const Pieces pieces = replace_in_pieces(c.xml, find.c_str(), c.rep, &helper);
    EXPECT_EQ(pieces.rc, 0) << c.name;
    EXPECT_TRUE(pieces.joined == alone.out) << c.name;
    EXPECT_EQ(pieces.two, c.two) << c.name;
    EXPECT_TRUE(!pieces.two || pieces.at_middle) << c.name;
  }
}

}  // namespace
