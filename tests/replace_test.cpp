// Find and replace: the paragraph text map, matching, rewriting and the
// document pass, checked byte for byte on the written package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fennwick_docx.h"
#include "zip_fixture.h"
#include "corpus.h"

namespace {

using fixture::document_xml;

struct Outcome {
  int count;
  std::string doc;    // word/document.xml of the written package
  std::string error;  // the error text after a failure
};

// Opens a package holding `document`, replaces through the public entry
// point and reads the written document part back.
Outcome replace_via_handle(const std::string &document, const char *find, const char *rep, int match_case = 1,
                           int whole_word = 0) {
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx"), out = dir.file("out.docx");
  fixture::write_docx(in, document);
  const int h = docx_open(in.c_str());
  EXPECT_GE(h, 0) << docx_last_error();
  Outcome o{docx_text_replace_opt(h, find, rep, out.c_str(), match_case, whole_word), "", ""};
  if (o.count >= 0) o.doc = fixture::read_entry(out, "word/document.xml");
  else o.error = docx_last_error();
  docx_close(h);
  return o;
}

// A record for the work function over bytes, without any handle.
struct HeldDoc {
  std::string xml, zip;
  docx_doc doc{};
  HeldDoc(std::string document, std::string package) : xml(std::move(document)), zip(std::move(package)) {
    doc.in_use = 1;
    doc.doc_xml = xml.data();
    doc.doc_xml_len = xml.size();
    doc.zip_data = zip.data();
    doc.zip_len = zip.size();
  }
  explicit HeldDoc(const std::string &document) : HeldDoc(document, fixture::zip_bytes(fixture::docx_entries(document))) {}
};

struct Case {
  const char *what;
  std::string body;  // inner markup of w:body
  const char *find;
  const char *rep;
  int match_case;
  int whole_word;
  int count;
  std::string expect;  // body after the replacement
};

void check_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = replace_via_handle(document_xml(c.body), c.find, c.rep, c.match_case, c.whole_word);
    ASSERT_EQ(o.count, c.count) << o.error;
    EXPECT_EQ(o.doc, document_xml(c.expect));
  }
}

// Two runs: bold "Tom &amp; " and a run holding "Jerry", a tab and "x".
const std::string kTomJerry =
    "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Tom &amp; </w:t></w:r>"
    "<w:r><w:t>Jerry</w:t><w:tab/><w:t>x</w:t></w:r></w:p>";

