// docx_write: documents from Markdown and plain text, read back from the
// written package with libzip and compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "doc_checks.h"
#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

using checks::kClosing;
using checks::kPrologue;

constexpr int kMarkdown = 0;
constexpr int kPlain = 1;

// Writes `text` and returns the package's word/document.xml, checked for
// well-formedness.
std::string written_xml(const std::string &text, int format) {
  // The package is deleted with this object on return, so only the XML string outlives the call.
  fixture::TempDir dir;
  const std::string out = dir.file("out.docx");
  // ASSERT cannot be used in a function that returns a value. If no file was written, read_entry
  // throws on opening it, so the test still fails.
  EXPECT_EQ(docx_write(text.c_str(), format, out.c_str()), 1) << docx_last_error();
  std::string xml = fixture::read_entry(out, "word/document.xml");
  checks::expect_well_formed(xml);
  return xml;
}

// The body between the prolog and the closing.
std::string written_body(const std::string &text, int format = kMarkdown) {
  std::string xml = written_xml(text, format);
  // The length is checked first: for a shorter text the subtraction below would wrap around and
  // compare would throw. An empty body takes 226 + 144 = 370 bytes.
  if (xml.size() < kPrologue.size() + kClosing.size() || xml.compare(0, kPrologue.size(), kPrologue) != 0 ||
      xml.compare(xml.size() - kClosing.size(), kClosing.size(), kClosing) != 0) {
    ADD_FAILURE() << "skeleton differs: " << xml;
    return xml;
  }
  return xml.substr(kPrologue.size(), xml.size() - kPrologue.size() - kClosing.size());
}

// Expected markup, built from the element forms the writer promises.
std::string text_el(const std::string &t, bool preserve) {
  // t is inserted as it stands, so callers write entities themselves, as in a&amp;b.
  return (preserve ? "<w:t xml:space=\"preserve\">" : "<w:t>") + t + "</w:t>";
}
std::string R(const std::string &t) { return "<w:r>" + text_el(t, false) + "</w:r>"; }
// The test states whether white space is kept; nothing is worked out here. The cases expect the
// attribute where text starts or ends with a space or holds a tab, as in "x\ty", but not for a
// carriage return, as in "a\r".
std::string Rs(const std::string &t) { return "<w:r>" + text_el(t, true) + "</w:r>"; }
std::string B(const std::string &t) { return "<w:r><w:rPr><w:b/><w:bCs/></w:rPr>" + text_el(t, false) + "</w:r>"; }
std::string I(const std::string &t) { return "<w:r><w:rPr><w:i/><w:iCs/></w:rPr>" + text_el(t, false) + "</w:r>"; }
std::string Is(const std::string &t) { return "<w:r><w:rPr><w:i/><w:iCs/></w:rPr>" + text_el(t, true) + "</w:r>"; }
// The comparison is byte for byte, so the order of the properties counts: bold before italic, each
// followed by its complex-script twin.
std::string BI(const std::string &t) {
  return "<w:r><w:rPr><w:b/><w:bCs/><w:i/><w:iCs/></w:rPr>" + text_el(t, false) + "</w:r>";
}
std::string P(const std::string &inner = "") { return "<w:p>" + inner + "</w:p>"; }
std::string H(int level, const std::string &inner = "") {
  return "<w:p><w:pPr><w:pStyle w:val=\"Heading" + std::to_string(level) + "\"/></w:pPr>" + inner + "</w:p>";
}
const std::string kPageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
// The column count is passed apart from the rows because the two can disagree: "| a | b" has two
// cells but a grid of one. The expected grids equal the bars of the first row less one, and at
// least one, so "|" gives one.
std::string Tbl(int cols, const std::string &rows) {
  std::string t = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>";
  for (int i = 0; i < cols; ++i) t += "<w:gridCol w:w=\"2000\"/>";
  return t + "</w:tblGrid>" + rows + "</w:tbl>";
}
std::string Tr(const std::string &cells = "") { return "<w:tr>" + cells + "</w:tr>"; }
// An empty cell still holds a paragraph, which WordprocessingML requires of a cell.
std::string Tc(const std::string &run = "") {
  return "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p>" + run + "</w:p></w:tc>";
}

