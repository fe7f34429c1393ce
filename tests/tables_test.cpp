// Exporting the body's tables as JSON.
#include <gtest/gtest.h>

#include <string>

#include "fennwick_docx.h"
#include "wml.h"
#include "zip_fixture.h"

using wml::p;
using wml::r;
using wml::t;
using wml::tbl;
using wml::tc;
using wml::text_p;
using wml::tr;

namespace {

// Runs the extractor straight on the bytes, with no package or handle. wml::tables also expects a
// return of 0, so each case that uses this checks success as well as the JSON.
std::string tables_of(const std::string &body) { return wml::tables(fixture::document_xml(body)); }

TEST(Tables, WorkedExample) {
  // Paragraphs outside a table leave no trace in the result. The cell holding only an empty
  // paragraph still yields "", so columns keep their positions.
  const std::string body = text_p("intro") +
                           tbl(tr({"Name", "Qty"}) + "<w:tr>" + tc(text_p("Apple") + text_p("pear")) + tc("<w:p/>") +
                               "</w:tr>") +
                           text_p("between") + tbl(tr({"x"})) + wml::kSectPr;
  wml::OpenDoc doc(fixture::document_xml(body));
  EXPECT_EQ(wml::text_or_fail(docx_tables(doc.handle())), R"([[["Name","Qty"],["Apple pear",""]],[["x"]]])");
  EXPECT_STREQ(docx_last_error(), "");
}

// Texts in a cell are joined by one space, added only once the cell has some text. The texts a,
// "", a self-closed w:t and b give two spaces rather than three, so one of the two empty elements
// adds none.
TEST(Tables, Shapes) {
  struct Case {
    const char *name;
    std::string body;
    const char *json;
  } cases[] = {
      {"no tables", text_p("a"), "[]"},
      {"table without rows", tbl(""), "[[]]"},
      {"row without cells", tbl("<w:tr></w:tr>"), "[[[]]]"},
      {"empty cell", tbl(tr({""})), R"([[[""]]])"},
      {"rows of different widths", tbl(tr({"a", "b", "c"}) + tr({"d"})), R"([[["a","b","c"],["d"]]])"},
      {"paragraphs joined with one space", tbl("<w:tr>" + tc(text_p("a") + text_p("b")) + "</w:tr>"),
       R"([[["a b"]]])"},
      {"runs joined with one space too", tbl("<w:tr>" + tc(p(r(t("Hel")) + r(t("lo")))) + "</w:tr>"),
       R"([[["Hel lo"]]])"},
      {"an empty text still gets its space",
       tbl("<w:tr>" + tc(p(r(t("a")) + r(t("")) + r("<w:t/>") + r(t("b")))) + "</w:tr>"), R"([[["a  b"]]])"},
      {"no leading space after an empty first text", tbl("<w:tr>" + tc(p(r(t("")) + r(t("a")))) + "</w:tr>"),
       R"([[["a"]]])"},
      {"breaks and tabs give nothing", tbl("<w:tr>" + tc(p(r(t("a") + "<w:tab/><w:br/>" + t("b")))) + "</w:tr>"),
       R"([[["a b"]]])"},
      {"nested table joins its cell", tbl("<w:tr>" + tc(text_p("out") + tbl(tr({"in1", "in2"}))) + "</w:tr>"),
       R"([[["out in1 in2"]]])"},
      {"table in a text box is a table of its own",
       p(r("<w:pict><v:shape><v:textbox><w:txbxContent>" + tbl(tr({"boxed"})) +
           "</w:txbxContent></v:textbox></v:shape></w:pict>")) +
           tbl(tr({"main"})),
       R"([[["boxed"]],[["main"]]])"},
      {"two tables", tbl(tr({"a"})) + tbl(tr({"b"})), R"([[["a"]],[["b"]]])"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tables_of(c.body), c.json);
  }
}

TEST(Tables, CellEscaping) {
  // Quote, backslash, tab, line feed, CR, 0x01, 0x1b, 0x7f, then UTF-8.
  const std::string cell = "q\"b\\t\tn&#10;r&#13;\x01\x1b\x7f\xC3\xA9&lt;";
  // Entities are decoded before escaping, so &#10; comes out as \n, while 0x7f and the UTF-8 bytes
  // pass through unchanged. A hex escape swallows every hex digit after it, so keep a character
  // such as < or & behind \xA9.
  EXPECT_EQ(tables_of(tbl(tr({cell}))), "[[[\"q\\\"b\\\\t\\tn\\nr\\r\\u0001\\u001b\x7f\xC3\xA9<\"]]]");
}

// Broken markup costs only the element left open and still counts as success. An unclosed row is
// dropped and the next table is read, but an unclosed table takes everything after it along.
TEST(Tables, LenientEndings) {
  struct Case {
    const char *name;
    // A whole document rather than a body fragment, since some cases need the body missing or cut
    // short.
    std::string xml;
    const char *json;
  } cases[] = {
      {"no body", "<w:document>" + tbl(tr({"a"})) + "</w:document>", "[]"},
      {"body tag without '>'", "<w:document><w:body", "[]"},
      {"empty body", fixture::document_xml(""), "[]"},
      {"unclosed table", fixture::document_xml(tbl(tr({"a"})) + "<w:tbl>" + tr({"lost"}) + tbl(tr({"lost"}))),
       R"([[["a"]]])"},
      {"unclosed row", fixture::document_xml(tbl(tr({"a"}) + "<w:tr>" + tc(text_p("lost"))) + tbl(tr({"b"}))),
       R"([[["a"]],[["b"]]])"},
      {"unclosed cell", fixture::document_xml(tbl("<w:tr>" + tc(text_p("a")) + "<w:tc>" + text_p("lost") + "</w:tr>")),
       R"([[["a"]]])"},
      {"text end beyond the cell",
       fixture::document_xml(tbl("<w:tr><w:tc><w:p><w:r><w:t>lost</w:r></w:p></w:tc>" + tc(text_p("b")) + "</w:tr>")),
       R"([[["","b"]]])"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears any message an earlier call left on this thread, which would fail the check below.
    docx_clear_error();
    EXPECT_EQ(wml::tables(c.xml), c.json);
    EXPECT_STREQ(docx_last_error(), "");
  }
}

TEST(Tables, EntryPoint) {
  wml::OpenDoc no_body("<w:document/>");
  EXPECT_EQ(wml::text_or_fail(docx_tables(no_body.handle())), "[]");
  // Below the range, just past it, and a slot next to the only open document. The last relies on
  // no other handle being open.
  for (int handle : {-1, MAX_DOCS, no_body.handle() + 1}) {
    EXPECT_EQ(docx_tables(handle), nullptr);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
  }
}

}  // namespace
