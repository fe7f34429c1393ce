// docx_merge: bodies joined in list order inside a fresh skeleton, the
// inputs' namespace declarations carried to the output root, and the
// messages in the order the checks run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doc_checks.h"
#include "fennwick_docx.h"
#include "zip_fixture.h"
#include "corpus.h"

namespace {

using checks::kClosing;
using checks::kPrologue;

// Starts with a space so that it can be appended straight after "<w:document", as the namespace
// test does when it builds a root by hand. kNsR follows the same rule, and the order kNsW then
// kNsR is the one the expected root there begins with.
const std::string kNsW = " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
const std::string kNsR = " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

std::string json_string(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Builds the paths_json argument of docx_merge. The opening bracket alone has size 1, so the first
// element gets no comma and later ones do: {"a","b"} gives ["a","b"], and an empty vector gives
// [].
std::string json_list(const std::vector<std::string> &paths) {
  std::string out = "[";
  for (const std::string &p : paths) out += (out.size() > 1 ? "," : "") + json_string(p);
  return out + "]";
}

// Merges and returns the output's word/document.xml, checked for
// well-formedness with namespaces.
std::string merged_xml(const std::vector<std::string> &paths, const std::string &out) {
  // The check is non-fatal because gtest's ASSERT macros need a function returning void. After a
  // failed merge the helper still goes on to read the output, so the first reported failure, with
  // the library's message, is the one to look at.
  EXPECT_EQ(docx_merge(json_list(paths).c_str(), out.c_str()), 1) << docx_last_error();
  std::string xml = fixture::read_entry(out, "word/document.xml");
  checks::expect_well_formed(xml);
  return xml;
}

// The text goes in as raw markup, so a caller must escape & and < itself. Expected values are
// built with the same helper as the inputs, which lets the tests compare whole documents byte for
// byte.
std::string para(const std::string &t) { return "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>"; }

// The expected value holds one prologue and one closing around both paragraphs. This shows that
// each input gives up its own wrapper and final section, and that the line feed stands between
// bodies but not before the first or after the last.
TEST(Merge, WorkedExampleOfTwoWrittenDocuments) {
  fixture::TempDir dir;
  const std::string a = dir.file("a.docx"), b = dir.file("b.docx");
  ASSERT_EQ(docx_write("A", 1, a.c_str()), 1);
  ASSERT_EQ(docx_write("B", 1, b.c_str()), 1);
  EXPECT_EQ(merged_xml({a, b}, dir.file("m.docx")), kPrologue + para("A") + "\n" + para("B") + kClosing);
}

TEST(Merge, KeepsBodiesUpToTheirFinalSectionOnly) {
  fixture::TempDir dir;
  // A section break inside a paragraph stays; the final section goes.
  const std::string body = "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr></w:pPr></w:p>" + para("x");
  const std::string in = dir.file("in.docx");
  std::vector<fixture::Entry> entries =
      fixture::docx_entries(fixture::document_xml(body + "<w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr>"));
  // An extra part that the output must not take over. The name list checked below has exactly six
  // entries and no word/styles.xml, and since vectors are compared in order, it also fixes the
  // order in which the parts are written.
  entries.push_back({"word/styles.xml", "<w:styles/>"});
  fixture::write_zip(in, entries);

  const std::string out = dir.file("out.docx");
  EXPECT_EQ(merged_xml({in}, out), kPrologue + body + kClosing);
  std::vector<std::string> names;
  for (const auto &e : fixture::read_zip(out)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                             "word/_rels/document.xml.rels", "docProps/core.xml",
                                             "docProps/app.xml"}));
  EXPECT_EQ(fixture::read_entry(out, "docProps/core.xml").size(), 652u);  // the default, not the input's

  // The same input twice: its body twice, one line feed between.
  EXPECT_EQ(merged_xml({in, in}, out), kPrologue + body + "\n" + body + kClosing);
}

// The input has no word/document.xml, so its body can be found only through the officeDocument
// relationship. The target is absolute: the leading slash has to be dropped to match the entry
// word/document2.xml. In the output the body stands under the usual name, which is where
// merged_xml reads it.
TEST(Merge, FindsAMainPartUnderAnotherName) {
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx");
  fixture::write_zip(
      in, {{"[Content_Types].xml", "<Types/>"},
           {"_rels/.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/officeDocument\" Target=\"/word/document2.xml\"/></Relationships>"},
           {"word/document2.xml", fixture::document_xml(para("moved"))}});
  EXPECT_EQ(merged_xml({in}, dir.file("out.docx")), kPrologue + para("moved") + kClosing);
}