struct Case {
  const char *name;
  std::string text;
  std::string body;
};

void expect_bodies(const std::vector<Case> &cases, int format) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written_body(c.text, format), c.body);
  }
}

// Shared by the worked example, the python-docx check and the thread test, so a change here needs
// new expected output in the first two.
const std::string kElevenLines =
    "# Report\n"
    "\n"
    "Intro with **bold**, *italic* and ***both***.\n"
    "\n"
    "| Name | Qty |\n"
    "|---|---:|\n"
    "| Apples | 3 |\n"
    "\n"
    "---\n"
    "## Notes & caveats\n"
    "  indented line";

TEST(Write, MarkdownWorkedExample) {
  // Apart from the cell opening, the markup is spelled out without the helpers, so a mistake in
  // one of them cannot slip into this expectation.
  const std::string cell_open = "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>";
  const std::string expected =
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Report</w:t></w:r></w:p>"
      "<w:p><w:r><w:t xml:space=\"preserve\">Intro with </w:t></w:r><w:r><w:rPr><w:b/><w:bCs/></w:rPr>"
      "<w:t>bold</w:t></w:r><w:r><w:t xml:space=\"preserve\">, </w:t></w:r><w:r><w:rPr><w:i/><w:iCs/>"
      "</w:rPr><w:t>italic</w:t></w:r><w:r><w:t xml:space=\"preserve\"> and </w:t></w:r><w:r><w:rPr>"
      "<w:b/><w:bCs/><w:i/><w:iCs/></w:rPr><w:t>both</w:t></w:r><w:r><w:t>.</w:t></w:r></w:p>"
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
      "<w:gridCol w:w=\"2000\"/></w:tblGrid>"
      "<w:tr>" + cell_open + "<w:p><w:r><w:t>Name</w:t></w:r></w:p></w:tc>" + cell_open +
      "<w:p><w:r><w:t>Qty</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr>" + cell_open + "<w:p><w:r><w:t>Apples</w:t></w:r></w:p></w:tc>" + cell_open +
      "<w:p><w:r><w:t>3</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t>Notes &amp; caveats</w:t></w:r></w:p>"
      "<w:p><w:r><w:t xml:space=\"preserve\">  indented line</w:t></w:r></w:p>";
  const std::string xml = written_xml(kElevenLines, kMarkdown);
  EXPECT_EQ(xml, kPrologue + expected + kClosing);
  // The comparison above would pass if the shared constants and the writer changed alike; the
  // sizes catch such a change when it alters a length.
  EXPECT_EQ(kPrologue.size(), 226u);
  EXPECT_EQ(kClosing.size(), 144u);
}

TEST(Write, PlainWorkedExample) {
  // Split at line feeds, with one carriage return taken off each line, this is "Line one", an
  // empty line and "  two\tcols". The middle line held a carriage return, so it counts as a
  // paragraph; the final line feed adds none.
  EXPECT_EQ(written_body("Line one\r\n\r\n  two\tcols\n", kPlain),
            "<w:p><w:r><w:t>Line one</w:t></w:r></w:p><w:p></w:p>"
            "<w:p><w:r><w:t xml:space=\"preserve\">  two\tcols</w:t></w:r></w:p>");
}

TEST(Write, InlineRuns) {
  // Outside a span an unmatched asterisk gets its own run, so 5*3 takes three, yet in "* a*" the
  // last one joins the text before it. ***a** has no triple closing, so two asterisks open bold
  // and the third is content. In *a **b* the first span ends at the asterisk right after the
  // space, giving "a ", and the next opens a second span, "b".
  expect_bodies(
      {
          {"bold holding an asterisk", "**a*b**", P(B("a*b"))},
          {"two italics", "*a**b*", P(I("a") + I("b"))},
          {"triple opening closed by double", "***a**", P(B("*a"))},
          {"empty span", "****", P()},
          {"lone asterisk between spaces", "a * b", P(Rs("a ") + R("*") + Rs(" b"))},
          {"asterisk between digits", "5*3", P(R("5") + R("*") + R("3"))},
          {"two asterisks alone", "**", P(R("*") + R("*"))},
          {"unclosed bold", "**abc", P(R("*") + R("*") + R("abc"))},
          {"trailing triple", "text***", P(R("text") + R("*") + R("*") + R("*"))},
          {"bold italic", "x ***y*** z", P(Rs("x ") + BI("y") + Rs(" z"))},
          {"final asterisk is plain text", "* a*", P(R("*") + Rs(" a*"))},
          {"markers inside a span are text", "***a*b***", P(BI("a*b"))},
          {"first closing wins", "*a **b*", P(Is("a ") + I("b"))},
      },
      kMarkdown);
}

