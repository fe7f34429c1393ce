// The rich reading, read back by cmark-gfm and compared by structure: each
// rule on a small package built with libzip, the options one by one, and
// the calls' errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "fennwick_docx.h"
#include "gfm_ast.h"
#include "zip_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// The w: namespace. part() binds it on the root of the parts it builds, so markup passed to it can
// use w: without declaring it.
constexpr const char *kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// This serves twice: as the namespace of r: attributes such as r:id and r:embed, and as the stem
// of relationship types, so "image" becomes this address followed by "/image".
constexpr const char *kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The prefixes the drawing, picture and text-box markup needs. w: and r: are absent because part()
// declares them itself, and declaring an attribute twice on one element is not well-formed XML.
constexpr const char *kNs =
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"";

// A package: the body and whichever other parts a case needs, each tied
// to the main part by its relationship.
struct Pkg {
  // Markup for inside the document's body. Tests fill the struct with designated initialisers,
  // which must follow the declaration order of these members, so moving one breaks those that name
  // it.
  std::string body = {};
  std::string styles = {}, numbering = {}, footnotes = {}, endnotes = {};  // inner markup; none when empty
  // Raw XML, so an ampersand in a target has to arrive here already written as &amp;amp;.
  std::string rels = {};  // further Relationship elements
  // Written into the zip as they are, after the other parts. No relationship is made for them, so
  // a test that adds a picture here also names it in rels.
  std::vector<fixture::Entry> extra = {};
};

// Wraps inner markup as a whole part. The root is given without its prefix: "styles" becomes a
// w:styles element around the inner text.
std::string part(const char *root, const std::string &inner) {
  return std::string("<?xml version=\"1.0\"?><w:") + root + " xmlns:w=\"" + kW + "\" xmlns:r=\"" + kRel + "\" " +
         kNs + ">" + inner + "</w:" + root + ">";
}

// The kind is the last segment of the type address. An external target gets TargetMode, which
// marks it as an address outside the package instead of a part within it.
std::string relationship(const std::string &id, const std::string &kind, const std::string &target,
                         bool external = false) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRel + "/" + kind + "\" Target=\"" + target + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}

