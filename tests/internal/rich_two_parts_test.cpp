// The rich reading of a large body in two parts at once gives the bytes
// the reading on one thread gives: list and note numbers, links, pictures
// and the Markdown's layout run on across the cut, and what the second part
// cannot gather alone (list items in tables, notes in text boxes, a field
// open across the cut, a cut inside a table or a content control) is read
// on one thread instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "package/parts.h"
#include "read/rich_render.h"
#include "zip_fixture.h"

namespace {

constexpr const char *kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char *kNs =
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"";

// Wraps inner in one root element that declares only the w prefix, so inner can use no other
// prefix. Serves the numbering, footnotes and styles entries of the package.
std::string part(const char *root, const std::string &inner) {
  return std::string("<w:") + root + " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
         inner + "</w:" + root + ">";
}
// kind is appended to kRel to form the relationship type. External targets need TargetMode, or the
// link's address would be taken as the name of a part in the package.
std::string relationship(const char *id, const char *kind, const char *target, bool external = false) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kRel + "/" + kind + "\" Target=\"" + target +
         "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

// text goes in as raw markup, so a caller must escape it first, as filler does with &amp; and
// &lt;. The space attribute keeps blanks at the ends of the text.
std::string r(const std::string &text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
// ppr is the inside of the paragraph properties; when it is empty the element is left out
// altogether. runs may be any run-level markup, including the drawings and field characters below.
std::string p(const std::string &runs, const std::string &ppr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
}
// numId 1 and the levels 0 and 1 are the ones Held defines in the numbering part; another level
// would have no definition there.
std::string item(const std::string &text, int level = 0) {
  return p(r(text), "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"1\"/></w:numPr>");
}
// The ids of the notes, the link "L" and the picture "I" must match the footnotes and
// relationships Held writes.
const std::string kNote = "<w:r><w:footnoteReference w:id=\"1\"/></w:r>";
const std::string kNote2 = "<w:r><w:footnoteReference w:id=\"2\"/></w:r>";
const std::string kLink = "<w:hyperlink r:id=\"L\">" + r("a link") + "</w:hyperlink>";
const std::string kPicture =
    "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"p\" descr=\"alt\"/><a:graphic><a:graphicData>"
    "<a:blip r:embed=\"I\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
// inner must be whole paragraphs. The result is itself a run, so it goes beside r() inside p(),
// not within it.
std::string box(const std::string &inner) {
  return "<w:r><w:drawing><wps:txbx><w:txbxContent>" + inner + "</w:txbxContent></wps:txbx></w:drawing></w:r>";
}
// Two rows of one cell each: a fixed head, then cell_inner, which must be whole paragraphs.
std::string table(const std::string &cell_inner) {
  return "<w:tbl><w:tr><w:tc>" + p(r("head")) + "</w:tc></w:tr><w:tr><w:tc>" + cell_inner + "</w:tc></w:tr></w:tbl>";
}

// Paragraphs of plain text, n bytes of markup or a little more; every
// tenth a list item, every hundredth with a note, a link and a picture, so
// that every numbering runs on across wherever the cut falls; quotes, and
// headings cut by a page break.
std::string filler(size_t n, int &k) {
  // k is the caller's counter and is advanced here, so a second call carries on the numbering of
  // the first. The size is tested before each paragraph, so the result passes n by less than one
  // paragraph.
  std::string s;
  while (s.size() < n) {
    ++k;
    // 10 gives an item at level 0 and 20 one at level 1, so the nested numbering is exercised too.
    // The later tests match only numbers ending in 1, 7 and 3, so no two branches compete for the
    // same k.
    if (k % 10 == 0) s += item("item " + std::to_string(k), k % 20 == 0 ? 1 : 0);
    else if (k % 100 == 1) s += p(r("para " + std::to_string(k)) + kNote + kLink + kPicture + (k % 200 == 1 ? kNote2 : ""));
    else if (k % 150 == 7) s += p(r("quoted " + std::to_string(k)), "<w:pStyle w:val=\"Quote\"/>");
    else if (k % 170 == 3) s += p(r("title") + "<w:r><w:br w:type=\"page\"/></w:r>" + r("after"), "<w:pStyle w:val=\"H1\"/>");
    else s += p(r("plain paragraph number " + std::to_string(k) + " &amp; &lt;more&gt;"));
  }
  return s;
}

// The body: filler, `middle` at about the middle, filler.
std::string body(const std::string &middle) {
  int k = 0;
  // A statement of its own, so that k has moved past the first stretch before the second one
  // starts.
  const std::string before = filler(700000, k);
  return before + middle + filler(800000, k);
}

// A package in memory with the document that reads from it. doc holds bare pointers into zip and
// main, so both strings must stay unchanged and in place while doc is used; a copied Held would
// still point into the first one's strings.
struct Held {
  std::string zip, main;
  docx_doc doc{};
  explicit Held(const std::string &body_inner) {
    main = fixture::document_xml(body_inner, kNs);
    std::vector<fixture::Entry> e = fixture::docx_entries(main);
    e.push_back({"word/numbering.xml",
                 part("numbering",
                      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt "
                      "w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:start "
                      "w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%2.\"/></w:lvl></w:abstractNum>"
                      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>")});
    // Ids 1 and 2 are the ones kNote and kNote2 refer to.
    e.push_back({"word/footnotes.xml", part("footnotes", "<w:footnote w:id=\"1\">" + p(r("first note")) +
                                                             "</w:footnote><w:footnote w:id=\"2\">" +
                                                             p(r("second note")) + "</w:footnote>")});
    e.push_back({"word/styles.xml", part("styles", "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name "
                                                   "w:val=\"Quote\"/></w:style><w:style w:type=\"paragraph\" "
                                                   "w:styleId=\"H1\"><w:name w:val=\"heading 1\"/></w:style>")});
    // Three bytes stand for the image, which is enough because the test compares only the part
    // names of the media.
    e.push_back({"word/media/image1.png", "png"});
    e.push_back({"word/_rels/document.xml.rels",
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                     relationship("N", "numbering", "numbering.xml") + relationship("F", "footnotes", "footnotes.xml") +
                     relationship("S", "styles", "styles.xml") + relationship("I", "image", "media/image1.png") +
                     relationship("L", "hyperlink", "https://example.com/x", true) + "</Relationships>"});
    zip = fixture::zip_bytes(e);
    // Filled by hand rather than by opening a file; the lengths are taken after both strings have
    // their final contents.
    doc.in_use = 1;
    doc.zip_data = zip.data();
    doc.zip_len = zip.size();
    doc.doc_xml = main.data();
    doc.doc_xml_len = main.size();
  }
};

TEST(RichTwoParts, ReadsWhatOneThreadReads) {
  // Begin, instruction and separator without the end, so that a case can put any amount of text
  // between this and end_field.
  const std::string begin_field =
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> HYPERLINK \"https://f.example\" "
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
  const std::string end_field = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const std::string sdt_paragraphs = [] {
    // Starting far from the cases' own counters keeps this text distinct from the filler around
    // it.
    int k = 5000;
    return "<w:sdt><w:sdtContent>" + filler(40000, k) + "</w:sdtContent></w:sdt>";
  }();
  const std::string table_paragraphs = [] {
    int k = 7000;
    return "<w:tbl><w:tr><w:tc>" + filler(1200000, k) + "</w:tc></w:tr></w:tbl>";
  }();
  struct {
    const char *name;
    std::string body;
    // The expected path, not just the expected output: a fallback to one thread gives equal bytes,
    // so only this flag shows that the split took place.
    bool in_two_parts;
  } cases[] = {
      {"lists, notes, links, pictures and quotes run on", body(""), true},
      {"a table of text in the second part", body("") + table(p(r("cell"))), true},
      {"a list item in a table", body("") + table(item("in a cell")), false},
      {"a note in a text box", body("") + p(r("anchor") + box(p(r("boxed") + kNote))), false},
      {"a list item in a text box", body("") + p(r("anchor") + box(item("boxed item"))), false},
      {"a field open across the cut", [&] {
         int k = 0;
         return filler(550000, k) + p(r("field") + begin_field + r("shown")) + filler(250000, k) +
                p(r("end") + end_field) + filler(700000, k);
       }(), false},
      {"paragraphs in a content control before the cut", [&] {
         int k = 0;
         return filler(600000, k) + sdt_paragraphs + filler(900000, k);
       }(), true},
      {"the middle inside one table cell", [&] {
         int k = 0;
         return filler(300000, k) + table_paragraphs + filler(300000, k);
       }(), false},
  };
  for (const auto &c : cases) {
    const Held held(c.body);
    // Each reading gets its own Parts over the same bytes.
    const fdx::Parts one(held.doc), two(held.doc);
    fdx::rich::Rendered alone, split;
    // Without a helper the reading stays on this thread, and its result is the reference for the
    // other.
    fdx::rich::render(one, fdx::rich::kAll, alone);
    // thread and helper must outlive the render call below, which takes the helper by address.
    testing_helpers::OwnThread thread;
    const fdx::HelperThread helper = thread.helper();
    fdx::rich::render(two, fdx::rich::kAll, split, &helper);
    EXPECT_EQ(split.in_two_parts, c.in_two_parts) << c.name;
    EXPECT_FALSE(alone.in_two_parts) << c.name;
    // The sizes are compared first and the texts with ==, so a failure does not print megabytes of
    // Markdown.
    ASSERT_EQ(split.markdown.size(), alone.markdown.size()) << c.name;
    EXPECT_TRUE(split.markdown == alone.markdown) << c.name;
    // Must stop the test on a difference, since the loop below indexes both lists by the length of
    // one.
    ASSERT_EQ(split.media.size(), alone.media.size()) << c.name;
    for (size_t k = 0; k < alone.media.size(); ++k) EXPECT_EQ(split.media[k].part, alone.media[k].part) << c.name;
  }
}

}  // namespace