TEST(Write, MarkdownLines) {
  // A blank line vanishes only if it has no bytes at all; "\r" becomes an empty paragraph. Spaces
  // after the hashes are skipped, a tab is not. A page break must be exactly --- or *** once the
  // carriage return is gone, so "--- " is text. The UTF-8 literal is split before its e, which
  // would otherwise be read as another hex digit.
  expect_bodies(
      {
          {"empty text", "", ""},
          {"only line feeds", "\n\n\n", ""},
          {"LF blank lines vanish", "a\n\nb", P(R("a")) + P(R("b"))},
          {"CR LF blank line is a paragraph", "a\r\n\r\nb", P(R("a")) + P() + P(R("b"))},
          {"only one CR is removed", "a\r\r\nb", P(R("a\r")) + P(R("b"))},
          {"heading level capped", "####### Seven", H(6, R("Seven"))},
          {"lone hash", "#", H(1)},
          {"tab after hashes stays", "#\tTab", H(1, Rs("\tTab"))},
          {"no space needed", "#Word", H(1, R("Word"))},
          {"closing hashes kept, spaces skipped", "##   Two ##", H(2, R("Two ##"))},
          {"heading with emphasis", "### a *b*", H(3, Rs("a ") + I("b"))},
          {"page breaks", "---\n***\n---\r\n", kPageBreak + kPageBreak + kPageBreak},
          {"near page breaks", " ---\n----\n--- ", P(Rs(" ---")) + P(R("----")) + P(Rs("--- "))},
          {"escaping", "a < b & c \"'>", P(R("a &lt; b &amp; c &quot;&apos;&gt;"))},
          {"UTF-8 unchanged", "Gr\xC3\xBC\xC3\x9F" "e", P(R("Gr\xC3\xBC\xC3\x9F" "e"))},
      },
      kMarkdown);
}

TEST(Write, MarkdownTables) {
  // A separator row writes nothing but, coming first, still fixes the grid: |---|---| gives two
  // columns to the table below it. |-| is data, while | - | - | with two hyphens is dropped. A
  // bare line feed between rows does not end a table, but "\r\n" makes an empty paragraph and
  // splits it.
  expect_bodies(
      {
          {"first row sets the grid even as separator", "|---|---|\n| a | b |",
           Tbl(2, Tr(Tc(R("a")) + Tc(R("b"))))},
          {"cells are not counted for the grid", "| a | b", Tbl(1, Tr(Tc(R("a")) + Tc(R("b"))))},
          {"trailing bar adds no cell", "| a | |", Tbl(2, Tr(Tc(R("a")) + Tc()))},
          {"bar alone is a row of one empty cell", "|", Tbl(1, Tr(Tc()))},
          {"lone bar among rows", "| a |\n|\n| b |", Tbl(1, Tr(Tc(R("a"))) + Tr(Tc()) + Tr(Tc(R("b"))))},
          {"separators alone write no table", "a\n|---|---|\n|:-:|--|\nb", P(R("a")) + P(R("b"))},
          {"a separator alone between tables", "| a |\r\n\r\n|---|---|\r\n", Tbl(1, Tr(Tc(R("a")))) + P()},
          {"one hyphen is no separator", "|-|", Tbl(1, Tr(Tc(R("-"))))},
          {"separators anywhere dropped", "| x |\n|:--:|\n| y |\n| - | - |",
           Tbl(1, Tr(Tc(R("x"))) + Tr(Tc(R("y"))))},
          {"cells trimmed, no emphasis", "|  **b**\t |", Tbl(1, Tr(Tc(R("**b**"))))},
          {"LF blank line keeps one table", "| a |\n\n| b |", Tbl(1, Tr(Tc(R("a"))) + Tr(Tc(R("b"))))},
          {"CR LF blank line splits", "| a |\r\n\r\n| b |\r\n",
           Tbl(1, Tr(Tc(R("a")))) + P() + Tbl(1, Tr(Tc(R("b"))))},
          {"page break ends a table", "| a |\n---\n| b |",
           Tbl(1, Tr(Tc(R("a")))) + kPageBreak + Tbl(1, Tr(Tc(R("b"))))},
          {"paragraph ends a table", "| a |\ntext", Tbl(1, Tr(Tc(R("a")))) + P(R("text"))},
          {"cell escaping", "| a&b | <c> |", Tbl(2, Tr(Tc(R("a&amp;b")) + Tc(R("&lt;c&gt;"))))},
      },
      kMarkdown);
}

