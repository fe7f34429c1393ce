// Rendering the body as Markdown (format 0) and plain text (format 1).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fennwick_docx.h"
#include "wml.h"
#include "zip_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through the macros tested above, Clang through __has_feature. That
// test sits in a nested #if because a preprocessor without __has_feature could not parse the call
// in one condition.
#define FDX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FDX_SANITIZED 1
#endif
#endif

using wml::p;
using wml::r;
using wml::t;
using wml::text_p;

namespace {

// The body of the rendering example: title, heading, a paragraph of mixed
// emphasis, a two-row table, a line break, a page break and a tab.
std::string example_body() {
  const std::string mixed = p(r(t("Plain ")) + r(t("bold"), "<w:b/>") + r(t(", ")) + r(t("italic"), "<w:i/>") +
                              r(t(", ")) + r(t("both"), "<w:b/><w:i/>") + r(t(" &amp; ")) +
                              r(t("none"), "<w:b w:val=\"false\"/>"));
  // The second row covers two cell rules at once: two paragraphs in a cell are joined by a space
  // to "Apple pear", and a cell with only an empty paragraph renders as empty.
  const std::string table =
      wml::tbl(wml::tr({"Name", "Qty"}) + "<w:tr>" + wml::tc(text_p("Apple") + text_p("pear")) +
               wml::tc("<w:p/>") + "</w:tr>");
  return text_p("Report", "Title") + text_p("Scope", "Heading2") + mixed + table +
         p(r(t("Line one") + "<w:br/>") + r(t("Line two"))) + p(r("<w:br w:type=\"page\"/>")) +
         p(r(t("End")) + r("<w:tab/>") + r(t("1"))) + wml::kSectPr;
}

// The page break shows how pieces add up: the break itself gives "\n\n---\n\n", and the paragraph
// holding it adds its own line feed, hence two blank lines after the rule. The table likewise
// closes with one blank line, in both formats.
TEST(Content, WorkedExampleInBothFormats) {
  wml::OpenDoc doc(fixture::document_xml(example_body()));
  EXPECT_EQ(wml::text_or_fail(docx_content(doc.handle(), 0)),
            "# Report\n"
            "## Scope\n"
            "Plain **bold**, *italic*, ***both*** & none\n"
            "| Name | Qty |\n"
            "| --- | --- |\n"
            "| Apple pear |  |\n"
            "\n"
            "Line one\n"
            "Line two\n"
            "\n"
            "\n"
            "---\n"
            "\n"
            "\n"
            "End\t1\n");
  // Plain text drops the emphasis marks, the heading prefixes and the separator row but keeps the
  // page break's rule. The empty second cell leaves no tab after "Apple pear".
  EXPECT_EQ(wml::text_or_fail(docx_content(doc.handle(), 1)),
            "Report\n"
            "Scope\n"
            "Plain bold, italic, both & none\n"
            "Name\tQty\n"
            "Apple pear\n"
            "\n"
            "Line one\n"
            "Line two\n"
            "\n"
            "\n"
            "---\n"
            "\n"
            "\n"
            "End\t1\n");
  EXPECT_STREQ(docx_last_error(), "");
}

// A heading is the word, with a small or capital first letter, followed by a number from 1 to 6,
// which may have a space or a plus sign before it. Numbers outside the range, among them one too
// long for an integer, give an ordinary paragraph. "Title" counts as level 1 in exactly that
// spelling: "title" gives no prefix.
TEST(Content, HeadingLevelsFromStyleValues) {
  struct Case {
    const char *style;
    const char *prefix;
  } cases[] = {
      {"Heading1", "# "},    {"Heading 2", "## "}, {"heading2", "## "}, {"heading3", "### "},
      {"Heading6", "###### "}, {"Heading+4", "#### "}, {"Title", "# "},   {"Heading7", ""},
      {"Heading0", ""},      {"Heading", ""},      {"Heading-1", ""},   {"Heading99999999999999999999", ""},
      {"title", ""},         {"Subtitle", ""},     {"TOCHeading", ""},  {"Normal", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.style);
    // The same paragraph is rendered in both formats, since a style may change the Markdown only.
    EXPECT_EQ(wml::body_content(text_p("x", c.style), 0), std::string(c.prefix) + "x\n");
    EXPECT_EQ(wml::body_content(text_p("x", c.style), 1), "x\n");
  }
  // The prefix stands even without text; plain text gives a lone line feed.
  EXPECT_EQ(wml::body_content(p("", "Heading3"), 0), "### \n");
  EXPECT_EQ(wml::body_content(p("", "Heading3"), 1), "\n");
  // The style is read from the paragraph's own, closed w:pPr only.
  EXPECT_EQ(wml::body_content("<w:p><w:pPr/><w:r><w:t>x</w:t></w:r></w:p>", 0), "x\n");
  // Here w:pPr is properly closed, but the value stands in single quotes; only a double-quoted
  // value is read, so no prefix appears.
  EXPECT_EQ(wml::body_content("<w:p><w:pPr><w:pStyle w:val='Heading1'/></w:pPr>" + r(t("x")) + "</w:p>", 0),
            "x\n");
}

// Tag names must match as a whole: w:bCs is not bold, and a w:iCs in front does not hide the w:i
// after it. The order of w:b and w:i makes no difference. A character style such as "Strong" is
// not looked up, so it gives no emphasis.
TEST(Content, RunEmphasisFromDirectProperties) {
  struct Case {
    const char *props;
    const char *markdown;
  } cases[] = {
      {"<w:b/>", "**x**"},
      {"<w:b w:val=\"1\"/>", "**x**"},
      {"<w:b w:val=\"true\"/>", "**x**"},
      {"<w:b w:val=\"off\"/>", "**x**"},  // only "0" and "false" switch off
      {"<w:b w:val=\"0\"/>", "x"},
      {"<w:b w:val=\"false\"/>", "x"},
      {"<w:bCs/>", "x"},
      {"<w:iCs/><w:i/>", "*x*"},
      {"<w:b/><w:i w:val=\"0\"/>", "**x**"},  // w:val is read inside its own tag
      {"<w:i/><w:b/>", "***x***"},
      {"<w:rStyle w:val=\"Strong\"/>", "x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.props);
    EXPECT_EQ(wml::body_content(p(r(t("x"), c.props)), 0), std::string(c.markdown) + "\n");
    EXPECT_EQ(wml::body_content(p(r(t("x"), c.props)), 1), "x\n");
  }
  // An empty-element w:rPr holds no properties, even with a w:b after it.
  EXPECT_EQ(wml::body_content(p("<w:r><w:rPr/><w:b/><w:t>x</w:t></w:r>"), 0), "x\n");
  // The properties are the run's first w:rPr wherever it stands: after the
  // text, or opened inside a nested empty run's tag.
  EXPECT_EQ(wml::body_content(p("<w:r><w:t>x</w:t><w:rPr><w:b/></w:rPr></w:r>"), 0), "**x**\n");
  EXPECT_EQ(wml::body_content(p("<w:r><w:r y=\"<w:rPr/><w:i/></w:rPr><w:t>x</w:t></w:r>"), 0), "*x*\n");
}

// The emphasis marks belong to each run: two bold neighbours give "**a****b**" and are not merged,
// and a trailing space stays inside the marks. A bold run whose text is empty gives no marks at
// all, while one holding just a page break does, as the break counts as content.
TEST(Content, RunContent) {
  const std::string bold = "<w:b/>";
  // Decoding is a single pass: "&amp;lt;" becomes "&lt;" and is not decoded again to "<", and the
  // unknown "&nbsp;" stays as written. Outside a run a page break still renders but a plain w:br
  // gives nothing, so that case ends in the rule, its blank line and the paragraph's own line
  // feed.
  struct Case {
    const char *name;
    std::string body;
    const char *markdown;
  } cases[] = {
      {"runs wrapped one by one", p(r(t("a"), bold) + r(t("b"), bold)), "**a****b**\n"},
      {"white space stays inside", p(r(t("word "), bold) + r(t("x"))), "**word **x\n"},
      {"page break in a bold run", p(r("<w:br w:type=\"page\"/>", bold)), "**\n\n---\n\n**\n"},
      {"bold run without text", p(r(t(""), bold) + r("<w:t/>", bold) + r(t("x"))), "x\n"},
      {"tab before text", p(r("<w:tab/>" + t("x"))), "\tx\n"},
      {"line break between texts", p(r(t("a") + "<w:br/>" + t("b"))), "a\nb\n"},
      {"column break", p(r(t("a") + "<w:br w:type=\"column\"/>" + t("b"))), "a\nb\n"},
      {"text split over elements", p(r(t("Hel") + t("lo"))), "Hello\n"},
      {"entities decoded once", p(r(t("&amp;lt; &#65;&#x42;&#xe9; &nbsp;"))), "&lt; AB\xC3\xA9 &nbsp;\n"},
      {"markdown characters unescaped", p(r(t("*a* # |b| _c_"))), "*a* # |b| _c_\n"},
      {"hyperlink text only",
       p("<w:hyperlink r:id=\"rId9\" w:history=\"1\">" + r(t("site"), bold) + "</w:hyperlink>" + r(t("!"))),
       "**site**!\n"},
      {"field code, deleted text and symbols give nothing",
       p(r("<w:instrText> PAGE </w:instrText>") + r("<w:delText>gone</w:delText>") +
         r("<w:sym w:font=\"Wingdings\" w:char=\"F0E8\"/>") + r(t("kept"))),
       "kept\n"},
      {"text box text joins its run",
       p(r(t("a") + "<w:pict><v:shape><v:textbox><w:txbxContent>" + text_p("inner") +
           "</w:txbxContent></v:textbox></v:shape></w:pict>") +
         r(t("b"))),
       "ainnerb\n"},
      {"empty-element runs are passed over", p("<w:r/>" + r(t("a")) + "<w:r/>" + r(t("b"))), "ab\n"},
      {"page break standing in the paragraph", p(r(t("a")) + "<w:br w:type=\"page\"/><w:br/>"),
       "a\n\n---\n\n\n"},
      {"w:tbl and w:p look-alikes are no blocks", "<w:tblPr/><w:pPr/>" + text_p("x"), "x\n"},
      {"blocks inside other containers",
       "<w:sdt><w:sdtContent>" + text_p("in sdt") + "</w:sdtContent></w:sdt>" + text_p("after"),
       "in sdt\nafter\n"},
  };
  // Only Markdown is compared here.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wml::body_content(c.body, 0), c.markdown);
  }
}

// The separator takes its width from the first row, and later rows are not padded: three headings
// over two cells give "| d | e |". It is bound to the first row, so when that row has no cells,
// the second row gets no separator either. A table without rows leaves only its closing line feed.
TEST(Content, Tables) {
  using wml::tbl;
  using wml::tr;
  struct Case {
    const char *name;
    std::string body;
    const char *markdown;
    // In plain text an empty cell adds no tab, so "a", "" and "c" become "a\tc" and a row of empty
    // cells is a bare line feed.
    const char *plain;
  } cases[] = {
      {"separator follows the first row", tbl(tr({"a", "b", "c"}) + tr({"d", "e"})),
       "| a | b | c |\n| --- | --- | --- |\n| d | e |\n\n", "a\tb\tc\nd\te\n\n"},
      {"empty cells", tbl(tr({"a", "", "c"}) + tr({"", ""})), "| a |  | c |\n| --- | --- | --- |\n|  |  |\n\n",
       "a\tc\n\n\n"},
      {"cell text joined with spaces, bars unescaped",
       tbl("<w:tr>" + wml::tc(text_p("x") + text_p("y|z")) + "</w:tr>"), "| x y|z |\n| --- |\n\n", "x y|z\n\n"},
      {"nested table joins the cell",
       tbl("<w:tr>" + wml::tc(text_p("out") + tbl(tr({"in1", "in2"}))) + "</w:tr>"), "| out in1 in2 |\n| --- |\n\n",
       "out in1 in2\n\n"},
      {"first row without cells has no separator", tbl("<w:tr></w:tr>" + tr({"a"})), "|\n| a |\n\n", "\na\n\n"},
      {"table without rows", tbl(""), "\n", "\n"},
      {"between paragraphs", text_p("before") + tbl(tr({"a"})) + text_p("after"),
       "before\n| a |\n| --- |\n\nafter\n", "before\na\n\nafter\n"},
      {"cell text ending in a line feed takes no tab", tbl(tr({"a&#10;", "b"})), "| a\n | b |\n| --- | --- |\n\n",
       "a\nb\n\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wml::body_content(c.body, 0), c.markdown);
    EXPECT_EQ(wml::body_content(c.body, 1), c.plain);
  }
}

// Malformed markup never fails the call: what was rendered before the
// broken element stands.
TEST(Content, LenientEndings) {
  using wml::tbl;
  using wml::tr;
  // The damage stays as small as the nesting allows. An unclosed row or cell costs only itself,
  // and the table and the text after it still render. An unclosed run loses the run nested in it
  // too: the inner end tag closes the inner run, so "b" and "c" both vanish while "a" stays.
  struct Case {
    const char *name;
    std::string body;
    const char *markdown;
  } cases[] = {
      {"empty-element paragraph", text_p("a") + "<w:p/>" + "<w:p w:rsidR=\"00AB\"/>" + text_p("b"), "a\n\n\nb\n"},
      {"unclosed paragraph", text_p("a") + "<w:p><w:r><w:t>lost</w:t></w:r>", "a\n"},
      {"unclosed table", text_p("a") + "<w:tbl><w:tr>" + wml::tc(text_p("lost")) + "</w:tr>", "a\n"},
      {"unclosed row", tbl(tr({"a"}) + "<w:tr>" + wml::tc(text_p("lost"))) + text_p("after"),
       "| a |\n| --- |\n\nafter\n"},
      {"unclosed cell", tbl("<w:tr>" + wml::tc(text_p("a")) + "<w:tc>" + text_p("lost") + "</w:tr>"),
       "| a |\n| --- |\n\n"},
      {"unclosed run", p(r(t("a")) + "<w:r><w:t>b</w:t>" + "<w:r><w:t>c</w:t></w:r>") + text_p("next"),
       "a\nnext\n"},
      {"text end beyond the run", p("<w:r><w:t>a</w:r>" + r(t("b"))) + text_p("next"), "b\nnext\n"},
      {"tag without '>'", "<w:p><w:r><w:t", ""},
      // The style is the first w:pPr anywhere in the paragraph's bytes, also
      // one that only stands inside another tag's attribute value.
      {"properties opened inside a nested empty paragraph's tag",
       "<w:p><w:p x=\"<w:pPr/>" + r(t("t")) + "<w:pStyle w:val=\"Heading1\"/></w:pPr></w:p>", "# t\n"},
      {"properties after a run", p(r(t("t")) + "<w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr>"), "## t\n"},
      {"only section properties", wml::kSectPr, ""},
      {"nothing", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wml::body_content(c.body, 0), c.markdown);
  }
  // Without "</w:body>" the body runs to the end of the bytes.
  EXPECT_EQ(wml::content("<w:document><w:body>" + text_p("a") + text_p("b"), 0), "a\nb\n");
}

// Two ways to lack a body: no w:body tag sets a message, whereas a w:body tag without its ">"
// returns -1 and sets none. The error is cleared before each call, or the empty text expected from
// the second could be hidden by the message of the first.
TEST(Content, MissingBodyFails) {
  docx_buf b;
  docx_buf_init(&b);
  const std::string no_body = "<w:document><w:p/></w:document>";
  docx_clear_error();
  EXPECT_EQ(docx_extract_content(no_body.c_str(), no_body.size(), 0, &b), -1);
  EXPECT_STREQ(docx_last_error(), "document missing w:body");
  const std::string no_gt = "<w:document><w:body ";
  docx_clear_error();
  EXPECT_EQ(docx_extract_content(no_gt.c_str(), no_gt.size(), 1, &b), -1);
  EXPECT_STREQ(docx_last_error(), "");
  // Both failures left the shared buffer untouched.
  EXPECT_EQ(b.len, 0u);
  docx_buf_free(&b);

  // Through the public call the same failure arrives as a null pointer, which callers can tell
  // from the empty string of an empty body.
  wml::OpenDoc doc("<w:document><w:p/></w:document>");
  EXPECT_EQ(docx_content(doc.handle(), 0), nullptr);
  EXPECT_STREQ(docx_last_error(), "document missing w:body");
}

TEST(Content, EntryPointChecks) {
  wml::OpenDoc empty(fixture::document_xml(wml::kSectPr));
  const char *text = docx_content(empty.handle(), 1);
  ASSERT_NE(text, nullptr);  // an empty rendering is an empty string
  EXPECT_STREQ(text, "");

  // The handle is valid here, so the format alone causes the error.
  for (int format : {2, -1, 1000}) {
    EXPECT_EQ(docx_content(empty.handle(), format), nullptr);
    EXPECT_STREQ(docx_last_error(), "format must be 0 (markdown) or 1 (plain)");
  }
  // The last value relies on no other document being open under the next handle while this test
  // runs.
  for (int handle : {-1, MAX_DOCS, empty.handle() + 1}) {
    EXPECT_EQ(docx_content(handle, 5), nullptr);  // the handle is checked first
    EXPECT_STREQ(docx_last_error(), "invalid handle");
  }
}

// Appends into a buffer whose storage cannot grow, so every piece is lost;
// the work functions must report it rather than hand out a shortened text.
TEST(Reading, OutOfMemoryIsReported) {
#ifdef FDX_SANITIZED
  GTEST_SKIP() << "sanitizer allocators abort on impossible sizes instead of failing";
#else
  const std::string xml = fixture::document_xml(text_p("Title", "Title") + wml::tbl(wml::tr({"a", "b"})));
  // Built by hand instead of opened: d borrows the bytes of xml, which must outlive it, and its
  // other fields are zero. The cast only satisfies the field's type.
  docx_doc d{};
  d.doc_xml = const_cast<char *>(xml.c_str());
  d.doc_xml_len = xml.size();
  // The lambdas capture nothing, so they convert to plain function pointers and give three
  // different signatures one form.
  struct Work {
    const char *name;
    int (*run)(const docx_doc &, docx_buf *);
  } works[] = {
      {"content", [](const docx_doc &doc, docx_buf *b) { return docx_extract_content(doc.doc_xml, doc.doc_xml_len, 0, b); }},
      {"tables", [](const docx_doc &doc, docx_buf *b) { return docx_extract_tables_json(doc.doc_xml, doc.doc_xml_len, b); }},
      {"info", [](const docx_doc &doc, docx_buf *b) { return docx_build_info_json(&doc, b); }},
  };
  for (const Work &w : works) {
    SCOPED_TRACE(w.name);
    // A buffer that claims to hold almost 2^62 bytes: growing it asks for an
    // allocation no system grants.
    docx_buf b;
    // The block really has 16 bytes. With a length far beyond the capacity, an append has to grow
    // the buffer before it may write, and that growth fails.
    b.data = static_cast<char *>(std::malloc(16));
    b.cap = 16;
    b.len = uint64_t{1} << 62;
    docx_clear_error();
    EXPECT_EQ(w.run(d, &b), -1);
    EXPECT_STREQ(docx_last_error(), "out of memory");
    // The length must not count pieces that were never stored.
    EXPECT_EQ(b.len, uint64_t{1} << 62);
    // The failed growth must have left the old block in place, since it is released here through
    // the buffer's own pointer.
    std::free(b.data);
  }
#endif
}

// Readers share nothing but the held bytes: each thread gets its own
// results, equal to those of a single thread.
TEST(ReadingThreads, SameDocumentFromManyThreads) {
  wml::OpenDoc doc(fixture::document_xml(example_body()));
  // The expected texts are made before the threads start and are only read afterwards, so sharing
  // them needs no lock.
  const std::string markdown = wml::text_or_fail(docx_content(doc.handle(), 0));
  const std::string tables = wml::text_or_fail(docx_tables(doc.handle()));
  const std::string info = wml::text_or_fail(docx_info(doc.handle()));
  std::vector<std::thread> threads;
  // One counter for each thread, and the vector keeps its size while they run, so the references
  // they hold stay valid and no two threads write the same element.
  std::vector<int> mismatches(4, 0);
  for (int &bad : mismatches) {
    threads.emplace_back([&doc, &bad, &markdown, &tables, &info] {
      for (int i = 0; i < 200; ++i) {
        const char *m = docx_content(doc.handle(), 0);
        // The null test comes first because comparing a string with a null pointer is undefined.
        bad += !m || markdown != m;
        const char *t = docx_tables(doc.handle());
        bad += !t || tables != t;
        const char *n = docx_info(doc.handle());
        bad += !n || info != n;
      }
    });
  }
  // Joining makes the counters safe to read and keeps doc alive until the last call has returned.
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