// The output path is also the first input. The merge must have read a.docx before it replaces it,
// or the paragraph "a" would be lost from the result.
TEST(Merge, OutputMayBeAnInput) {
  fixture::TempDir dir;
  const std::string a = dir.file("a.docx"), b = dir.file("b.docx");
  fixture::write_docx(a, fixture::document_xml(para("a")));
  fixture::write_docx(b, fixture::document_xml(para("b")));
  EXPECT_EQ(merged_xml({a, b}, a), kPrologue + para("a") + "\n" + para("b") + kClosing);
}

TEST(Merge, MessagesInTheOrderOfTheChecks) {
  fixture::TempDir dir;
  const std::string good = dir.file("good.docx");
  fixture::write_docx(good, fixture::document_xml(para("g")));
  const std::string missing = dir.file("missing.docx");
  const std::string compound = dir.file("protected.docx");
  // Eight leading bytes and 504 zeros make a file of 512 bytes. The name ends in .docx like the
  // others, so the encrypted message expected for it has to come from the content.
  fixture::write_file(compound, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
  const std::string encrypted_zip = dir.file("encrypted_zip.docx");
  // This archive also holds a word/document.xml, yet the expected message is the encrypted one.
  // The EncryptionInfo entry must therefore be looked for before the document part is examined.
  fixture::write_zip(encrypted_zip, {{"EncryptionInfo", "x"}, {"word/document.xml", "<w:body/>"}});
  const std::string not_zip = dir.file("text.docx");
  fixture::write_file(not_zip, "just some text, certainly no archive");
  const std::string no_document = dir.file("no_document.docx");
  fixture::write_zip(no_document, {{"word/other.xml", "<x/>"}});
  const std::string no_body = dir.file("no_body.docx");
  // These two inputs separate the body errors: here there is no body start tag at all, while the
  // next one opens w:body and never closes it. Each has its own message.
  fixture::write_docx(no_body, "<w:document><w:p/></w:document>");
  const std::string unclosed = dir.file("unclosed.docx");
  fixture::write_docx(unclosed, "<w:document><w:body><w:p/>");

  const std::string kInvalid = "invalid paths_json (expected JSON array of paths)";
  const std::string kNotArray = "paths_json must be a non-empty JSON array";
  const std::string kNotString = "paths_json elements must be strings";
  // The cases climb through the checks: text that is not strict JSON (trailing comma, trailing
  // data, comment, invalid UTF-8), then valid JSON that is not a non-empty array, then the
  // elements, then the contents of the files. A bare quoted path parses as JSON, so it fails as
  // "not an array" and not as invalid. With {not_zip, compound} the first file's error wins,
  // because the inputs are taken in list order.
  struct {
    std::string json;
    std::string message;
  } cases[] = {
      {"", kInvalid},
      {"[", kInvalid},
      {"[" + json_string(good) + ",]", kInvalid},
      {"[" + json_string(good) + "] []", kInvalid},
      {"[" + json_string(good) + " /* c */]", kInvalid},
      {"[\"\xFF\"]", kInvalid},
      {"[]", kNotArray},
      {" {} ", kNotArray},
      {"null", kNotArray},
      {"3", kNotArray},
      {json_string(good), kNotArray},
      {"[1]", kNotString},
      {"[" + json_string(good) + ",null]", kNotString},
      // Elements are examined in order: the missing file is named first.
      {"[" + json_string(missing) + ",1]", "cannot open file: " + missing + " (No such file or directory)"},
      // A NUL inside a path must not open the file named by the part before it.
      {"[\"" + good + "\\u0000x\"]", "cannot open file: " + good + " (Invalid argument)"},
      {json_list({good, compound}), "encrypted document in merge list: " + compound + " (encrypted:true)"},
      {json_list({encrypted_zip}), "encrypted document in merge list: " + encrypted_zip + " (encrypted:true)"},
      {json_list({not_zip, compound}), "not a valid ZIP/DOCX archive"},
      {json_list({no_document}), "missing part in DOCX: word/document.xml"},
      {json_list({good, no_body}), "no w:body in document"},
      {json_list({unclosed}), "unclosed w:body"},
  };
  const std::string out = dir.file("out.docx");
  // All cases share one output path. No case may create it, so the existence check stays
  // meaningful from the first case to the last.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(docx_merge(c.json.c_str(), out.c_str()), 0);
    // EXPECT_EQ compares contents here because c.message is a std::string. The checks against
    // literals further down need EXPECT_STREQ, since EXPECT_EQ on two C strings would compare
    // pointers.
    EXPECT_EQ(docx_last_error(), c.message);
    EXPECT_FALSE(std::filesystem::exists(out));
  }

  EXPECT_EQ(docx_merge(nullptr, out.c_str()), 0);
  EXPECT_STREQ(docx_last_error(), "NULL argument to docx_merge");
  // "[]" would fail with the non-empty-array message if it were parsed, so the NULL message
  // expected here shows that both arguments are checked before the JSON is read.
  EXPECT_EQ(docx_merge("[]", nullptr), 0);
  EXPECT_STREQ(docx_last_error(), "NULL argument to docx_merge");

  // A failed merge leaves what stood at the output path.
  fixture::write_file(out, "old");
  // The first input is valid and the second one fails, so the error arises after part of the work
  // is done. The output file must not have been opened for writing or truncated by then.
  EXPECT_EQ(docx_merge(json_list({good, unclosed}).c_str(), out.c_str()), 0);
  EXPECT_EQ(fixture::read_file(out), "old");
}