// Text a document part cannot carry is refused, naming the first offending
// byte, and nothing is written: neither a new file nor over an old one.
TEST(Write, TextADocumentCannotStoreIsRefused) {
  // The byte number counts from zero and points at the start of the bad sequence, not at the place
  // where decoding stops: 2 in "ab\xE2\x82", and 6 in the table row, after "| a | ".
  const struct {
    const char *name;
    std::string text;
    const char *message;
  } cases[] = {
      {"invalid UTF-8", "Gr\xFC\xDF" "e\n", "text is not valid UTF-8 (byte 2)"},
      {"truncated sequence at the end", "ab\xE2\x82", "text is not valid UTF-8 (byte 2)"},
      {"lone continuation byte", "a\x80", "text is not valid UTF-8 (byte 1)"},
      {"overlong slash", "x\xC0\xAF", "text is not valid UTF-8 (byte 1)"},
      {"overlong three bytes", "\xE0\x80\xAF", "text is not valid UTF-8 (byte 0)"},
      {"encoded surrogate", "ok \xED\xA0\x80", "text is not valid UTF-8 (byte 3)"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "text is not valid UTF-8 (byte 0)"},
      {"C0 control", "\x01", "text holds U+0001, which a document cannot store (byte 0)"},
      {"control among text", "a b\x1F", "text holds U+001F, which a document cannot store (byte 3)"},
      {"U+FFFE", "# \xEF\xBF\xBE", "text holds U+FFFE, which a document cannot store (byte 2)"},
      {"U+FFFF in a table", "| a | \xEF\xBF\xBF |", "text holds U+FFFF, which a document cannot store (byte 6)"},
  };
  fixture::TempDir dir;
  const std::string fresh = dir.file("fresh.docx"), old = dir.file("old.docx");
  fixture::write_file(old, "what stood there");
  for (const auto &c : cases) {
    for (int format : {kMarkdown, kPlain}) {
      for (const std::string &out : {fresh, old}) {
        EXPECT_EQ(docx_write(c.text.c_str(), format, out.c_str()), 0) << c.name;
        EXPECT_STREQ(docx_last_error(), c.message) << c.name;
      }
    }
    // The work functions report differently from docx_write: they return 0 for success and -1 for
    // failure, where docx_write returns 1 and 0.
    for (auto *work : {docx_write_from_md, docx_write_from_plain}) EXPECT_EQ(work(c.text.c_str(), fresh.c_str()), -1);
  }
  // Checked once after all 66 calls, because a file left by one of them would still be here.
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(fixture::read_file(old), "what stood there");
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().string(), old) << "no temporary file is left behind";
}

// Every character a document can store still goes in byte for byte: tab,
// the line breaks, the ends of each range XML allows, four-byte forms.
TEST(Write, TextADocumentCanStoreIsWrittenAsItIs) {
  const std::string edges = "\x20\x7F\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
  // The leading a keeps the space in edges from coming first, so that run carries no preserve
  // attribute.
  expect_bodies({{"range edges", "a" + edges, P(R("a" + edges))},
                 {"tab, CR and emoji", "\t\xF0\x9F\x98\x80\r\nb", P(Rs("\t\xF0\x9F\x98\x80")) + P(R("b"))},
                 {"CR kept inside a line", "a\rb", P(R("a\rb"))}},
                kMarkdown);
  expect_bodies({{"plain", "x\ty \xF0\x9F\x98\x80\n", P(Rs("x\ty \xF0\x9F\x98\x80"))}}, kPlain);
}

