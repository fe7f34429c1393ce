// The parts view over small packages built with libzip: parts found
// through the relationships wherever they lie, targets resolved as a
// client resolves them, styles, numbering and notes parsed, and a missing
// or broken part read as empty.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "package/parts.h"
#include "zip_fixture.h"

namespace {

using fixture::Entry;

// The common start of a relationship's Type; rel adds a slash and the kind, so "styles" gives the
// full URI ending in "/relationships/styles".
constexpr const char *kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The inner markup goes in unescaped, so a test can join several rel results or pass markup of its
// own.
std::string rels(const std::string &inner) {
  return "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         inner + "</Relationships>";
}

// The target is written as given, so the caller must escape it for XML, as the hyperlink below
// does with "&amp;amp;". TargetMode appears only for external targets.
std::string rel(const std::string &id, const std::string &kind, const std::string &target,
                bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/" + kind + "\" Target=\"" + target + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}

// A namespace declaration to splice into a root start tag: the caller writes the space before it
// and the closing '>' after it.
constexpr const char *kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// A held document over package bytes, as docx_open holds one.
struct Held {
  // doc points into these two strings instead of owning bytes, so a Held must outlive every view
  // made from its doc. A copy would have a doc that still points into the first one's strings.
  std::string zip, main;
  docx_doc doc{};
  // main_name must equal an entry's name exactly; otherwise main stays empty and the document has
  // a zero-length main part.
  explicit Held(const std::vector<Entry> &entries, const std::string &main_name = "word/document.xml") {
    zip = fixture::zip_bytes(entries);
    for (const Entry &e : entries) {
      if (e.name == main_name) main = e.data;
    }
    doc.in_use = 1;
    doc.zip_data = zip.data();
    doc.zip_len = zip.size();
    doc.doc_xml = main.data();
    doc.doc_xml_len = main.size();
  }
};

// A relative target starts from the source's folder, a leading slash from the package root.
// "../customXml/item1.xml" leaves "word/" and lands in "customXml/"; "../../escape.xml" climbs
// once more than there are folders and gives an empty name. Percent escapes are decoded,
// backslashes count as slashes, and an empty source stands for the package itself.
TEST(PartsView, TargetsResolveAgainstTheNamingPart) {
  struct {
    const char *source, *target, *want;
  } cases[] = {
      {"word/document.xml", "styles.xml", "word/styles.xml"},
      {"word/document.xml", "./media/image%201.png", "word/media/image 1.png"},
      {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"},
      {"word/document.xml", "/word/numbering.xml", "word/numbering.xml"},
      {"word/document.xml", "../../escape.xml", ""},
      {"", "word/document.xml", "word/document.xml"},
      {"doc/main.xml", "sub\\x.xml", "doc/sub/x.xml"},
  };
  for (const auto &c : cases) EXPECT_EQ(fdx::resolve_target(c.source, c.target), c.want) << c.target;
  // The relationships of a part lie in a "_rels" folder beside it. A part at the root must get no
  // leading slash.
  EXPECT_EQ(fdx::rels_name_of("word/document.xml"), "word/_rels/document.xml.rels");
  EXPECT_EQ(fdx::rels_name_of("main.xml"), "_rels/main.xml.rels");
}

TEST(PartsView, FindsPartsThroughTheRelationshipsNotByName) {
  // The main part and its neighbours in a folder of their own, with names
  // Word would never give them.
  const std::string body = std::string("<w:document ") + kW + "><w:body/></w:document>";
  // The chain under test: "_rels/.rels" names "doc/main.xml", whose own relationships name the
  // rest. From "doc/", "../lists.xml" becomes "lists.xml" and "notes/foot.xml" becomes
  // "doc/notes/foot.xml".
  Held h({{"_rels/.rels", rels(rel("r1", "officeDocument", "/doc/main.xml"))},
          {"doc/main.xml", body},
          {"doc/_rels/main.xml.rels",
           rels(rel("s", "styles", "looks.xml") + rel("n", "numbering", "../lists.xml") +
                rel("L", "hyperlink", "https://example.com/a?b=1&amp;c=2", true) +
                rel("f", "footnotes", "notes/foot.xml"))},
          {"doc/looks.xml", std::string("<w:styles ") + kW +
                                "><w:style w:styleId=\"H\"><w:name w:val=\"Heading 2\"/></w:style></w:styles>"},
          {"lists.xml", std::string("<w:numbering ") + kW +
                            "><w:abstractNum w:abstractNumId=\"0\"/><w:num w:numId=\"3\"><w:abstractNumId "
                            "w:val=\"0\"/></w:num></w:numbering>"},
          {"doc/notes/foot.xml", std::string("<w:footnotes ") + kW +
                                     "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:footnote>"
                                     "<w:footnote w:id=\"1\"><w:p>x</w:p></w:footnote></w:footnotes>"}},
         "doc/main.xml");
  fdx::Parts parts(h.doc);
  EXPECT_EQ(parts.main_part(), "doc/main.xml");
  const fdx::Relationships &r = parts.relationships();
  // The external hyperlink counts among the four, though it names no part of the package.
  ASSERT_EQ(r.list.size(), 4u);
  EXPECT_EQ(r.by_id("n")->target, "lists.xml");
  EXPECT_TRUE(r.by_id("L")->external);
  // An external target is not resolved against "doc/"; only its XML entity is decoded.
  EXPECT_EQ(r.by_id("L")->target, "https://example.com/a?b=1&c=2");
  // The kind is asked for by its short name, while the markup holds the full URI.
  EXPECT_TRUE(r.by_id("L")->is("hyperlink"));
  EXPECT_EQ(r.by_id("nope"), nullptr);
  // The level comes from the style's name, "Heading 2"; the id "H" says nothing about it.
  EXPECT_EQ(parts.styles().heading_level("H"), 2);
  EXPECT_NE(parts.numbering().num(3), nullptr);
  // The markup has two footnotes, but the separator with id -1 is not listed. The assertion stops
  // the test before the lookup below is dereferenced.
  ASSERT_EQ(parts.footnotes().list.size(), 1u);
  // A note keeps the markup between its tags, without the w:footnote element itself.
  EXPECT_EQ(parts.footnotes().find("1")->xml, "<w:p>x</w:p>");
  EXPECT_EQ(parts.footnotes_part(), "doc/notes/foot.xml");
  // Part names match without regard to case: the entry is stored as "doc/looks.xml".
  EXPECT_EQ(parts.part("DOC/LOOKS.XML").substr(0, 10), "<w:styles ");
  EXPECT_TRUE(parts.endnotes().list.empty());
  EXPECT_TRUE(parts.comments().list.empty());
}

TEST(PartsView, MissingOrBrokenPartsReadAsEmpty) {
  const std::string body = std::string("<w:document ") + kW + "><w:body/></w:document>";
  // After the package without relationships come one whose relationships and styles both break off
  // inside a tag, and one whose relationships are well formed but lead to an absent part and to a
  // target above the root.
  const std::vector<std::vector<Entry>> packages = {
      {{"word/document.xml", body}},  // no relationships at all
      {{"word/document.xml", body},
       {"word/_rels/document.xml.rels", "<Relationships><Relationship Id=\"s\" Target=\"styles.xml\""},
       {"word/styles.xml", "<w:styles><w:style w:styleId=\"A\"><w:name w:val="}},
      {{"word/document.xml", body},
       {"word/_rels/document.xml.rels", rels(rel("s", "styles", "gone.xml") + rel("n", "numbering", "../../x"))}},
  };
  for (const auto &entries : packages) {
    Held h(entries);
    fdx::Parts parts(h.doc);
    // None of these packages lists a "_rels/.rels" entry, so the main part's name has to come from
    // the usual place.
    EXPECT_EQ(parts.main_part(), "word/document.xml");
    EXPECT_TRUE(parts.styles().list.empty());
    EXPECT_TRUE(parts.numbering().nums.empty());
    EXPECT_TRUE(parts.footnotes().list.empty());
    EXPECT_EQ(parts.part("word/absent.xml"), "");
    EXPECT_FALSE(parts.has_part("word/absent.xml"));
  }
}

TEST(PartsView, StylesResolveHeadingsAndNumberingThroughTheirChain) {
  // The prefix is "s" and the namespace the strict one, so this also holds the parser to matching
  // elements without relying on a "w:" prefix.
  const std::string xml = std::string("<s:styles xmlns:s=\"http://purl.oclc.org/ooxml/wordprocessingml/main\">") +
                          "<s:style s:type=\"paragraph\" s:styleId=\"berschrift1\"><s:name s:val=\"heading 1\"/></s:style>"
                          "<s:style s:type=\"paragraph\" s:styleId=\"Mine\"><s:basedOn s:val=\"berschrift1\"/></s:style>"
                          "<s:style s:type=\"paragraph\" s:styleId=\"Outl\"><s:pPr><s:outlineLvl s:val=\"3\"/></s:pPr></s:style>"
                          "<s:style s:type=\"paragraph\" s:styleId=\"Body\"><s:pPr><s:outlineLvl s:val=\"9\"/></s:pPr>"
                          "<s:basedOn s:val=\"Outl\"/></s:style>"
                          "<s:style s:type=\"paragraph\" s:styleId=\"T\"><s:name s:val=\"Title\"/></s:style>"
                          "<s:style s:type=\"paragraph\" s:styleId=\"LoopA\"><s:basedOn s:val=\"LoopB\"/></s:style>"
                          "<s:style s:type=\"paragraph\" s:styleId=\"LoopB\"><s:basedOn s:val=\"LoopA\"/></s:style>"
                          "<s:style s:type=\"paragraph\" s:styleId=\"ListP\"><s:pPr><s:numPr><s:ilvl s:val=\"2\"/>"
                          "<s:numId s:val=\"5\"/></s:numPr></s:pPr></s:style>"
                          "<s:style s:type=\"paragraph\" s:styleId=\"ListChild\"><s:basedOn s:val=\"ListP\"/></s:style>"
                          "<s:style s:type=\"paragraph\" s:styleId=\"NoList\"><s:basedOn s:val=\"ListP\"/>"
                          "<s:pPr><s:numPr><s:numId s:val=\"0\"/></s:numPr></s:pPr></s:style>"
                          "<s:style s:type=\"character\" s:styleId=\"Code\"><s:rPr><s:rFonts s:ascii=\"Consolas\"/>"
                          "<s:b s:val=\"0\"/></s:rPr><s:tblStylePr><s:rPr><s:i/></s:rPr></s:tblStylePr></s:style>"
                          "</s:styles>";
  const fdx::Styles st = fdx::parse_styles(xml);
  struct {
    // outlineLvl counts from 0, so 3 gives level 4. Body's own 9 means body text and must win over
    // the 3 it would inherit from Outl. Mine gets its level through basedOn, and LoopA and LoopB,
    // each based on the other, must end at 0 instead of recursing forever.
    const char *id;
    int level;
  } levels[] = {{"berschrift1", 1}, {"Mine", 1}, {"Outl", 4}, {"Body", 0}, {"T", 1}, {"LoopA", 0}, {"absent", 0}};
  for (const auto &c : levels) EXPECT_EQ(st.heading_level(c.id), c.level) << c.id;
  int num = 0, lvl = 0;
  // ListChild has no numPr of its own, so both the list 5 and the level 2 come from ListP.
  ASSERT_TRUE(st.numbering("ListChild", &num, &lvl));
  EXPECT_EQ(num, 5);
  EXPECT_EQ(lvl, 2);
  // A numId of 0 takes the style out of its parent's list: the search must stop there and not go
  // on to ListP's 5.
  EXPECT_FALSE(st.numbering("NoList", &num, &lvl));
  const fdx::Style *code = st.find("Code");
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->monospace);
  // Three states: 0 is switched off by the markup, -1 is not stated. The only italic sits inside
  // tblStylePr, which applies to parts of a table and must not leak into the style itself.
  EXPECT_EQ(code->bold, 0);
  EXPECT_EQ(code->italic, -1);
  EXPECT_EQ(code->type, fdx::StyleType::character);
}

TEST(PartsView, NumberingKeepsLevelsOverridesAndStarts) {
  // Lists 7 and 8 share one abstract definition, so what 8 overrides must show in 8 and leave 7 as
  // defined.
  const std::string xml = std::string("<w:numbering ") + kW +
                          "><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/>"
                          "<w:numFmt w:val=\"lowerRoman\"/><w:lvlText w:val=\"(%1)\"/></w:lvl>"
                          "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"&#xF0B7;\"/>"
                          "<w:lvlRestart w:val=\"0\"/></w:lvl></w:abstractNum>"
                          "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"1\"/></w:num>"
                          "<w:num w:numId=\"8\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
                          "<w:startOverride w:val=\"10\"/></w:lvlOverride><w:lvlOverride w:ilvl=\"1\"><w:lvl "
                          "w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%2.\"/></w:lvl>"
                          "</w:lvlOverride></w:num></w:numbering>";
  const fdx::Numbering n = fdx::parse_numbering(xml);
  const fdx::NumLevel *l0 = n.level(7, 0);
  ASSERT_NE(l0, nullptr);
  EXPECT_EQ(l0->start, 3);
  EXPECT_EQ(l0->format, "lowerRoman");
  EXPECT_EQ(l0->text, "(%1)");
  EXPECT_EQ(n.level(7, 1)->format, "bullet");
  EXPECT_EQ(n.level(7, 1)->restart, 0);
  // start_override is indexed by level, and -1 means no override: list 8 restates the start of
  // level 0 only.
  EXPECT_EQ(n.num(8)->start_override[0], 10);
  EXPECT_EQ(n.num(8)->start_override[1], -1);
  // The override's whole w:lvl replaces the bullet at level 1. Level 0 has just a new start, so
  // its format still comes from the abstract definition.
  EXPECT_EQ(n.level(8, 1)->format, "decimal");
  EXPECT_EQ(n.level(8, 0)->format, "lowerRoman");
  // An unknown list and a level that is not defined both give null, so callers must check before
  // reading a level.
  EXPECT_EQ(n.level(9, 0), nullptr);
  EXPECT_EQ(n.level(7, 9), nullptr);
}

TEST(PartsView, ManyThreadsShareOneView) {
  const std::string body = std::string("<w:document ") + kW + "><w:body/></w:document>";
  Held h({{"word/document.xml", body},
          {"word/_rels/document.xml.rels", rels(rel("s", "styles", "styles.xml") + rel("f", "footnotes", "f.xml"))},
          {"word/styles.xml", std::string("<w:styles ") + kW +
                                  "><w:style w:styleId=\"X\"><w:name w:val=\"heading 3\"/></w:style></w:styles>"},
          {"word/f.xml", std::string("<w:footnotes ") + kW + "><w:footnote w:id=\"2\"/></w:footnotes>"}});
  // Nothing is asked of the view before the threads start, so the first reads of styles and
  // footnotes come from the threads themselves.
  fdx::Parts parts(h.doc);
  std::vector<std::thread> threads;
  // One slot for each thread, sized before any starts: no two threads write the same element and
  // the vector never moves, so no lock is needed.
  std::vector<int> seen(8, 0);
  for (int k = 0; k < 8; ++k) {
    // k is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, k] {
      // Heading level 3 times 10, plus one footnote, plus 0 for a styles part that has text, makes
      // 31. An empty part would add 100, so a wrong sum hints at which read failed.
      seen[k] = parts.styles().heading_level("X") * 10 + static_cast<int>(parts.footnotes().list.size()) +
                (parts.part("word/styles.xml").empty() ? 100 : 0);
    });
  }
  // Joining comes before seen is read, and before the view and its package go out of scope.
  for (std::thread &t : threads) t.join();
  for (int v : seen) EXPECT_EQ(v, 31);
}

}  // namespace

namespace {

// Here the view belongs to a handle from docx_open, not to a Held: it is there while the handle is
// open and gone after docx_close.
TEST(PartsView, EveryOpenHandleHasOneUntilClosed) {
  fixture::TempDir dir;
  const std::string path = dir.file("a.docx");
  fixture::write_docx(path, fixture::document_xml("<w:p/>"));
  const int h = docx_open(path.c_str());
  ASSERT_GE(h, 0) << docx_last_error();
  const fdx::Parts *parts = fdx::parts_of(h);
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts->main_part(), "word/document.xml");
  EXPECT_EQ(parts->main_xml(), fixture::document_xml("<w:p/>"));
  docx_close(h);
  EXPECT_EQ(fdx::parts_of(h), nullptr);
  // Handles just outside the range at either end must give null, as a closed one does.
  EXPECT_EQ(fdx::parts_of(-1), nullptr);
  EXPECT_EQ(fdx::parts_of(MAX_DOCS), nullptr);
}

}  // namespace