TEST(Merge, MemoryExhaustionWritesNothing) {
  if (!checks::address_space_limits_work()) GTEST_SKIP() << "address-space limits do not apply here";
  fixture::TempDir dir;
  const std::string in = dir.file("big.docx");
  // 4 << 20 is 4,194,304 bytes of text. The list names the file 16 times, so the joined bodies
  // come to at least 64 MiB, far above the 24 MiB of headroom granted below. If you change one of
  // these numbers, keep the product above the headroom, or the merge may succeed.
  fixture::write_docx(in, fixture::document_xml(para(std::string(4 << 20, 'x'))));
  const std::string list = json_list(std::vector<std::string>(16, in));
  const std::string out = dir.file("out.docx");
  // The callback returns 0 only when the merge fails and reports "out of memory"; a success or
  // another message gives 1. The list and the output path are built beforehand, so they take
  // nothing from the limited headroom.
  EXPECT_EQ(checks::with_memory_headroom(24 << 20, [&] {
              const int rc = docx_merge(list.c_str(), out.c_str());
              return rc == 0 && std::string(docx_last_error()) == "out of memory" ? 0 : 1;
            }),
            0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Word processors declare many prefixes on the root; bodies use them.
TEST(Merge, CarriesNamespaceDeclarationsToTheRoot) {
  fixture::TempDir dir;
  const std::string body1 =
      "<w:p w14:paraId=\"1A2B\"><w:r><w:drawing><wp:inline><a:graphic><a:graphicData uri=\"u\"/>"
      "</a:graphic></wp:inline></w:drawing></w:r></w:p>";
  const std::string in1 = dir.file("one.docx");
  // The trailing w:sectPr is there to be cut. The declarations are deliberately uneven: w14 uses
  // single quotes, which the output keeps, and mc:Ignorable names wp14 before the attribute that
  // declares it, so the prefixes can be judged only after the whole tag is read.
  fixture::write_docx(in1, fixture::document_xml(body1 + "<w:sectPr/>",
                                                 "xmlns:wp=\"urn:wp\" xmlns:a=\"urn:a\" xmlns:mc=\"urn:mc\" "
                                                 "xmlns:w14='urn:w14' mc:Ignorable=\"w14 wp14\" "
                                                 "xmlns:wp14=\"urn:wp14\""));
  // A commented-out root before the real one, a '>' inside an attribute
  // value, a prefix already declared (the first declaration wins), an
  // Ignorable prefix no input declares, and a declaration on the body tag.
  const std::string body2 = "<w:p><w:r><pic:pic/><v:shape/><w15:x/></w:r></w:p>";
  const std::string in2 = dir.file("two.docx");
  fixture::write_docx(in2, kDecl + "<!-- <w:document xmlns:bad=\"urn:bad\"> -->" + "<w:document" + kNsW + kNsR +
                               "\n  xmlns:a = \"urn:other-a\" w:note=\"x>y\" xmlns:pic=\"urn:pic\""
                               " xmlns:mc=\"urn:mc\" xmlns:w15=\"urn:w15\" mc:Ignorable=\"w15  w14 zz\">"
                               "<w:body xmlns:v=\"urn:v\">" + body2 + "</w:body></w:document>");

  // Expected root, in order of first appearance: the first input gives wp, a, mc, w14 and wp14,
  // the second adds pic and w15 from its root and v from its body tag. The ordinary attribute
  // w:note is not carried. The Ignorable lists "w14 wp14" and "w15  w14 zz" join to "w14 wp14
  // w15": w14 is already there and zz is undeclared. Ignorable comes last, after all the
  // declarations.
  const std::string root = "<w:document" + kNsW + kNsR +
                           " xmlns:wp=\"urn:wp\" xmlns:a=\"urn:a\" xmlns:mc=\"urn:mc\" xmlns:w14='urn:w14'"
                           " xmlns:wp14=\"urn:wp14\" xmlns:pic=\"urn:pic\""
                           " xmlns:w15=\"urn:w15\" xmlns:v=\"urn:v\" mc:Ignorable=\"w14 wp14 w15\">";
  const std::string out = dir.file("out.docx");
  // kPrologue cannot be used here because the root differs from the default one. The body tag is
  // plain again, as its v declaration has moved to the root.
  EXPECT_EQ(merged_xml({in1, in2}, out), kDecl + root + "<w:body>" + body1 + "\n" + body2 + kClosing);

  // Inputs that declare only w and r leave the prolog exactly as it is,
  // whatever came before them.
  const std::string plain = dir.file("plain.docx");
  fixture::write_docx(plain, fixture::document_xml(para("p")));
  EXPECT_EQ(merged_xml({plain}, out), kPrologue + para("p") + kClosing);
}

TEST(Merge, PythonDocxReadsTheMergedDocument) {
  fixture::TempDir dir;
  const std::string a = dir.file("a.docx"), b = dir.file("b.docx"), c = dir.file("c.docx");
  // The second argument decides how the text is read, as the view below shows: with 0 the # line
  // becomes a Heading1 paragraph and the pipes a table, with 1 the asterisks of "plain *text*"
  // stay as characters.
  ASSERT_EQ(docx_write("# Title\n| a | b |\n|---|---|\n| 1 | 2 |", 0, a.c_str()), 1);
  ASSERT_EQ(docx_write("plain *text*", 1, b.c_str()), 1);
  // The run uses wp14, which only this input declares. A namespace-aware reader can parse the
  // merged part only if that declaration has reached the output root.
  fixture::write_docx(c, fixture::document_xml("<w:p><w:r><wp14:x/><w:t>drawn</w:t></w:r></w:p>",
                                               "xmlns:wp14=\"urn:wp14\""));
  const std::string out = dir.file("out.docx");
  ASSERT_EQ(docx_merge(json_list({a, b, c}).c_str(), out.c_str()), 1) << docx_last_error();
  EXPECT_EQ(checks::python_docx_view(out),
            "[\"p\", \"Heading1\", [[\"Title\", \"\"]]]\n"
            "[\"tbl\", [[\"a\", \"b\"], [\"1\", \"2\"]]]\n"
            "[\"p\", \"\", [[\"plain *text*\", \"\"]]]\n"
            "[\"p\", \"\", [[\"drawn\", \"\"]]]\n");
}

// The prefixes the cases below use, declared on their inputs' roots.
const std::string kNsExtra =
    "xmlns:a=\"urn:a\" xmlns:wp=\"urn:wp\" xmlns:pic=\"urn:pic\" xmlns:c=\"urn:c\" xmlns:cx=\"urn:cx\" "
    "xmlns:dgm=\"urn:dgm\" xmlns:mc=\"urn:mc\" xmlns:v=\"urn:v\" xmlns:o=\"urn:o\" xmlns:wps=\"urn:wps\"";

// What lies between the output's body start tag and its own section.
std::string carried(const std::string &xml) {
  // "<w:body>" is 8 characters long, so from points just past it. If the tag is not found, npos +
  // 8 wraps round to 7, and the test from > 8 below catches that.
  const size_t from = xml.find("<w:body>") + 8;
  // Searching from the end, and for the width 12240, finds the section the output adds itself.
  // Sections kept inside a body must use another width in these tests, as the cases do with 1, 2
  // or 3.
  const size_t to = xml.rfind("<w:sectPr><w:pgSz w:w=\"12240\"");
  // An empty body gives to == from and so an empty string, which is a valid result. On failure the
  // whole XML is returned, so that the failed comparison prints it.
  return from > 8 && to != std::string::npos && to >= from ? xml.substr(from, to - from) : "(no body: " + xml + ")";
}

// A body alone, merged: what the output carries of it.
std::string carried_alone(const std::string &body, const std::string &root_attrs = kNsExtra) {
  // Each call has its own directory, so the cases do not share files. Going through merged_xml
  // also checks that the output is still well-formed, so a removal that cuts a start tag but
  // leaves its end tag fails even before the texts are compared.
  fixture::TempDir dir;
  const std::string in = dir.file("in.docx");
  fixture::write_docx(in, fixture::document_xml(body, root_attrs));
  return carried(merged_xml({in}, dir.file("out.docx")));
}

// Whatever refers to a part the output does not hold goes, and the text
// around it stays.
TEST(Merge, RemovesReferencesToPartsItDoesNotCarry) {
  const std::string run = "<w:r><w:t>kept</w:t></w:r>";
  // inline_pic and inline_end are the two halves of a picture, open and close, between which each
  // case puts its own a:blip. The extent and docPr in the first half must survive, since they hold
  // the picture's place and size.
  const std::string inline_pic = "<wp:inline><wp:extent cx=\"10\" cy=\"20\"/><wp:docPr id=\"1\" name=\"P\"/>"
                                 "<a:graphic><a:graphicData uri=\"pic\"><pic:pic><pic:blipFill>";
  const std::string inline_end = "</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline>";
  // The chart rebinds the prefix r to another namespace on its own tag. The whole w:drawing is
  // still expected to go, leaving its run empty.
  const std::string chart = "<w:drawing><wp:inline><wp:docPr id=\"2\" name=\"C\"/><a:graphic><a:graphicData uri=\"c\">"
                            "<c:chart xmlns:r=\"urn:local-r\" r:id=\"rId9\"/></a:graphicData></a:graphic></wp:inline>"
                            "</w:drawing>";
  // A text box inside a VML shape holds document text. It makes the difference between dropping a
  // w:pict whole and removing only the v:imagedata inside it.
  const std::string text_box = "<v:textbox><w:txbxContent><w:p>" + run + "</w:p></w:txbxContent></v:textbox>";
  // The expected outputs fix how much goes. A removed element takes its content along (the
  // endnote's "*") but leaves its run, even an empty one. A removed attribute takes one whitespace
  // character before it, so "\n\tr:id" leaves the line feed. If a choice depends on a part, the
  // fallback's content replaces the entire mc:AlternateContent, and is then cleared of references
  // itself; a choice without such a need leaves the block as it was.
  struct {
    std::string name, in, out;
  } cases[] = {
      {"notes and comments",
       "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>a</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
       "<w:r><w:rPr><w:rStyle w:val=\"CR\"/></w:rPr><w:commentReference w:id=\"0\"/></w:r>"
       "<w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:endnoteReference w:customMarkFollows=\"1\" "
       "w:id=\"2\"><w:t>*</w:t></w:endnoteReference></w:r>" + run + "</w:p>",
       "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"CR\"/></w:rPr></w:r><w:r></w:r><w:r></w:r>" + run +
           "</w:p>"},
      {"headers and footers of a section inside the body",
       "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/>"
       "<w:footerReference r:id=\"rId2\" w:type=\"first\"/><w:printerSettings r:id=\"rId3\"/>"
       "<w:pgSz w:w=\"1\"/></w:sectPr></w:pPr></w:p>",
       "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr></w:pPr></w:p>"},
      {"a hyperlink keeps its text and anchor",
       "<w:p><w:hyperlink r:id=\"rId4\" w:history=\"1\">" + run + "</w:hyperlink>"
       "<w:hyperlink w:anchor=\"x\"\n\tr:id='rId5'>" + run + "</w:hyperlink></w:p>",
       "<w:p><w:hyperlink w:history=\"1\">" + run + "</w:hyperlink><w:hyperlink w:anchor=\"x\"\n>" + run +
           "</w:hyperlink></w:p>"},
      {"a picture keeps its place and size",
       "<w:p><w:r><w:drawing>" + inline_pic + "<a:blip r:embed=\"rId6\" cstate=\"print\" r:link=\"rId7\"/>" +
           inline_end + "</w:drawing></w:r></w:p>",
       "<w:p><w:r><w:drawing>" + inline_pic + "<a:blip cstate=\"print\"/>" + inline_end + "</w:drawing></w:r></w:p>"},
      {"a chart, a diagram, an object and VML image data go with their drawing",
       "<w:p><w:r>" + chart + "</w:r><w:r><w:drawing><dgm:relIds r:dm=\"1\" r:lo=\"2\"/></w:drawing></w:r>"
       "<w:r><w:object><v:shape><v:imagedata r:id=\"rId1\"/></v:shape><o:OLEObject r:id=\"rId2\"/></w:object></w:r>"
       "<w:r><w:pict><v:shape><v:imagedata r:id=\"rId3\" o:title=\"\"/></v:shape></w:pict></w:r>" + run + "</w:p>",
       "<w:p><w:r></w:r><w:r></w:r><w:r></w:r><w:r></w:r>" + run + "</w:p>"},
      {"a drawing that holds a text box keeps it",
       "<w:p><w:r><w:pict><v:shape><v:imagedata r:id=\"rId3\"/>" + text_box + "</v:shape></w:pict></w:r></w:p>",
       "<w:p><w:r><w:pict><v:shape>" + text_box + "</v:shape></w:pict></w:r></w:p>"},
      {"an alternative whose choice needs its part gives way to the fallback",
       "<w:p><w:r><mc:AlternateContent xmlns:cx1=\"urn:cx1\"><mc:Choice Requires=\"cx1\"><w:drawing>"
       "<cx:chart r:id=\"rId8\"/></w:drawing></mc:Choice><mc:Fallback><w:drawing>" + inline_pic +
           "<a:blip r:embed=\"rId9\"/>" + inline_end + "</w:drawing></mc:Fallback></mc:AlternateContent></w:r>"
           "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + run + "</mc:Choice><mc:Fallback>" + run +
           "</mc:Fallback></mc:AlternateContent></w:r></w:p>",
       "<w:p><w:r><w:drawing>" + inline_pic + "<a:blip/>" + inline_end + "</w:drawing></w:r>"
       "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + run + "</mc:Choice><mc:Fallback>" + run +
           "</mc:Fallback></mc:AlternateContent></w:r></w:p>"},
      {"ink gives way to its picture",
       "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wpi\"><w:contentPart w:id=\"1\" r:id=\"rId2\"/>"
       "</mc:Choice><mc:Fallback><w:drawing>" + inline_pic + "<a:blip r:embed=\"rId3\"/>" + inline_end +
           "</w:drawing></mc:Fallback></mc:AlternateContent></w:r></w:p>",
       "<w:p><w:r><w:drawing>" + inline_pic + "<a:blip/>" + inline_end + "</w:drawing></w:r></w:p>"},
      {"elements that are nothing without their part",
       "<w:altChunk r:id=\"rId1\"><w:altChunkPr/></w:altChunk><w:subDoc r:id=\"rId2\"/><w:p><w:r>"
       "<w:contentPart r:id=\"rId3\"/></w:r><w:r><w:pict><v:shape><v:fill r:id=\"rId4\" type=\"frame\"/>"
       "</v:shape></w:pict></w:r></w:p>",
       "<w:p><w:r></w:r><w:r><w:pict><v:shape><v:fill type=\"frame\"/></v:shape></w:pict></w:r></w:p>"},
      {"look-alikes in text, values and comments stay",
       "<w:p><w:r><w:t>Mr: r:id=\"x\" &lt;w:footnoteReference/&gt;</w:t></w:r><!-- <w:commentReference w:id=\"1\"/>"
       " r:id=\"2\" --><w:r w:rsidR=\"r:id\"><w:t xml:space=\"preserve\">r: </w:t></w:r></w:p>",
       "<w:p><w:r><w:t>Mr: r:id=\"x\" &lt;w:footnoteReference/&gt;</w:t></w:r><!-- <w:commentReference w:id=\"1\"/>"
       " r:id=\"2\" --><w:r w:rsidR=\"r:id\"><w:t xml:space=\"preserve\">r: </w:t></w:r></w:p>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(carried_alone(c.in), c.out);
  }

  // The relationships namespace under a prefix of its own.
  EXPECT_EQ(carried_alone("<w:p><w:hyperlink rel:id=\"rId1\">" + run + "</w:hyperlink></w:p>",
                          "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""),
            "<w:p><w:hyperlink>" + run + "</w:hyperlink></w:p>");
}

// The body is cut at its own final section properties, whatever they
// hold, and only there.
TEST(Merge, CutsAtTheBodysOwnFinalSection) {
  const std::string p = para("x");
  // A section that belongs to a paragraph. Because its w:sectPr sits deeper than the body's own
  // children, it must never be taken as the place to cut, even when it is the last one in the
  // text.
  const std::string in_para = "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr></w:pPr></w:p>";
  // A search for the last "<w:sectPr" would go wrong in the first two cases: it would land on the
  // old copy inside w:sectPrChange (width 3), or on the paragraph's section. The other cases allow
  // white space after the section and inside its tags, keep a section that has content after it,
  // and pass an empty body.
  struct {
    std::string in, out;
  } cases[] = {
      {p + "<w:sectPr><w:pgSz w:w=\"2\"/><w:sectPrChange w:id=\"1\"><w:sectPr><w:pgSz w:w=\"3\"/></w:sectPr>"
           "</w:sectPrChange></w:sectPr>",
       p},
      {p + in_para, p + in_para},  // its only w:sectPr is a paragraph's
      {in_para + p + "<w:sectPr/>\r\n ", in_para + p},
      {p + "<w:sectPr w:rsidR=\"1\" >\n</w:sectPr >\n", p},
      {p + "<w:sectPr><w:pgSz/></w:sectPr>" + p, p + "<w:sectPr><w:pgSz/></w:sectPr>" + p},  // not the last child
      {"", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    // The empty second argument replaces the default kNsExtra, as these bodies use nothing but the
    // w prefix.
    EXPECT_EQ(carried_alone(c.in, ""), c.out);
  }
}

// Broken or odd markup in bulk is carried in one pass (each of these read
// the body again for every element before), and left as it stands.
TEST(Merge, CarriesMarkupInBulkInOnePass) {
  std::string unclosed, choices = "<w:p><w:r><mc:AlternateContent>", prefixes = "<w:p><w:r><w:t>";
  // One round adds 32 bytes to unclosed, so that body reaches 1,280,000 bytes. Reading on to the
  // end from each of the 40,000 drawings would mean some 40,000 × 640,000, or 25.6 billion, bytes,
  // which would show as a test that hardly finishes. The prefixes body does the same for text that
  // looks like the start of an r: attribute.
  for (int k = 0; k < 40000; ++k) {
    unclosed += "<w:drawing><w:commentRangeStart>";
    choices += "<mc:Choice Requires=\"x\"/>";
    prefixes += "r:r:";
  }
  choices += "<mc:Fallback/></mc:AlternateContent></w:r></w:p>";
  prefixes += "</w:t></w:r></w:p>";
  for (const std::string &body : {unclosed, choices, prefixes}) {
    SCOPED_TRACE(body.substr(0, 40));
    fixture::TempDir dir;
    const std::string in = dir.file("in.docx"), out = dir.file("out.docx");
    fixture::write_docx(in, fixture::document_xml(body, kNsExtra));
    // Calls docx_merge directly and not through merged_xml, because the unclosed body is not
    // well-formed and that helper's check would reject it.
    ASSERT_EQ(docx_merge(json_list({in}).c_str(), out.c_str()), 1) << docx_last_error();
    EXPECT_EQ(carried(fixture::read_entry(out, "word/document.xml")), body);
  }
}

TEST(Merge, MakesBookmarksAndDrawingIdsUnique) {
  fixture::TempDir dir;
  // Gives a run with a drawing whose wp:docPr carries the id. Everything else is constant, so an
  // expected drawing differs from its input only in that number.
  auto pic = [](const std::string &id) {
    return "<w:r><w:drawing><wp:inline><wp:docPr id=\"" + id + "\" name=\"P\"/></wp:inline></w:drawing></w:r>";
  };
  const std::string first = "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"_GoBack\"/><w:bookmarkEnd w:id=\"0\"/>"
                            "<w:bookmarkStart w:id=\"1\" w:name=\"intro\"/>" + pic("1") + "<w:bookmarkEnd w:id=\"1\"/></w:p>";
  // A link written before the bookmark it names, as a table of contents is.
  const std::string second = "<w:p><w:hyperlink w:anchor=\"intro\">" + para("toc") + "</w:hyperlink>"
                             "<w:bookmarkStart w:name=\"intro\" w:id=\"1\"/><w:bookmarkStart w:id=\"5\" "
                             "w:name=\"_GoBack\"/>" + pic("1") + pic("7") + "<w:bookmarkEnd w:id=\"1\"/>"
                             "<w:bookmarkEnd w:id=\"5\"/><w:hyperlink w:anchor=\"intro\"/></w:p>";
  const std::string a = dir.file("a.docx"), b = dir.file("b.docx");
  fixture::write_docx(a, fixture::document_xml(first, kNsExtra));
  fixture::write_docx(b, fixture::document_xml(second, kNsExtra));
  // The first input comes through unchanged; only the second is adjusted, and only where it
  // clashes. Bookmark id 1 becomes 2 in both its start and its end, while 5 is free and stays.
  // Drawing ids are counted apart from bookmark ids, so drawing 1 also becomes 2, and 7 stays. The
  // names intro and _GoBack gain "_2", and both links to intro follow, the one before the bookmark
  // and the one after it.
  EXPECT_EQ(carried(merged_xml({a, b}, dir.file("out.docx"))),
            first + "\n<w:p><w:hyperlink w:anchor=\"intro_2\">" + para("toc") + "</w:hyperlink>"
                    "<w:bookmarkStart w:name=\"intro_2\" w:id=\"2\"/><w:bookmarkStart w:id=\"5\" "
                    "w:name=\"_GoBack_2\"/>" + pic("2") + pic("7") + "<w:bookmarkEnd w:id=\"2\"/>"
                    "<w:bookmarkEnd w:id=\"5\"/><w:hyperlink w:anchor=\"intro_2\"/></w:p>");
}

// One part holds one vocabulary: Strict documents merge with Strict ones
// only.
TEST(Merge, RefusesToMixStrictAndTransitional) {
  fixture::TempDir dir;
  const std::string strict = dir.file("strict.docx"), strict2 = dir.file("strict2.docx"), plain = dir.file("t.docx");
  // What sets this document apart is the namespace URI bound to w; its body is the same kind of
  // paragraph as in the Transitional file.
  const std::string strict_xml = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://purl.oclc.org/ooxml/"
                                 "wordprocessingml/main\" w:conformance=\"strict\"><w:body>" + para("s") +
                                 "</w:body></w:document>";
  fixture::write_docx(strict, strict_xml);
  fixture::write_docx(strict2, strict_xml);
  fixture::write_docx(plain, fixture::document_xml(para("t")));
  const std::string out = dir.file("out.docx");
  // Both orders are tried, so neither vocabulary is the preferred one. The first input sets the
  // kind, and the message names the later file that departs from it.
  for (const auto &[list, bad] : {std::pair{std::vector{plain, strict}, strict}, {std::vector{strict, plain}, plain}}) {
    EXPECT_EQ(docx_merge(json_list(list).c_str(), out.c_str()), 0);
    EXPECT_EQ(docx_last_error(), "cannot merge Strict and Transitional documents: " + bad);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_EQ(carried(merged_xml({strict, strict2}, out)), para("s") + "\n" + para("s"));
}

// Every real-world document of the corpus, merged in one call, gives one
// well-formed document.
TEST(Merge, RealWorldCorpusMergesWellFormed) {
  const std::string corpus = fixture::corpus_dir();
  FDX_REQUIRE_CORPUS(corpus);
  std::ifstream manifest(corpus + "/MANIFEST.tsv");
  std::vector<std::string> paths;
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    std::vector<std::string> cols;
    std::stringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');) cols.push_back(f);
    // Column 0 is the path relative to the corpus and column 6 the file type. The size test comes
    // first, so a blank or short row is skipped and not indexed out of range.
    if (cols.size() > 6 && cols[6] == "docx") paths.push_back(corpus + "/" + cols[0]);
  }
  // Guards against an empty pass: a manifest that could not be read, or whose columns had moved,
  // would leave few or no paths.
  ASSERT_GT(paths.size(), 500u);

  // Strict documents merge among themselves.
  std::vector<std::string> lists[2];
  // Sorts the paths by vocabulary, with the bool as index: lists[0] for Transitional, lists[1] for
  // Strict. The quotes are part of the search text, so only the exact URI as a double-quoted value
  // counts, and only within the first 4096 bytes, where the root's declarations are expected.
  for (const std::string &path : paths) {
    bool strict = false;
    for (const fixture::Entry &e : fixture::read_zip(path)) {
      if (e.name == "word/document.xml")
        strict = e.data.substr(0, 4096).find("\"http://purl.oclc.org/ooxml/wordprocessingml/main\"") != std::string::npos;
    }
    lists[strict].push_back(path);
  }
  // Without a Strict document the second merge would get an empty list and fail with the message
  // about a non-empty array; this check stops earlier, at the real cause.
  ASSERT_FALSE(lists[1].empty());

  fixture::TempDir dir;
  std::vector<std::string> parts;
  for (const std::vector<std::string> &list : lists) {
    // parts.size() serves as the counter: it is 0 in the first round and 1 in the second, and
    // grows only at the push_back below. The names are therefore corpus0 and document0, then
    // corpus1 and document1.
    const std::string out = dir.file("corpus" + std::to_string(parts.size()) + ".docx");
    ASSERT_EQ(docx_merge(json_list(list).c_str(), out.c_str()), 1) << docx_last_error();
    parts.push_back(dir.file("document" + std::to_string(parts.size()) + ".xml"));
    fixture::write_file(parts.back(), fixture::read_entry(out, "word/document.xml"));
  }
  checks::expect_well_formed_files(parts);
}

}  // namespace