TEST(Write, PlainLinesAreLiteral) {
  // Lines split as in Markdown, but nothing in them has meaning: --- is a paragraph, not a page
  // break.
  expect_bodies(
      {
          {"markdown syntax is text", "| a |\n# h\n**b**\n---",
           P(R("| a |")) + P(R("# h")) + P(R("**b**")) + P(R("---"))},
          {"CR rules as in Markdown", "a\n\nb\r\n\r\n", P(R("a")) + P(R("b")) + P()},
          {"empty text", "", ""},
      },
      kPlain);
}

TEST(Write, LongTableKeepsEveryRow) {
  std::string text, rows;
  // The rows are numbered, so a lost, repeated or misplaced one changes the result. The text added
  // after them shows that the table is closed before the next paragraph.
  for (int i = 0; i < 300; ++i) {
    text += "| r" + std::to_string(i) + " | x |\n";
    rows += Tr(Tc(R("r" + std::to_string(i))) + Tc(R("x")));
  }
  EXPECT_EQ(written_body(text + "after"), Tbl(2, rows) + P(R("after")));
}

// What the writer produces, the reader gives back: headings, emphasis,
// tables and page breaks survive the round trip in both formats.
TEST(Write, RendersBackThroughTheReader) {
  const std::string md =
      "# Quarterly Report\n"
      "This is the **draft** for *Northwind*.\n"
      "| Region | Q1 |\n"
      "|---|---:|\n"
      "| North | 120 |\n"
      "---\n"
      "### Next ***steps***\n";
  fixture::TempDir dir;
  const std::string out = dir.file("round.docx");
  ASSERT_EQ(docx_write(md.c_str(), kMarkdown, out.c_str()), 1) << docx_last_error();
  const int h = docx_open(out.c_str());
  ASSERT_GE(h, 0) << docx_last_error();
  // The source does not come back byte for byte: ---: returns as ---, and the page break gains
  // blank lines around it. The plain rendering drops the marks and the separator row and joins
  // cells with tabs.
  const struct {
    int format;
    const char *expected;
  } renderings[] = {
      {0,
       "# Quarterly Report\n"
       "This is the **draft** for *Northwind*.\n"
       "| Region | Q1 |\n"
       "| --- | --- |\n"
       "| North | 120 |\n"
       "\n"
       "\n\n---\n\n\n"
       "### Next ***steps***\n"},
      {1,
       "Quarterly Report\n"
       "This is the draft for Northwind.\n"
       "Region\tQ1\n"
       "North\t120\n"
       "\n"
       "\n\n---\n\n\n"
       "Next steps\n"},
  };
  for (const auto &r : renderings) {
    const char *text = docx_content(h, r.format);
    // Building a std::string from a null pointer is undefined, so this must stop the test.
    ASSERT_NE(text, nullptr) << docx_last_error();
    EXPECT_EQ(std::string(text), r.expected) << "format " << r.format;
  }
  docx_close(h);
}