// Builds the zip's contents from the fixture's basic entries, adding each non-empty part together
// with the relationship that makes it reachable. The document is passed whole, so a test can
// replace it and keep the other parts.
std::vector<fixture::Entry> entries(const Pkg &p, const std::string &document) {
  std::vector<fixture::Entry> e = fixture::docx_entries(document);
  std::string rels = p.rels;
  // An empty part gets neither entry nor relationship, which is how tests get a package without
  // styles. Ids are "rId" plus the kind, as in rIdstyles, so ids in p.rels must not take that
  // form.
  auto add = [&](const std::string &inner, const char *root, const char *kind, const char *name) {
    if (inner.empty()) return;
    e.push_back({std::string("word/") + name, part(root, inner)});
    rels += relationship(std::string("rId") + kind, kind, name);
  };
  add(p.styles, "styles", "styles", "styles.xml");
  add(p.numbering, "numbering", "numbering", "numbering.xml");
  add(p.footnotes, "footnotes", "footnotes", "footnotes.xml");
  add(p.endnotes, "endnotes", "endnotes", "endnotes.xml");
  // This has to follow the add() calls, because each of them may append to rels. The part is
  // written even when there are no relationships.
  e.push_back({"word/_rels/document.xml.rels",
               "<?xml version=\"1.0\"?><Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                   rels + "</Relationships>"});
  for (const fixture::Entry &x : p.extra) e.push_back(x);
  return e;
}

// Holds a package on disk and its open handle for the length of a test. The destructor body closes
// the handle before dir_ and the other members are destroyed.
class Opened {
 public:
  // A non-empty document takes the place of p.body, while styles, numbering, notes and
  // relationships still come from p.
  explicit Opened(const Pkg &p, const std::string &document = "") {
    path_ = dir_.file("doc.docx");
    fixture::write_zip(path_, entries(p, document.empty() ? fixture::document_xml(p.body, kNs) : document));
    h_ = docx_open(path_.c_str());
    // gtest's ASSERT macros return from the function and cannot stand in a constructor, so a
    // failed open is recorded here and the test goes on with a negative handle.
    EXPECT_GE(h_, 0) << docx_last_error();
  }
  ~Opened() { docx_close(h_); }
  int handle() const { return h_; }
  // Copies the text into a string of its own. A null result fails the test with the library's
  // message and yields an empty string, so callers can go on to parse it.
  std::string rich(unsigned options = DOCX_RICH_ALL) const {
    const char *md = docx_content_rich(h_, options);
    EXPECT_NE(md, nullptr) << docx_last_error();
    return md ? md : "";
  }
  const fixture::TempDir &dir() const { return dir_; }

 private:
  fixture::TempDir dir_;
  std::string path_;
  int h_ = -1;
};

// The temporary Opened lives until the end of the full expression, so the handle stays open until
// parsing is done.
gfm::Ast read(const Pkg &p, unsigned options = DOCX_RICH_ALL) { return gfm::parse(Opened(p).rich(options)); }

// The text goes in as raw XML, so callers escape &, < and > themselves. xml:space keeps the edge
// spaces that cases such as "before " and "word " depend on.
std::string t(const std::string &text) { return "<w:t xml:space=\"preserve\">" + text + "</w:t>"; }
std::string r(const std::string &text, const std::string &props = "") {
  return "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") + t(text) + "</w:r>";
}
// Paragraph properties come before the runs, where the format expects them, and the element is
// left out when there are none.
std::string p(const std::string &runs, const std::string &ppr = "") {
  return "<w:p>" + (ppr.empty() ? "" : "<w:pPr>" + ppr + "</w:pPr>") + runs + "</w:p>";
}
// Takes the style's id, not its name. The heading and quote tests depend on the two being
// different things.
std::string styled(const std::string &text, const std::string &style) {
  return p(r(text), "<w:pStyle w:val=\"" + style + "\"/>");
}
// Levels count from 0. A num of 0 takes the paragraph out of any list, which the list test uses
// for "off".
std::string numbered(const std::string &text, int num, int level) {
  return p(r(text), "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
                        std::to_string(num) + "\"/></w:numPr>");
}
std::string style(const std::string &id, const std::string &inner, const char *type = "paragraph") {
  return std::string("<w:style w:type=\"") + type + "\" w:styleId=\"" + id + "\">" + inner + "</w:style>";
}
// In text, %1 stands for the current number of level 0, %2 for that of level 1 and so on, so
// "%1.%2." at level 1 gives a label like "1.3.".
std::string level(int ilvl, const std::string &fmt, const std::string &text, int start = 1) {
  return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"" + std::to_string(start) +
         "\"/><w:numFmt w:val=\"" + fmt + "\"/><w:lvlText w:val=\"" + text + "\"/></w:lvl>";
}

// Expected strings are the heading's level and its text. The full reading goes by the style's name
// or outline level, followed through basedOn, so "berschrift1" counts as heading 1 although its id
// says nothing to an English reader.
TEST(RichReading, HeadingsComeFromStylesWhateverTheirIds) {
  const std::string styles =
      style("berschrift1", "<w:name w:val=\"heading 1\"/>") + style("T", "<w:name w:val=\"Title\"/>") +
      style("Outline", "<w:name w:val=\"Chapter\"/><w:pPr><w:outlineLvl w:val=\"2\"/></w:pPr>") +
      style("Mine", "<w:name w:val=\"Mine\"/><w:basedOn w:val=\"berschrift1\"/>") +
      style("H8", "<w:name w:val=\"Heading 8\"/>") + style("Heading2", "<w:name w:val=\"Custom\"/>");
  // Outline levels count from 0, so a value of 2 in the style gives level 3, and 1 on the
  // paragraph itself gives level 2. "Heading 8" comes out as 6, the deepest level Markdown has.
  struct {
    std::string para;
    unsigned options;
    Strings headings;
  } cases[] = {
      {styled("Einleitung", "berschrift1"), DOCX_RICH_ALL, {"1 Einleitung"}},
      {styled("Report", "T"), DOCX_RICH_ALL, {"1 Report"}},
      {styled("Scope", "Outline"), DOCX_RICH_ALL, {"3 Scope"}},
      {styled("Derived", "Mine"), DOCX_RICH_ALL, {"1 Derived"}},
      {styled("Deep", "H8"), DOCX_RICH_ALL, {"6 Deep"}},
      {p(r("Own"), "<w:outlineLvl w:val=\"1\"/>"), DOCX_RICH_ALL, {"2 Own"}},
      {styled("Plain", "Normal"), DOCX_RICH_ALL, {}},
      // Without styled headings only the plain reading's ids count.
      {styled("Einleitung", "berschrift1"), DOCX_RICH_ALL & ~DOCX_RICH_HEADINGS, {}},
      {styled("By id", "Heading2"), DOCX_RICH_ALL & ~DOCX_RICH_HEADINGS, {"2 By id"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(read({.body = c.para, .styles = styles}, c.options).headings, c.headings) << c.para;
  }
}

// Each inner list is one block quote with its paragraphs. Neighbouring quote paragraphs share a
// quote even when their styles differ, and an ordinary paragraph between them ends it.
TEST(RichReading, QuoteStylesAreBlockQuotes) {
  using Quotes = std::vector<Strings>;
  const std::string styles = style("Zitat", "<w:name w:val=\"Quote\"/>") +
                             style("IntenseQuote", "<w:name w:val=\"Intense Quote\"/>") +
                             style("Mine", "<w:name w:val=\"Mine\"/><w:basedOn w:val=\"Zitat\"/>") +
                             style("Quoted", "<w:name w:val=\"Not a quote\"/>");
  // In the last case the text itself begins with ">", "#" and "-". Unescaped, these would open a
  // nested quote, a heading and a list, so the reader must give them back as plain characters.
  struct {
    const char *name;
    std::string body;
    Quotes quotes;
    Strings paragraphs;
  } cases[] = {
      {"by name, any id", styled("said", "Zitat") + styled("loudly", "IntenseQuote") + styled("after", "Normal"),
       {{"said", "loudly"}}, {"after"}},
      {"through basedOn", styled("derived", "Mine"), {{"derived"}}, {}},
      {"a name that only looks like one", styled("plain", "Quoted"), {}, {"plain"}},
      {"a plain paragraph between makes two", styled("one", "Zitat") + styled("between", "Normal") +
                                                   styled("two", "Zitat"),
       {{"one"}, {"two"}}, {"between"}},
      {"markup and breaks stay inside", styled("> not nested", "Zitat") + p(r("# no heading") + "<w:r><w:br/></w:r>" +
                                                                          r("- no item"), "<w:pStyle w:val=\"Zitat\"/>"),
       {{"> not nested", "# no heading\n- no item"}}, {}},
  };
  for (const auto &c : cases) {
    const gfm::Ast ast = read({.body = c.body, .styles = styles});
    EXPECT_EQ(ast.quotes, c.quotes) << c.name;
    EXPECT_EQ(ast.paragraphs, c.paragraphs) << c.name;
    // Quoted text such as "# no heading" and "- no item" must not turn into structure of another
    // kind.
    EXPECT_TRUE(ast.items.empty() && ast.headings.empty()) << c.name;
  }
  // A package without styles knows the quote by its id.
  EXPECT_EQ(read({.body = styled("bare", "Quote")}).quotes, Quotes{{"bare"}});
}

TEST(RichReading, ListsCarryTheNumbersWordShows) {
  // Level 1 of the first list starts at 3, and levels 2 and 3 use letters and roman numerals.
  // Number 3 shares that definition but overrides its start with 7. The second list is bullets on
  // both levels.
  const std::string numbering =
      "<w:abstractNum w:abstractNumId=\"0\">" + level(0, "decimal", "%1.") + level(1, "decimal", "%1.%2.", 3) +
      level(2, "lowerLetter", "%3)") + level(3, "upperRoman", "%4.") + "</w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"1\">" + level(0, "bullet", "\xEF\x82\xB7") + level(1, "bullet", "o") +
      "</w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride "
      "w:val=\"7\"/></w:lvlOverride></w:num>";
  // The style names a list but no level, which means level 0, so its paragraph becomes an
  // outermost item without any numbering of its own.
  const std::string styles = style("ListBullet", "<w:name w:val=\"List Bullet\"/><w:pPr><w:numPr><w:numId "
                                                 "w:val=\"2\"/></w:numPr></w:pPr>");
  // The order matters: "sub again" follows a new outer item and so starts over at 3, while "three"
  // goes on from "two" although bullets and a plain paragraph stand between them.
  const std::string body = numbered("one", 1, 0) + numbered("sub three", 1, 1) + numbered("sub four", 1, 1) +
                           numbered("letter", 1, 2) + numbered("roman", 1, 3) + numbered("two", 1, 0) +
                           numbered("sub again", 1, 1) + styled("bullet by style", "ListBullet") +
                           numbered("nested bullet", 2, 1) + p(r("between")) + numbered("three", 1, 0) +
                           numbered("restarted", 3, 0) + numbered("eight", 3, 0) + numbered("off", 0, 0);
  const gfm::Ast ast = read({.body = body, .styles = styles, .numbering = numbering});
  // Each string is depth, marker and text, so "2:3 sub three" is a second-level item numbered 3.
  // Markdown has no lettered or roman markers, so those items are bullets with the label kept as
  // text, as in "- a) letter".
  EXPECT_EQ(ast.items, (Strings{"1:1 one", "2:3 sub three", "2:4 sub four", "3:- a) letter", "4:- I. roman",
                                "1:2 two", "2:3 sub again", "1:- bullet by style", "2:- nested bullet",
                                "1:3 three", "1:7 restarted", "1:8 eight"}));
  EXPECT_EQ(ast.paragraphs, (Strings{"between", "off"}));
  // Lists off: the same paragraphs, none of them an item.
  const gfm::Ast flat = read({.body = body, .styles = styles, .numbering = numbering}, DOCX_RICH_ALL & ~DOCX_RICH_LISTS);
  EXPECT_TRUE(flat.items.empty());
  // Twelve items and the two plain paragraphs make 14, so switching lists off loses none of them.
  EXPECT_EQ(flat.paragraphs.size(), 14u);
}

// Covers links by relationship, by bookmark, by a field spread over several runs and by a simple
// field. A bookmark becomes a target beginning with "#", and a field's \o switch with its tip
// stays out of the target.
TEST(RichReading, LinksKeepTheirTargets) {
  const std::string body =
      p("<w:hyperlink r:id=\"L1\">" + r("site") + "</w:hyperlink>") +
      p("<w:hyperlink w:anchor=\"_Toc1\">" + r("inside") + "</w:hyperlink>") +
      p(r("before ") + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> HYPERLINK "
        "\"https://example.org/f\" \\o \"tip\" </w:instrText></w:r><w:r><w:fldChar "
        "w:fldCharType=\"separate\"/></w:r>" + r("field") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
        r(" after")) +
      p("<w:fldSimple w:instr=\" HYPERLINK \\l &quot;sec&quot; \">" + r("simple") + "</w:fldSimple>") +
      p("<w:hyperlink r:id=\"L2\">" + r("parens") + "</w:hyperlink>");
  // The first target is escaped for XML and must read back with a single "&". The second holds
  // parentheses and a space; a space would end a bare Markdown destination, so it has to be
  // written in a form that keeps it.
  const Pkg pkg{.body = body,
                .rels = relationship("L1", "hyperlink", "https://example.com/a?b=1&amp;c=2", true) +
                        relationship("L2", "hyperlink", "https://example.com/x_(y) z", true)};
  const gfm::Ast ast = read(pkg);
  EXPECT_EQ(ast.links, (Strings{"https://example.com/a?b=1&c=2", "#_Toc1", "https://example.org/f", "#sec",
                                "https://example.com/x_(y) z"}));
  // Field instructions must leave no trace in the text: only the result between "separate" and
  // "end" is seen, in its place in the sentence.
  EXPECT_EQ(ast.paragraphs, (Strings{"site", "inside", "before field after", "simple", "parens"}));
  EXPECT_TRUE(read(pkg, DOCX_RICH_ALL & ~DOCX_RICH_LINKS).links.empty());
}

// Footnotes and endnotes share one sequence. Endnote 5 is met first and becomes the first note,
// footnote 2 the second, and the later reference to footnote 2 uses the same note again.
TEST(RichReading, NotesAreNumberedByFirstReferenceAndDefinedAfterTheBody) {
  // The note's own mark and the space after it come before the text, as in real packages. Neither
  // may show in the definition, which is expected to be just "End five".
  auto note = [](const char *kind, const char *id, const std::string &text) {
    return std::string("<w:") + kind + " w:id=\"" + id + "\"><w:p><w:r><w:" + kind + "Ref/></w:r>" + r(" " + text) +
           "</w:p></w:" + kind + ">";
  };
  auto ref = [](const char *kind, const char *id) {
    return std::string("<w:r><w:") + kind + "Reference w:id=\"" + id + "\"/></w:r>";
  };
  const Pkg pkg{.body = p(r("End") + ref("endnote", "5") + r(" foot") + ref("footnote", "2")) +
                        p(r("again") + ref("footnote", "2") + ref("footnote", "9")),
                .footnotes = "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
                             "</w:footnote>" + note("footnote", "2", "Foot *two*") +
                             note("footnote", "3", "never referenced"),
                .endnotes = note("endnote", "5", "End five")};
  const gfm::Ast ast = read(pkg);
  // The separator and footnote 3 have no reference in the body, so they are not defined. The
  // asterisks in "Foot *two*" come back as characters, not as emphasis.
  EXPECT_EQ(ast.notes, (Strings{"End five", "Foot *two*"}));
  EXPECT_EQ(ast.note_refs.size(), 3u);  // the missing note 9 is no reference
  EXPECT_EQ(ast.paragraphs, (Strings{"End foot", "again"}));
  const gfm::Ast off = read(pkg, DOCX_RICH_ALL & ~DOCX_RICH_NOTES);
  EXPECT_TRUE(off.notes.empty());
  // The search is case-sensitive: the body's own "foot" does not match, so a hit could come only
  // from the note.
  EXPECT_EQ(off.text.find("Foot"), std::string::npos);
}

// Both arguments are raw attributes. The fixed name "Picture 1" is there to be ignored: a picture
// with neither descr nor title is expected to have an empty description.
std::string drawing(const std::string &docpr, const std::string &blip) {
  return "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture 1\" " + docpr +
         "/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip " + blip +
         "/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// The same part is shown twice, one picture lies outside the word folder and one is only linked,
// so naming, counting and writing are checked together.
TEST(RichReading, PicturesNameTheirPartsAndTheCallWritesThem) {
  const Pkg pkg{.body = p(drawing("descr=\"A duck\" title=\"t\"", "r:embed=\"I1\"")) +
                        p(r("x") + drawing("title=\"Only title\"", "r:embed=\"I2\"")) +
                        p(drawing("", "r:link=\"I3\"")) + p(drawing("descr=\"again\"", "r:embed=\"I1\"")),
                .rels = relationship("I1", "image", "media/image1.png") +
                        relationship("I2", "image", "../shared/pic.jpeg") +
                        relationship("I3", "image", "http://example.com/p.gif", true),
                .extra = {{"word/media/image1.png", "PNGDATA"}, {"shared/pic.jpeg", "JPEGDATA"}}};
  Opened doc(pkg);
  const gfm::Ast ast = gfm::parse(doc.rich());
  // Each string is target, space, description. descr wins over title, and title serves when descr
  // is absent. Part names lose their "word/" folder, "../shared/pic.jpeg" resolves to
  // "shared/pic.jpeg", and a linked picture keeps its address.
  EXPECT_EQ(ast.images, (Strings{"media/image1.png A duck", "shared/pic.jpeg Only title",
                                 "http://example.com/p.gif ", "media/image1.png again"}));
  EXPECT_TRUE(gfm::parse(doc.rich(DOCX_RICH_ALL & ~DOCX_RICH_PICTURES)).images.empty());

  const std::string out = doc.dir().file("out");
  // Two files for four pictures: image1.png is counted once and the linked picture is not written.
  // The test does not create the folder "out"; the call has to.
  EXPECT_EQ(docx_extract_media(doc.handle(), out.c_str()), 2) << docx_last_error();
  // The files lie under the same relative paths the Markdown names, so its picture links work when
  // it is saved in that folder.
  EXPECT_EQ(fixture::read_file(out + "/media/image1.png"), "PNGDATA");
  EXPECT_EQ(fixture::read_file(out + "/shared/pic.jpeg"), "JPEGDATA");

  // A symbolic link planted where a folder goes is never followed.
  const std::string trap = doc.dir().file("trap"), outside = doc.dir().file("outside");
  ASSERT_EQ(mkdir(trap.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
  // Were the link followed, "media/image1.png" would land in the outside folder. The call must
  // fail, and the access check below confirms that nothing arrived there.
  ASSERT_EQ(symlink(outside.c_str(), (trap + "/media").c_str()), 0);
  EXPECT_EQ(docx_extract_media(doc.handle(), trap.c_str()), -1);
  EXPECT_NE(std::string(docx_last_error()).find("cannot write media file"), std::string::npos);
  EXPECT_NE(access((outside + "/image1.png").c_str(), F_OK), 0);

  // A null folder and a bad handle each return -1 with a message of their own, so a caller can
  // tell them apart from a failed write.
  EXPECT_EQ(docx_extract_media(doc.handle(), nullptr), -1);
  EXPECT_STREQ(docx_last_error(), "NULL argument to docx_extract_media");
  EXPECT_EQ(docx_extract_media(-1, out.c_str()), -1);
  EXPECT_STREQ(docx_last_error(), "invalid handle");
}

std::string cell(const std::string &inner, const std::string &tcpr = "") {
  return "<w:tc>" + (tcpr.empty() ? "" : "<w:tcPr>" + tcpr + "</w:tcPr>") + inner + "</w:tc>";
}
// The grid lists no columns, so a table's width can come only from its cells and their spans.
std::string tbl(const std::string &rows) { return "<w:tbl><w:tblPr/><w:tblGrid/>" + rows + "</w:tbl>"; }

TEST(RichReading, TablesKeepEveryRowAsWideAsTheTable) {
  // Three columns. The first row has two cells, the second spanning two columns, so an empty cell
  // fills it up to {"Hello", "b|c", ""}. In the third row the continued vertical merge leaves an
  // empty first cell. Paragraphs and breaks within a cell both read back as line breaks.
  const std::string merged =
      tbl("<w:tr>" + cell(p(r("Hel") + r("lo"))) + cell(p(r("b|c")), "<w:gridSpan w:val=\"2\"/>") + "</w:tr>" +
          "<w:tr>" + cell(p(r("x")) + p(r("y")), "<w:vMerge w:val=\"restart\"/>") + cell(p(r("2"))) +
          cell(p(r("3"))) + "</w:tr>" + "<w:tr>" + cell("<w:p/>", "<w:vMerge/>") + cell(p(r("`q|`"), "")) +
          cell(p("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r>")) + "</w:tr>");
  const gfm::Ast ast = read({.body = merged});
  ASSERT_EQ(ast.tables.size(), 1u);
  EXPECT_EQ(ast.tables[0], (std::vector<Strings>{{"Hello", "b|c", ""}, {"x\ny", "2", "3"}, {"", "`q|`", "a\nb"}}));
  // Merged cells alone do not call for HTML; a pipe table with empty cells will do.
  EXPECT_TRUE(ast.html_blocks.empty());

  // A nested table, or a list in a cell, takes an HTML table.
  const std::string nested =
      tbl("<w:tr>" + cell(p(r("outer"))) + cell(tbl("<w:tr>" + cell(p(r("in &amp; &lt;out&gt;"))) + "</w:tr>")) + "</w:tr>" +
          "<w:tr>" + cell(p(r("wide")), "<w:gridSpan w:val=\"2\"/>") + "</w:tr>" + "<w:tr>" +
          cell(p(r("tall")), "<w:vMerge w:val=\"restart\"/>") + cell(p(r("r3"))) + "</w:tr>" + "<w:tr>" +
          cell("<w:p/>", "<w:vMerge/>") + cell(p(r("r4"))) + "</w:tr>");
  // One block means no blank line inside the table, since a blank line ends an HTML block in
  // Markdown. The paragraph after it shows that the block was closed: without a blank line there,
  // "after" would be taken into the HTML.
  const gfm::Ast html = read({.body = nested + p(r("after"))});
  ASSERT_EQ(html.html_blocks.size(), 1u);
  const std::string &h = html.html_blocks[0];
  // The block is raw HTML, so the inner text is looked for in escaped form, whereas the pipe table
  // below is compared with decoded text.
  for (const char *want : {"<td colspan=\"2\">wide</td>", "<td rowspan=\"2\">tall</td>", "in &amp; &lt;out&gt;",
                           "<td>r4</td>"})
    EXPECT_NE(h.find(want), std::string::npos) << want << "\n" << h;
  EXPECT_EQ(html.paragraphs, Strings{"after"});
  // Without HTML tables it stays a pipe table, the inner text flattened.
  const gfm::Ast pipes = read({.body = nested}, DOCX_RICH_ALL & ~DOCX_RICH_HTML_TABLES);
  ASSERT_EQ(pipes.tables.size(), 1u);
  EXPECT_EQ(pipes.tables[0][0], (Strings{"outer", "in & <out>"}));
}

// Every string would mean something to a Markdown reader if written out unescaped, at a line's
// start or within it, and each must come back as an ordinary paragraph.
TEST(RichReading, TextReadsBackAsItself) {
  const Strings texts = {
      "*not emphasis*", "# not a heading", "1. not a list", "2) nor this", "- nor this", "+ plus",
      "> no quote", "[x](y) no link", "![i](j) no picture", "a_b_c and __d__", "<b>no tag</b>",
      "&amp; stays", "`no code`", "~~no strike~~", "a | b", "back\\slash", "===", "---", "***",
      "[^1] no note", "www.example.com", "tab\there", "    indented", "100% *", "R&D x<y a>b <5% &copy",
      "&copy; &#169; kept", "<https://example.com> no autolink",
  };
  // Long runs are searched 16 bytes at a time: every markup character at
  // every place against those steps.
  Strings all = texts;
  // Padding from 0 to 17 shifts each markup character across a 16-byte boundary: with 15 letters
  // the first "*" is the last byte of the first step, with 16 it opens the second.
  for (size_t pad = 0; pad < 18; ++pad) all.push_back(std::string(pad, 'a') + "*b* [c] \\ `d` ~e~ |f| <g> &h #i_j\tk");
  std::string body;
  for (const std::string &s : all) {
    std::string escaped;
    // Escaping here is for XML alone. "&amp; stays" goes into the package as "&amp;amp; stays", so
    // the document's real text holds the literal entity and the reading must protect it from the
    // Markdown reader.
    for (char c : s) escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    body += p(r(escaped));
  }
  const gfm::Ast ast = read({.body = body});
  Strings want = all;
  // The index is the place of "    indented" in texts, so adding or removing a string before it
  // means changing this number.
  want[22] = "indented";  // a line's leading white space is not kept
  EXPECT_EQ(ast.paragraphs, want);
  EXPECT_TRUE(ast.marks.empty());
  // The reader's own autolinks, the text unchanged.
  EXPECT_EQ(ast.links, (Strings{"http://www.example.com", "https://example.com>"}));
  EXPECT_TRUE(ast.items.empty());
  EXPECT_TRUE(ast.headings.empty());
}

// Marks are listed as kind and text. Expected marks are sometimes fewer than the document's,
// because delimiters that a reader would show as asterisks must be left out, while the text must
// survive in every case.
TEST(RichReading, EmphasisIsMergedAndWrittenOnlyWhereAReaderTakesIt) {
  const std::string styles = style("CodeChar", "<w:name w:val=\"HTML Code\"/>", "character") +
                             style("Code", "<w:name w:val=\"Source Code\"/>");
  // Equal neighbours merge, so "bo" and "ld" give one strong. Edge spaces move outside the
  // markers, since "**word **" does not close. In x"q"y the opening markers would stand between a
  // letter and a quotation mark, where they cannot open emphasis, so none are written. The last
  // case splits "&copy;" over two runs: escaping has to look across the join.
  struct {
    std::string runs;
    Strings marks;
    std::string text;
  } cases[] = {
      {r("bo", "<w:b/>") + r("ld", "<w:b/>"), {"strong:bold"}, "bold"},
      {r("word ", "<w:b/>") + r("next"), {"strong:word"}, "word next"},
      {r(" lead", "<w:i/>"), {"emph:lead"}, "lead"},
      {r("a", "<w:b/>") + r("b", "<w:i/>"), {"strong:a"}, "ab"},
      {r("x") + r("\"q\"", "<w:b/>") + r("y"), {}, "x\"q\"y"},
      {r("both", "<w:b/><w:i/>"), {"emph:both", "strong:both"}, "both"},
      {r("gone", "<w:strike/>"), {"del:gone"}, "gone"},
      {r("not", "<w:b w:val=\"0\"/>"), {}, "not"},
      {r("mono", "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/>"), {"code:mono"}, "mono"},
      {r("styled `tick`", "<w:rStyle w:val=\"CodeChar\"/>"), {"code:styled `tick`"}, "styled `tick`"},
      {r("E=mc") + r("2", "<w:vertAlign w:val=\"superscript\"/>"), {}, "E=mc2"},
      {r("  ", "<w:b/>") + r("x"), {}, "x"},
      {r("&lt;", "<w:b/>") + r("tag/&gt;") + r("&amp;") + r("copy;"), {}, "<tag/>&copy;"},
  };
  for (const auto &c : cases) {
    const gfm::Ast ast = read({.body = p(c.runs), .styles = styles});
    EXPECT_EQ(ast.marks, c.marks) << c.runs;
    // The next line reads the first paragraph, so the test must stop here if there is none.
    ASSERT_EQ(ast.paragraphs.size(), 1u) << c.runs;
    EXPECT_EQ(ast.paragraphs[0], c.text) << c.runs;
  }
  // Breaks, page breaks and code blocks.
  const gfm::Ast ast = read({.body = p("<w:r><w:t>one</w:t><w:br/><w:t>two</w:t><w:br/></w:r>") +
                                     p("<w:r><w:br w:type=\"page\"/></w:r>") + styled("int x = 1;", "Code") +
                                     styled("  return *x;", "Code") + p(r("after")),
                             .styles = styles});
  // The break that ends the first paragraph leaves nothing behind: one break is counted, the one
  // between "one" and "two". The page break becomes a rule, not a paragraph.
  EXPECT_EQ(ast.paragraphs, (Strings{"one\ntwo", "after"}));
  EXPECT_EQ(ast.breaks, 1);
  EXPECT_EQ(ast.rules, 1);
  // Neighbouring code paragraphs form one block, with leading spaces kept and "*x" left unescaped,
  // because a code block shows backslashes as they are.
  EXPECT_EQ(ast.code_blocks, Strings{"int x = 1;\n  return *x;\n"});
}

TEST(RichReading, TextBoxesOnceAfterTheirParagraph) {
  // The box's text is stored twice, as a modern shape in mc:Choice and an older one in
  // mc:Fallback. Reading both would give "boxed" twice.
  const std::string box = "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:docPr "
                          "id=\"2\" name=\"Box\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
                          p(r("boxed")) +
                          "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
                          "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
                          p(r("boxed")) + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>"
                          "</mc:AlternateContent></w:r>";
  const gfm::Ast ast = read({.body = p(r("anchor ") + box + r("text")) + p(r("next"))});
  // The box sits between two runs of one sentence. The sentence must stay whole, with the box's
  // paragraph after it and before "next".
  EXPECT_EQ(ast.paragraphs, (Strings{"anchor text", "boxed", "next"}));
}

// Only the document changes its prefix; styles and numbering keep w:, so parts with different
// prefixes must also work together.
TEST(RichReading, AnyPrefixBoundToTheNamespaceReadsTheSame) {
  const std::string body = numbered("item", 1, 0) + styled("Head", "H") + p(r("bold", "<w:b/>"));
  const Pkg pkg{.body = body,
                .styles = style("H", "<w:name w:val=\"heading 2\"/>"),
                .numbering = "<w:abstractNum w:abstractNumId=\"0\">" + level(0, "decimal", "%1.") +
                             "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"};
  const std::string usual = Opened(pkg).rich();
  std::string other = fixture::document_xml(body, kNs);
  // Each replacement removes one match and cannot create another, so the loop ends. The
  // declaration reads "xmlns:w=" without a colon after the w, so it needs the second loop.
  for (size_t at; (at = other.find("w:")) != std::string::npos;) other.replace(at, 2, "q:");
  for (size_t at; (at = other.find("xmlns:w=")) != std::string::npos;) other.replace(at, 8, "xmlns:q=");
  EXPECT_EQ(Opened(pkg, other).rich(), usual);
  // Equal outputs could both be wrong in the same way, so this checks that the usual one really
  // holds the numbered item.
  EXPECT_EQ(gfm::parse(usual).items, Strings{"1:1 item"});
}

TEST(RichReading, RefusesBadHandlesAndOptions) {
  EXPECT_EQ(docx_content_rich(-1, DOCX_RICH_ALL), nullptr);
  EXPECT_STREQ(docx_last_error(), "invalid handle");
  Opened doc({.body = p(r("x"))});
  EXPECT_EQ(docx_content_rich(doc.handle(), DOCX_RICH_ALL + 1), nullptr);
  EXPECT_STREQ(docx_last_error(), "options must be DOCX_RICH_* bits");
  // Zero is a valid set of options, not an error: it gives the text without any of the optional
  // features.
  EXPECT_EQ(doc.rich(0), "x\n");
}

TEST(RichReadingThreads, ManyThreadsReadOneHandle) {
  // The first reading parses the styles, numbering and notes; threads that
  // start together all race for it, and all must see the same text.
  const Pkg pkg{.body = numbered("one", 1, 0) + styled("Head", "H") +
                        p(r("x") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>"),
                .styles = style("H", "<w:name w:val=\"heading 1\"/>"),
                .numbering = "<w:abstractNum w:abstractNumId=\"0\">" + level(0, "decimal", "%1.") +
                             "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>",
                .footnotes = "<w:footnote w:id=\"1\"><w:p>" + r("note") + "</w:p></w:footnote>"};
  // Each round opens a new handle, because the race for the first reading can happen only once per
  // handle.
  for (int round = 0; round < 3; ++round) {
    Opened doc(pkg);
    // Sized before the threads start, so each one writes to its own element and no lock or
    // reallocation comes into play.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < seen.size(); ++k) {
      // k is captured by value because the loop goes on changing it while the threads run. A null
      // result is stored as an empty string, which then fails the comparison in the main thread.
      threads.emplace_back([&, k] {
        const char *md = docx_content_rich(doc.handle(), DOCX_RICH_ALL);
        seen[k] = md ? md : "";
      });
    }
    for (std::thread &t : threads) t.join();
    // The whole text is compared, so a thread that saw styles, numbering or notes half parsed
    // would differ in the heading, the "1." or the note.
    for (const std::string &s : seen) EXPECT_EQ(s, "1. one\n\n# Head\n\nx[^1]\n\n[^1]: note\n");
  }
}

}  // namespace