TEST(ReplaceMap, TomAndJerryNodesThroughTheirEdits) {
  check_cases({
      // The ampersand decodes from the whole five-byte reference [4, 9).
      {"decoded byte maps to its reference", kTomJerry, "&", "and", 1, 0, 1,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Tom and </w:t></w:r>"
       "<w:r><w:t>Jerry</w:t><w:tab/><w:t>x</w:t></w:r></w:p>"},
      // Nodes 0 and 1 share segment 1 although they lie in different runs.
      {"one segment across runs", kTomJerry, "& J", "+", 1, 0, 1,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Tom +</w:t></w:r>"
       "<w:r><w:t>erry</w:t><w:tab/><w:t>x</w:t></w:r></w:p>"},
      // The last byte of node 0 is the stored space at [9, 10).
      {"trailing byte span", kTomJerry, " Jerry", "", 1, 0, 1,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Tom &amp;</w:t></w:r>"
       "<w:r><w:tab/><w:t>x</w:t></w:r></w:p>"},
      {"the tab starts segment 2", kTomJerry, "Jerryx", "y", 1, 0, 0, kTomJerry},
      // The first run is simple: emptied, it goes with its properties.
      {"simple run removed whole", kTomJerry, "Tom & ", "", 1, 0, 1,
       "<w:p><w:r><w:t>Jerry</w:t><w:tab/><w:t>x</w:t></w:r></w:p>"},
      // The second run is not: only the emptied element goes.
      {"other run keeps its tab", kTomJerry, "x", "", 1, 0, 1,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Tom &amp; </w:t></w:r><w:r><w:t>Jerry</w:t><w:tab/></w:r></w:p>"},
      {"find is compared with decoded text", kTomJerry, "&amp;", "+", 1, 0, 0, kTomJerry},
  });
}

// A bold run "Hello Wo", then "rld", then " again" with xml:space.
const std::string kHello =
    "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hello Wo</w:t></w:r><w:r><w:t>rld</w:t></w:r>"
    "<w:r><w:t xml:space=\"preserve\"> again</w:t></w:r></w:p>";

TEST(ReplaceMatch, HelloWorldAgain) {
  const std::string earth =
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hello Earth</w:t></w:r>"
      "<w:r><w:t xml:space=\"preserve\"> again</w:t></w:r></w:p>";
  check_cases({
      {"across runs", kHello, "World", "Earth", 1, 0, 1, earth},
      {"ignoring case", kHello, "WORLD", "Earth", 0, 0, 1, earth},
      {"two in one node", kHello, "o", "0", 1, 0, 2,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hell0 W0</w:t></w:r><w:r><w:t>rld</w:t></w:r>"
       "<w:r><w:t xml:space=\"preserve\"> again</w:t></w:r></w:p>"},
      {"three runs", kHello, "Hello World again", "Bye", 1, 0, 1,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Bye</w:t></w:r></w:p>"},
      {"word judged on the segment", kHello, "Wo", "X", 1, 1, 0, kHello},
  });
}

TEST(ReplaceRewrite, RewritingTable) {
  check_cases({
      {"World by Earth", kHello, "World", "Earth", 1, 0, 1,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Hello Earth</w:t></w:r>"
       "<w:r><w:t xml:space=\"preserve\"> again</w:t></w:r></w:p>"},
      {"World deleted", kHello, "World", "", 1, 0, 1,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Hello </w:t></w:r>"
       "<w:r><w:t xml:space=\"preserve\"> again</w:t></w:r></w:p>"},
      {"everything by Bye", kHello, "Hello World again", "Bye", 1, 0, 1,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Bye</w:t></w:r></w:p>"},
      {"leading space", kHello, "Hello", " Hi", 1, 0, 1,
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> Hi Wo</w:t></w:r><w:r><w:t>rld</w:t></w:r>"
       "<w:r><w:t xml:space=\"preserve\"> again</w:t></w:r></w:p>"},
      {"nothing found", kHello, "xyz", "abc", 1, 0, 0, kHello},
      {"run of two elements stays", "<w:p><w:r><w:t>ab</w:t><w:t>cd</w:t></w:r></w:p>", "abcd", "", 1, 0, 1,
       "<w:p><w:r></w:r></w:p>"},
      {"reference replaced whole", "<w:p><w:r><w:t>Tom &amp; Jerry</w:t></w:r></w:p>", "& J", "<and> ", 1, 0, 1,
       "<w:p><w:r><w:t>Tom &lt;and&gt; erry</w:t></w:r></w:p>"},
      {"xml:space kept as it is", "<w:p><w:r><w:t xml:space=\"default\">a b</w:t></w:r></w:p>", "a", "", 1, 0, 1,
       "<w:p><w:r><w:t xml:space=\"default\"> b</w:t></w:r></w:p>"},
      // Further rules of the rewrite.
      {"same word still rewritten", "<w:p><w:r><w:t> cat</w:t></w:r></w:p>", "cat", "cat", 1, 0, 1,
       "<w:p><w:r><w:t xml:space=\"preserve\"> cat</w:t></w:r></w:p>"},
      {"stored reference is no white space", "<w:p><w:r><w:t a=\"1\">&#32;cat</w:t></w:r></w:p>", "cat", "dog", 1,
       0, 1, "<w:p><w:r><w:t a=\"1\">&#32;dog</w:t></w:r></w:p>"},
      {"middle run cut out, empty node kept",
       "<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>c</w:t></w:r><w:r><w:t></w:t></w:r>"
       "<w:r><w:t>de</w:t></w:r></w:p>",
       "bcd", "X", 1, 0, 1, "<w:p><w:r><w:t>aX</w:t></w:r><w:r><w:t></w:t></w:r><w:r><w:t>e</w:t></w:r></w:p>"},
      {"text element outside any run", "<w:p><w:t>cat</w:t></w:p>", "cat", "", 1, 0, 1, "<w:p></w:p>"},
      {"run properties after the text", "<w:p><w:r><w:t>cat</w:t><w:rPr/></w:r><w:r><w:t>s</w:t></w:r></w:p>", "cat",
       "", 1, 0, 1, "<w:p><w:r><w:t>s</w:t></w:r></w:p>"},
      // The run the second element would take along begins before the end
      // of what the first one's edit wrote: that element stays as stored.
      {"a run begun before the last edit is left", "<w:p><w:r><w:rPr><w:t>ab</w:t></w:rPr><w:t>cd</w:t></w:r></w:p>",
       "abcd", "", 1, 0, 1, "<w:p><w:r><w:rPr></w:rPr><w:t>cd</w:t></w:r></w:p>"},
  });
}

TEST(ReplaceMatch, CaseWordsAndUtf8) {
  auto p = [](const std::string &t) { return "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>"; };
  check_cases({
      {"no overlap", p("aaaa"), "aa", "b", 1, 0, 2, p("bb")},
      {"word start", p("xfoo foo"), "foo", "X", 1, 1, 1, p("xfoo X")},
      {"underscore is no word byte", p("foo_bar"), "foo", "X", 1, 1, 1, p("X_bar")},
      {"digit is a word byte", p("cat9 cat"), "cat", "X", 1, 1, 1, p("cat9 X")},
      {"UTF-8 lead byte is a word byte", p("caf\xC3\xA9 caf"), "caf", "X", 1, 1, 1, p("caf\xC3\xA9 X")},
      {"whole word of multi-byte text", p("\xC3\xA9\xC3\xA9 \xC3\xA9"), "\xC3\xA9", "X", 1, 1, 1,
       p("\xC3\xA9\xC3\xA9 X")},
      {"steps over a whole character", p("\xC3\xA9" "a"), "a", "X", 1, 0, 1, p("\xC3\xA9X")},
      {"never starts inside a character", p("\xC3\xA9"), "\xA9", "X", 1, 0, 0, p("\xC3\xA9")},
      {"ASCII letters fold", p("HeLLo"), "hello", "X", 0, 0, 1, p("X")},
      {"other letters only in the same case", p("caf\xC3\xA9"), "CAF\xC3\xA9", "X", 0, 0, 1, p("X")},
      {"capital E acute differs", p("caf\xC3\xA9"), "CAF\xC3\x89", "X", 0, 0, 0, p("caf\xC3\xA9")},
      {"case matters when asked", p("Cat cat"), "cat", "X", 1, 0, 1, p("Cat X")},
      {"numeric reference to e acute", p("&#233;&#xE9;\xC3\xA9"), "\xC3\xA9", "X", 1, 0, 3, p("XXX")},
      {"reference to 0 stays literal", p("a&#0;b"), "&#0;", "-", 1, 0, 1, p("a-b")},
      {"reference above U+FFFF stays literal", p("a&#70000;b"), "&#70000;", "-", 1, 0, 1, p("a-b")},
      {"unknown name stays literal", p("a&nbsp;b"), "a&nbsp;", "-", 1, 0, 1, p("-b")},
  });
}

// Text whose stored bytes do not hold the find string's letters as
// written: they come from references, or in the other case. The letters
// j, q and z stand nowhere in the markup around the text.
TEST(ReplaceMatch, LettersFromReferencesOrTheOtherCase) {
  auto p = [](const std::string &t) { return "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>"; };
  check_cases({
      {"every letter a numeric reference", p("&#106;&#x71;&#122;"), "jqz", "X", 1, 0, 1, p("X")},
      {"capitals when case is ignored", p("JQZ"), "jqz", "X", 0, 0, 1, p("X")},
      {"small letters when case is ignored", p("jqz"), "JQZ", "X", 0, 0, 1, p("X")},
      {"capital from a reference", p("&#X4A;Q&#x7a;"), "jqz", "X", 0, 0, 1, p("X")},
      {"capitals are no match in case", p("JQZ"), "jqz", "X", 1, 0, 0, p("JQZ")},
      {"referenced letter in another run",
       "<w:p><w:r><w:t>&#106;q</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>z</w:t></w:r></w:p>", "jqz", "X", 1, 0,
       1, "<w:p><w:r><w:t>X</w:t></w:r></w:p>"},
      {"apostrophe from its named reference", p("it&apos;s"), "'", "-", 1, 0, 1, p("it-s")},
      {"quotes from their named reference", p("&quot;q&quot;"), "\"", "", 1, 0, 2, p("q")},
      {"markup signs from their named references", p("a &lt;&amp;&gt; b"), "<&>", "and", 1, 0, 1, p("a and b")},
  });
}

// A reference that is not decoded (a name a DOCTYPE declares) is one unit:
// found whole or not at all, and never cut into.
TEST(ReplaceMatch, UndecodedReferencesAreUnits) {
  auto p = [](const std::string &t) { return "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>"; };
  const std::string ent = p("e &testent; e");
  check_cases({
      {"letters of the name untouched", ent, "e", "E", 1, 0, 2, p("E &testent; E")},
      {"the whole reference", ent, "&testent;", "T", 1, 0, 1, p("e T e")},
      {"the reference and text around it", ent, "e &testent; e", "T", 1, 0, 1, p("T")},
      {"ends inside", ent, "e &test", "T", 1, 0, 0, ent},
      {"starts inside", ent, "ent; e", "T", 1, 0, 0, ent},
      {"lies inside", ent, "tes", "T", 1, 0, 0, ent},
      {"ignoring case, inside", ent, "E", "x", 0, 0, 2, p("x &testent; x")},
      {"next to a decoded one", p("&amp;&testent;&lt;"), "&&testent;", "+", 1, 0, 1, p("+&lt;")},
      {"an unknown numeric value", p("a&#0;b"), "#", "+", 1, 0, 0, p("a&#0;b")},
      // Not a reference: another '&' comes before the ';', and the name
      // after it is read as a reference of its own.
      {"an '&' before the ';'", p("x&y&amp;z"), "y&", "+", 1, 0, 1, p("x&+z")},
  });
}

// Word writes a text box twice, as a drawing and as its older fallback;
// both are replaced, so that a reader of either sees the new text.
TEST(ReplacePass, TextBoxInBothForms) {
  auto box = [](const char *word) {
    const std::string w(word);
    return "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
           "<wps:txbx><w:txbxContent><w:p><w:r><w:t>" + w + " one</w:t></w:r></w:p></w:txbxContent></wps:txbx>"
           "</a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox>"
           "<w:txbxContent><w:p><w:r><w:t>" + w + " one</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape>"
           "</w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>" + w + "</w:t></w:r></w:p>";
  };
  check_cases({{"choice and fallback", box("cat"), "cat", "dog", 1, 0, 3, box("dog")}});
}

TEST(ReplaceMatch, OptionsAreAnyNonzero) {
  const std::string doc = document_xml("<w:p><w:r><w:t>Cat cat cats</w:t></w:r></w:p>");
  const Outcome on = replace_via_handle(doc, "cat", "X", 1, 1);
  const Outcome odd = replace_via_handle(doc, "cat", "X", 7, -1);
  ASSERT_EQ(on.count, 1);
  EXPECT_EQ(odd.count, 1);
  EXPECT_EQ(odd.doc, on.doc);
  EXPECT_EQ(replace_via_handle(doc, "cat", "X", 0, 0).count, 3);
}

TEST(ReplacePass, StructureOfTheDocument) {
  const std::string text_box_inner = "<w:drawing><wp:inline><w:txbxContent><w:p><w:r><w:t>cat</w:t></w:r></w:p>"
                                     "</w:txbxContent></wp:inline></w:drawing>";
  const std::string text_box =
      "<w:p><w:r><w:t>a cat</w:t></w:r><w:r>" + text_box_inner + "</w:r><w:r><w:t>cat</w:t></w:r></w:p>";
  const std::string field =
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
      "<w:r><w:instrText xml:space=\"preserve\"> DOCPROPERTY cat </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>cat</w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  const std::string tracked =
      "<w:p><w:del w:id=\"1\"><w:r><w:delText>cat</w:delText></w:r></w:del>"
      "<w:ins w:id=\"2\"><w:r><w:t>cat</w:t></w:r></w:ins></w:p>";
  auto dog = [](std::string s) {
    for (size_t at; (at = s.find("cat</w:t>")) != std::string::npos;) s.replace(at, 3, "dog");
    return s;
  };
  check_cases({
      {"table cell", "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cat</w:t></w:r></w:p></w:tc></w:tr></w:tbl>", "cat", "dog", 1,
       0, 1, "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>dog</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"},
      {"text box", text_box, "cat", "dog", 1, 0, 3, dog(text_box)},
      // The inner run lies in the run around the drawing, which is not
      // simple: only the inner element goes. The last run goes whole.
      {"text box emptied", text_box, "cat", "", 1, 0, 3,
       "<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:r>"
       "<w:drawing><wp:inline><w:txbxContent><w:p><w:r></w:r></w:p></w:txbxContent></wp:inline></w:drawing>"
       "</w:r></w:p>"},
      {"text box is its own segment", text_box, "catcat", "X", 1, 0, 0, text_box},
      {"field code untouched", field, "cat", "dog", 1, 0, 1, dog(field)},
      {"deleted text untouched", tracked, "cat", "dog", 1, 0, 1, dog(tracked)},
      {"field result continues after its end tag",
       "<w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>ca</w:t></w:r></w:fldSimple><w:r><w:t>t</w:t></w:r></w:p>",
       "cat", "dog", 1, 0, 1, "<w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>dog</w:t></w:r></w:fldSimple></w:p>"},
      {"text outside paragraphs", "<w:r><w:t>cat</w:t></w:r><w:p/><w:p><w:r><w:t>cat</w:t></w:r></w:p>", "cat",
       "dog", 1, 0, 1, "<w:r><w:t>cat</w:t></w:r><w:p/><w:p><w:r><w:t>dog</w:t></w:r></w:p>"},
      {"unclosed paragraph copied", "<w:p><w:r><w:t>cat</w:t></w:r></w:p><w:p><w:r><w:t>cat</w:t></w:r>", "cat",
       "dog", 1, 0, 1, "<w:p><w:r><w:t>dog</w:t></w:r></w:p><w:p><w:r><w:t>cat</w:t></w:r>"},
      {"paragraphs around a changed one stay as stored",
       "<w:p><w:r><w:t>one</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"
       "<w:p><w:r><w:t>a cat</w:t></w:r></w:p><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
       "<w:r><w:t>c&#97;t &amp; ca t</w:t></w:r></w:p><w:sectPr/>",
       "cat", "dog", 1, 0, 2,
       "<w:p><w:r><w:t>one</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"
       "<w:p><w:r><w:t>a dog</w:t></w:r></w:p><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
       "<w:r><w:t>dog &amp; ca t</w:t></w:r></w:p><w:sectPr/>"},
      {"markup in the replacement", "<w:p><w:r><w:t>X</w:t></w:r></w:p>", "X",
       "<a href=\"u\">&'\tb", 1, 0, 1,
       "<w:p><w:r><w:t>&lt;a href=&quot;u&quot;&gt;&amp;&apos;\tb</w:t></w:r></w:p>"},
  });
}

// Documents of many paragraphs and sizes (some around the sample the
// search takes of a document): occurrences in the first, a middle and the
// last paragraph, spelled in capitals, by references and across runs, among
// paragraphs that hold the find string's letters but not the find string.
TEST(ReplacePass, LongDocumentsOfManyParagraphs) {
  const std::string first = "<w:p><w:r><w:t>JQZ</w:t></w:r></w:p>";
  const std::string middle = "<w:p><w:r><w:t>&#106;&#113;&#122;</w:t></w:r></w:p>";
  const std::string last = "<w:p><w:r><w:t>j</w:t></w:r><w:r><w:t>qZ</w:t></w:r></w:p>";
  const std::string replaced = "<w:p><w:r><w:t>X</w:t></w:r></w:p>";
  auto filler = [](int i) {
    return "<w:p><w:r><w:t>" + std::string(i % 2 ? "jam and quiz " : "plain text ") + std::to_string(i) +
           "</w:t></w:r></w:p>";
  };
  for (const size_t size : {size_t{30} << 10, (size_t{64} << 10) - 1, size_t{64} << 10, (size_t{64} << 10) + 1,
                            size_t{200} << 10}) {
    SCOPED_TRACE(size);
    // The fillers stand twice; room is left for the padding.
    const size_t fixed = document_xml(first + middle + last).size();
    std::string before;
    for (int i = 0; fixed + 2 * before.size() + 200 < size; ++i) before += filler(i);
    // Pads to the exact size with one more paragraph of plain text.
    const size_t so_far = document_xml(first + before + middle + before + last).size();
    const std::string pad_open = "<w:p><w:r><w:t>", pad_close = "</w:t></w:r></w:p>";
    ASSERT_LT(so_far + pad_open.size() + pad_close.size(), size);
    const std::string pad = pad_open + std::string(size - so_far - pad_open.size() - pad_close.size(), '-') + pad_close;
    const std::string body = first + before + middle + pad + before + last;
    ASSERT_EQ(document_xml(body).size(), size);
    const Outcome o = replace_via_handle(document_xml(body), "jqz", "X", 0, 0);
    ASSERT_EQ(o.count, 3) << o.error;
    EXPECT_EQ(o.doc, document_xml(replaced + before + replaced + pad + before + replaced));
  }
}

// A paragraph whose text runs to megabytes (more than the pass keeps from
// one paragraph to the next), with occurrences in one node, by references
// and across runs, and a paragraph after it that is mapped anew.
TEST(ReplacePass, AParagraphOfMegabytesAndOneAfterIt) {
  std::string many;
  for (int i = 0; i < 300000; ++i) many += "jqz-";
  const std::string tail = "<w:r><w:t>&#106;qz j</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>qz.</w:t></w:r>";
  const std::string after = "<w:p><w:r><w:t>j</w:t></w:r><w:r><w:t>q&#122; jqz</w:t></w:r></w:p>";
  const std::string body = "<w:p><w:r><w:t>" + many + "</w:t></w:r>" + tail + "</w:p>" + after;
  std::string many_out;
  for (int i = 0; i < 300000; ++i) many_out += "X-";
  const std::string expected = "<w:p><w:r><w:t>" + many_out + "</w:t></w:r><w:r><w:t>X X</w:t></w:r><w:r><w:rPr><w:b/>"
                               "</w:rPr><w:t>.</w:t></w:r></w:p><w:p><w:r><w:t>X</w:t></w:r><w:r>"
                               "<w:t xml:space=\"preserve\"> X</w:t></w:r></w:p>";
  const Outcome o = replace_via_handle(document_xml(body), "jqz", "X", 0, 0);
  ASSERT_EQ(o.count, 300000 + 4) << o.error;
  // Compared whole, shown by their ends: the long middle is all alike.
  const std::string want = document_xml(expected);
  EXPECT_TRUE(o.doc == want) << o.doc.size() << " bytes ending " << o.doc.substr(o.doc.size() - 200) << "\n"
                             << want.size() << " bytes ending " << want.substr(want.size() - 200);
}

TEST(ReplacePass, NothingFoundCopiesThePackage) {
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx"), out = dir.file("out.docx");
  const std::string doc = document_xml(kHello + kTomJerry);
  std::vector<fixture::Entry> entries = fixture::docx_entries(doc);
  entries.push_back({"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), false});
  entries.push_back({"word/styles.xml", "<w:styles/>"});
  fixture::write_zip(in, entries);
  const int h = docx_open(in.c_str());
  ASSERT_GE(h, 0) << docx_last_error();
  ASSERT_EQ(docx_text_replace(h, "absent", "x", out.c_str()), 0) << docx_last_error();
  docx_close(h);
  const std::vector<fixture::Entry> got = fixture::read_zip(out);
  ASSERT_EQ(got.size(), entries.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, entries[i].name);
    EXPECT_EQ(got[i].data, entries[i].data) << got[i].name;
  }
}

TEST(ReplaceEntry, ArgumentsAndFailures) {
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx"), out = dir.file("out.docx");
  fixture::write_docx(in, document_xml(kHello));
  const int h = docx_open(in.c_str());
  ASSERT_GE(h, 0);
  const std::string missing_dir = dir.file("no/such/dir/out.docx");
  struct Bad {
    int handle;
    const char *find, *rep, *path, *error;
  } cases[] = {
      {h, nullptr, "x", out.c_str(), "NULL argument to docx_text_replace_opt"},
      {h, "a", nullptr, out.c_str(), "NULL argument to docx_text_replace_opt"},
      {h, "a", "x", nullptr, "NULL argument to docx_text_replace_opt"},
      {99, "", "x", out.c_str(), "empty find string"},
      {-1, "a", "x", out.c_str(), "invalid handle"},
      {h + 1, "a", "x", out.c_str(), "invalid handle"},
  };
  for (const Bad &b : cases) {
    SCOPED_TRACE(b.error);
    EXPECT_EQ(docx_text_replace_opt(b.handle, b.find, b.rep, b.path, 1, 0), -1);
    EXPECT_STREQ(docx_last_error(), b.error);
  }
  EXPECT_EQ(docx_text_replace(h, "World", "x", missing_dir.c_str()), -1);
  EXPECT_EQ(std::string(docx_last_error()), "cannot create output: " + missing_dir);
  EXPECT_FALSE(std::filesystem::exists(missing_dir));
  // The short form matches case and not whole words; the held document
  // stays as opened, so the second call finds the same text again.
  EXPECT_EQ(docx_text_replace(h, "o", "0", out.c_str()), 2);
  EXPECT_EQ(docx_text_replace(h, "o", "0", out.c_str()), 2);
  docx_close(h);
  EXPECT_EQ(docx_text_replace(h, "a", "x", out.c_str()), -1);
  EXPECT_STREQ(docx_last_error(), "invalid handle");
}

// A replacement the document could not store fails before anything is
// written, control bytes included, as the writer's text does.
TEST(ReplaceEntry, ReplacementsADocumentCannotStore) {
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx"), out = dir.file("out.docx");
  fixture::write_docx(in, document_xml(kHello));
  const int h = docx_open(in.c_str());
  ASSERT_GE(h, 0);
  struct Bad {
    const char *rep, *error;
  } cases[] = {
      {"Gr\xfc\xdf" "e", "replacement is not valid UTF-8 (byte 2)"},
      {"ab\xEF\xBF\xBF", "replacement holds U+FFFF, which a document cannot store (byte 2)"},
      {"x\xED\xA0\x80", "replacement is not valid UTF-8 (byte 1)"},
      {"a\x01" "b", "replacement holds U+0001, which a document cannot store (byte 1)"},
  };
  for (const Bad &b : cases) {
    SCOPED_TRACE(b.error);
    EXPECT_EQ(docx_text_replace_opt(h, "World", b.rep, out.c_str(), 1, 0), -1);
    EXPECT_STREQ(docx_last_error(), b.error);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_EQ(docx_text_replace(h, "World", "\t\xC3\xA9", out.c_str()), 1) << docx_last_error();
  docx_close(h);
}

TEST(ReplaceImpl, WorkFunctionOverBytes) {
  fixture::TempDir dir;
  const std::string out = dir.file("out.docx");
  HeldDoc held(document_xml(kHello));
  int count = 42;
  // A null replacement deletes.
  ASSERT_EQ(docx_replace_impl(&held.doc, "World", nullptr, out.c_str(), &count, 1, 0), 0) << docx_last_error();
  EXPECT_EQ(count, 1);
  EXPECT_EQ(fixture::read_entry(out, "word/document.xml"),
            document_xml("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Hello </w:t></w:r>"
                         "<w:r><w:t xml:space=\"preserve\"> again</w:t></w:r></w:p>"));
  // An empty find string writes the document as held.
  ASSERT_EQ(docx_replace_impl(&held.doc, "", "x", out.c_str(), &count, 1, 0), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(fixture::read_entry(out, "word/document.xml"), held.xml);

  // Failures leave the count alone.
  struct Fail {
    std::string package, error;
  } fails[] = {
      {"not a zip at all", "cannot re-open zip for rewrite"},
      {fixture::zip_bytes({{"word/other.xml", "<x/>"}}), "missing part in DOCX: word/document.xml"},
  };
  for (const Fail &f : fails) {
    HeldDoc bad(held.xml, f.package);
    count = 42;
    EXPECT_EQ(docx_replace_impl(&bad.doc, "World", "x", out.c_str(), &count, 1, 0), -1);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(docx_last_error(), f.error);
  }
}

// Malformed markup never fails the call and never loses bytes.
TEST(ReplacePass, MalformedParagraphsAreCopied) {
  const std::vector<std::string> bodies = {
      "<w:p><w:r><w:t>cat",                        // no end tags
      "<w:p><w:r><w:t>cat</w:r></w:p>",            // no </w:t>
      "<w:p><w:r><w:t",                            // start tag cut short
      "<w:p><w:r attr=\"<w:t>cat</w:t>\"></w:p>",  // markup in a value
      "<w:p><!-- <w:t>cat</w:t> --></w:p>",        // comments are not recognised
      "<w:p><w:r><w:rPr><w:t>cat</w:t></w:r></w:p>",
      "<w:p><w:r><w:r><w:t>cat</w:t></w:r></w:r></w:p>",
  };
  for (const std::string &body : bodies) {
    SCOPED_TRACE(body);
    const std::string doc = document_xml(body);
    const Outcome o = replace_via_handle(doc, "cat", "dog");
    ASSERT_GE(o.count, 0) << o.error;
    std::string expect = doc;
    for (int i = 0; i < o.count; ++i) expect.replace(expect.find("cat"), 3, "dog");
    EXPECT_EQ(o.doc, expect);
  }
}

TEST(ReplaceThreads, OneHandleManyWriters) {
  std::string body;
  for (int i = 0; i < 300; ++i)
    body += "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>para " + std::to_string(i) + " cat</w:t></w:r><w:r><w:t>s</w:t></w:r></w:p>";
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx");
  fixture::write_docx(in, document_xml(body));
  const int h = docx_open(in.c_str());
  ASSERT_GE(h, 0);
  std::string expect_body = body;
  for (size_t at; (at = expect_body.find("cat</w:t></w:r><w:r><w:t>s</w:t></w:r>")) != std::string::npos;)
    expect_body.replace(at, 38, "dogs</w:t></w:r>");
  const std::string expect = document_xml(expect_body);
  // One call alone first: the reference for the threaded ones.
  const std::string single = dir.file("single.docx");
  ASSERT_EQ(docx_text_replace_opt(h, "cats", "dogs", single.c_str(), 1, 1), 300);
  ASSERT_EQ(fixture::read_entry(single, "word/document.xml"), expect);

  constexpr int kThreads = 8, kRounds = 4;
  std::vector<int> counts(kThreads * kRounds, -2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const std::string out = dir.file("out" + std::to_string(t) + "_" + std::to_string(r) + ".docx");
        counts[t * kRounds + r] = docx_text_replace_opt(h, "cats", "dogs", out.c_str(), 1, 1);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  docx_close(h);
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_EQ(counts[t * kRounds + r], 300);
      const std::string out = dir.file("out" + std::to_string(t) + "_" + std::to_string(r) + ".docx");
      EXPECT_EQ(fixture::read_entry(out, "word/document.xml"), expect);
    }
  }
}

// Real documents: the edited main part stays well-formed wherever the
// original was, and the replacement shows up once per occurrence.
TEST(ReplaceCorpus, CommonWordInEveryDocument) {
  const std::filesystem::path corpus = fixture::corpus_dir();
  FDX_REQUIRE_CORPUS(corpus.string());
  const bool have_xmllint = std::system("xmllint --version >/dev/null 2>&1") == 0;
  fixture::TempDir dir;
  const std::string out = dir.file("out.docx"), before = dir.file("before.xml"), after = dir.file("after.xml");
  auto well_formed = [](const std::string &path) {
    return std::system(("xmllint --noout --nonet '" + path + "' >/dev/null 2>&1").c_str()) == 0;
  };
  int edited = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    const int h = docx_open(path.c_str());
    if (h < 0) continue;  // refused documents are the loader's concern
    SCOPED_TRACE(path);
    const int n = docx_text_replace_opt(h, "the", "t<h>e", out.c_str(), 0, 1);
    const docx_doc *d = docx_doc_get(h);
    const std::string original(d->doc_xml, d->doc_xml_len);
    docx_close(h);
    ASSERT_GE(n, 0) << docx_last_error();
    const int h2 = docx_open(out.c_str());
    ASSERT_GE(h2, 0) << docx_last_error();
    const docx_doc *d2 = docx_doc_get(h2);
    const std::string edited_xml(d2->doc_xml, d2->doc_xml_len);
    docx_close(h2);
    size_t marks = 0;
    for (size_t at = 0; (at = edited_xml.find("t&lt;h&gt;e", at)) != std::string::npos; ++at) ++marks;
    EXPECT_GE(marks, static_cast<size_t>(n));
    if (n == 0) {
      EXPECT_EQ(edited_xml, original);
      continue;
    }
    ++edited;
    if (!have_xmllint) continue;
    fixture::write_file(before, original);
    fixture::write_file(after, edited_xml);
    if (well_formed(before)) {
      EXPECT_TRUE(well_formed(after));
    }
  }
  EXPECT_GT(edited, 100);
}

}  // namespace