TEST(Write, Errors) {
  fixture::TempDir dir;
  const std::string out = dir.file("out.docx");
  struct {
    const char *text;
    int format;
    const char *path;
    const char *message;
  } cases[] = {
      {nullptr, 0, out.c_str(), "NULL argument to docx_write"},
      {"x", 0, nullptr, "NULL argument to docx_write"},
      {nullptr, 7, out.c_str(), "NULL argument to docx_write"},  // nulls are checked first
      {"x", 2, out.c_str(), "format must be 0 (markdown) or 1 (plain)"},
      {"x", -1, out.c_str(), "format must be 0 (markdown) or 1 (plain)"},
  };
  for (const auto &c : cases) {
    // The first three rows share a message; without this reset, a call that set no error would
    // pass on the one left by the row before.
    docx_set_error("stale");
    EXPECT_EQ(docx_write(c.text, c.format, c.path), 0);
    EXPECT_STREQ(docx_last_error(), c.message);
  }
  // The parent directories do not exist, so the write fails at its output, and the message repeats
  // the path as given.
  const std::string missing = dir.file("no/such/dir/out.docx");
  EXPECT_EQ(docx_write("x", kPlain, missing.c_str()), 0);
  EXPECT_EQ(docx_last_error(), "cannot create output: " + missing);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A document that cannot be built whole is not written at all.
TEST(Write, MemoryExhaustionWritesNothing) {
  if (!checks::address_space_limits_work()) GTEST_SKIP() << "address-space limits do not apply here";
  fixture::TempDir dir;
  const std::string out = dir.file("out.docx");
  // The text is 32 MiB in a single line against 8 MiB of headroom, and its markup is longer still.
  // It is allocated before the limit applies.
  const std::string text(32 << 20, 'x');
  for (int format : {kMarkdown, kPlain}) {
    EXPECT_EQ(checks::with_memory_headroom(8 << 20, [&] {
                const int rc = docx_write(text.c_str(), format, out.c_str());
                // The lambda turns the expected outcome, a return of 0 with this message, into 0
                // and anything else into 1.
                return rc == 0 && std::string(docx_last_error()) == "out of memory" ? 0 : 1;
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(Write, WorkFunctionsReadNullTextAsEmpty) {
  fixture::TempDir dir;
  // docx_write refuses a null text, but these functions write a document with an empty body. Both
  // use the same path, so the second replaces the first one's file.
  for (auto *work : {docx_write_from_md, docx_write_from_plain}) {
    const std::string out = dir.file("out.docx");
    ASSERT_EQ(work(nullptr, out.c_str()), 0) << docx_last_error();
    EXPECT_EQ(fixture::read_entry(out, "word/document.xml"), kPrologue + kClosing);
  }
}

TEST(Write, PythonDocxReadsTheWorkedExample) {
  fixture::TempDir dir;
  const std::string out = dir.file("report.docx");
  ASSERT_EQ(docx_write(kElevenLines.c_str(), kMarkdown, out.c_str()), 1) << docx_last_error();
  // Each line is one block in document order, with a paragraph's style and runs or a table's rows.
  // Entities are resolved, so &amp; reads as & again, and the page break shows as <page>.
  EXPECT_EQ(checks::python_docx_view(out),
            "[\"p\", \"Heading1\", [[\"Report\", \"\"]]]\n"
            "[\"p\", \"\", [[\"Intro with \", \"\"], [\"bold\", \"b\"], [\", \", \"\"], [\"italic\", \"i\"], "
            "[\" and \", \"\"], [\"both\", \"bi\"], [\".\", \"\"]]]\n"
            "[\"tbl\", [[\"Name\", \"Qty\"], [\"Apples\", \"3\"]]]\n"
            "[\"p\", \"\", [[\"<page>\", \"\"]]]\n"
            "[\"p\", \"Heading2\", [[\"Notes & caveats\", \"\"]]]\n"
            "[\"p\", \"\", [[\"  indented line\", \"\"]]]\n");
}

// The writer keeps no state: threads writing at once get identical bytes.
TEST(WriteConcurrency, ThreadsWriteIdenticalDocuments) {
  fixture::TempDir dir;
  std::vector<std::thread> threads;
  // Each thread writes only its own element and its own file, so no lock is needed; -1 would mark
  // a thread that never ran.
  std::vector<int> results(8, -1);
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it; the references hold because the threads are joined
    // before those objects go.
    threads.emplace_back([&, t] {
      const std::string out = dir.file("t" + std::to_string(t) + ".docx");
      results[t] = 1;
      for (int i = 0; i < 20; ++i)
        if (docx_write(kElevenLines.c_str(), kMarkdown, out.c_str()) != 1) results[t] = 0;
    });
  }
  // Joining comes before reading: until then a file may still be rewritten and results may still
  // change.
  for (auto &th : threads) th.join();
  const std::string first = fixture::read_entry(dir.file("t0.docx"), "word/document.xml");
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(results[t], 1);
    EXPECT_EQ(fixture::read_entry(dir.file("t" + std::to_string(t) + ".docx"), "word/document.xml"), first);
  }
}

}  // namespace
