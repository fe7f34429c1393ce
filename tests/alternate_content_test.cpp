// Alternative renderings (mc:AlternateContent): a fallback that repeats a
// choice is read once, through the choice, by the content, the table
// export and the summary alike; a fallback that stands alone is read.
#include <gtest/gtest.h>

#include <string>

#include "fennwick_docx.h"
#include "wml.h"
#include "zip_fixture.h"

namespace {

using namespace wml;

// The wrapper adds no paragraph or run of its own, so a caller may place it inside a run, between
// runs or between blocks. `between` falls after the choice closes and before the fallback opens,
// which lets a case part the two with white space.
std::string alternate(const std::string &choice, const std::string &fallback, const std::string &between = "") {
  return "<mc:AlternateContent><mc:Choice Requires=\"wps\">" + choice + "</mc:Choice>" + between + "<mc:Fallback>" +
         fallback + "</mc:Fallback></mc:AlternateContent>";
}

// A text box as Word writes it: DrawingML in the choice, VML in the
// fallback, the same paragraphs in both.
std::string text_box(const std::string &content, const std::string &between = "") {
  // `content` goes into both branches, so a reader that took both would give its text twice.
  return alternate("<w:drawing><wp:anchor><a:graphic><wps:wsp><wps:txbx><w:txbxContent>" + content +
                       "</w:txbxContent></wps:txbx></wps:wsp></a:graphic></wp:anchor></w:drawing>",
                   "<w:pict><v:shape><v:textbox><w:txbxContent>" + content +
                       "</w:txbxContent></v:textbox></v:shape></w:pict>",
                   between);
}

// One row of two cells: markdown shows it as a header row with a separator under it, and the table
// export as one table holding one row, [[["in","box"]]].
const std::string kBoxTable = tbl(tr({"in", "box"}));

TEST(AlternateContent, ContentReadsAFallbackBesideAChoiceOnce) {
  // Where the branches differ, as with "new" and "old", the result also shows which one was read.
  // An empty choice still hides its fallback, leaving "!". With no choice before it a fallback is
  // read, giving "ab". One left open hides "b" only to the end of its run, so "c" follows "a".
  const struct {
    const char *name;
    std::string body;
    std::string markdown;
  } cases[] = {
      {"text box in a run", p(r(t("Before ")) + r(text_box(text_p("Boxed"))) + r(t(" after"))),
       "Before Boxed after\n"},
      {"white space between", p(r(text_box(text_p("Boxed"), "\n  \t"))), "Boxed\n"},
      {"empty choice",
       p(r("<mc:AlternateContent><mc:Choice Requires=\"x\"/><mc:Fallback>" + t("old") +
           "</mc:Fallback></mc:AlternateContent>" + t("!"))),
       "!\n"},
      {"runs as alternatives", p(alternate(r(t("new")), r(t("old"))) + r(t("."))), "new.\n"},
      {"blocks as alternatives", alternate(text_p("A") + kBoxTable, text_p("A") + kBoxTable) + text_p("B"),
       "A\n| in | box |\n| --- | --- |\n\nB\n"},
      {"table in a text box", p(r(text_box(kBoxTable))), "inbox\n"},
      {"text box in a cell", tbl("<w:tr>" + tc(p(r(text_box(text_p("x"))))) + "</w:tr>"), "| x |\n| --- |\n\n"},
      {"a fallback alone is read", p(r("<mc:AlternateContent><mc:Fallback>" + t("only") +
                                       "</mc:Fallback></mc:AlternateContent>")),
       "only\n"},
      {"a fallback after other markup is read", p(r(t("a") + "<mc:Fallback>" + t("b") + "</mc:Fallback>")), "ab\n"},
      {"an empty fallback", p(r("<mc:Choice/><mc:Fallback/>" + t("c"))), "c\n"},
      {"an unclosed fallback ends its run", p(r(t("a") + "</mc:Choice><mc:Fallback>" + t("b")) + r(t("c"))), "ac\n"},
  };
  for (const auto &c : cases) {
    // The same body goes through two routes, the helper and an opened handle, and both must give
    // the same text.
    EXPECT_EQ(body_content(c.body, 0), c.markdown) << c.name;
    OpenDoc doc(fixture::document_xml(c.body));
    EXPECT_EQ(text_or_fail(docx_content(doc.handle(), 0)), c.markdown) << c.name;
  }
  // Format 1 must read the box once too; this paragraph comes out the same in both formats.
  EXPECT_EQ(body_content(p(r(t("Before ")) + r(text_box(text_p("Boxed"))) + r(t(" after"))), 1),
            "Before Boxed after\n");
}

TEST(AlternateContent, TablesAndSummaryCountTheChoiceOnly) {
  // The summary's counts leave out what is nested: a table in a text box is exported yet counts as
  // 0 tables, and paragraphs inside a cell count as 0. Alternative blocks give 1 and 1, where
  // reading both branches would give 2 and 2.
  const struct {
    const char *name;
    std::string body;
    std::string tables;
    int paragraphs, table_count;
  } cases[] = {
      {"table in a text box", p(r(text_box(kBoxTable))), "[[[\"in\",\"box\"]]]", 1, 0},
      {"blocks as alternatives", alternate(text_p("A") + kBoxTable, text_p("A") + kBoxTable),
       "[[[\"in\",\"box\"]]]", 1, 1},
      {"text box in a cell", tbl("<w:tr>" + tc(p(r(text_box(text_p("x") + text_p("y"))))) + "</w:tr>"),
       "[[[\"x y\"]]]", 0, 1},
      {"fallback alone", p(r("<mc:AlternateContent><mc:Fallback>" + kBoxTable + "</mc:Fallback></mc:AlternateContent>")),
       "[[[\"in\",\"box\"]]]", 1, 0},
  };
  for (const auto &c : cases) {
    const std::string xml = fixture::document_xml(c.body);
    EXPECT_EQ(tables(xml), c.tables) << c.name;
    const std::string summary = info(xml);
    // The comma after the table count is part of the match, so an expected 1 cannot match 10.
    EXPECT_NE(summary.find("{\"paragraphs\":" + std::to_string(c.paragraphs) + ",\"tables\":" +
                           std::to_string(c.table_count) + ","),
              std::string::npos)
        << c.name << ": " << summary;
  }
}

}  // namespace
