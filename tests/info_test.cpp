// The one-line JSON summary of a document.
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

// Builds small documents as strings and checks the JSON that docx_info gives for them, mostly by
// whole-string comparison, so key order, punctuation and escaping are part of what is held fixed.
// An expected summary comes in two halves: counts gives the head up to the style list, and
// kNoFields or a tail written out in the case closes the object. Body cases go through info_of
// with no core properties, while core property cases go through fields_of with an empty body and
// compare the tail alone. The image cases pick a single number out of the summary.
std::string core_xml(const std::string &fields) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         fields + "</cp:coreProperties>";
}

// The summary of a body without core properties.
std::string info_of(const std::string &body) { return wml::info(fixture::document_xml(body)); }

// The summary's text fields for the given core properties, from "title" on.
std::string fields_of(const std::string &fields) {
  const std::string core = core_xml(fields);
  const std::string json = wml::info(fixture::document_xml(""), &core);
  // The leading comma is kept so that the result lines up with kNoFields. If the key were missing,
  // find would give npos and substr would throw std::out_of_range.
  return json.substr(json.find(",\"title\""));
}

// The object is left open on purpose, since the caller appends the tail that closes it. The styles
// argument goes in verbatim, so it must already be quoted, escaped and comma-separated: counts(1,
// 0, 0, "\"S\"") ends in "styles":["S"].
std::string counts(int paragraphs, int tables, int images, const std::string &styles) {
  return "{\"paragraphs\":" + std::to_string(paragraphs) + ",\"tables\":" + std::to_string(tables) +
         ",\"images\":" + std::to_string(images) + ",\"styles\":[" + styles + "]";
}

constexpr const char *kNoFields = ",\"title\":\"\",\"author\":\"\",\"created\":\"\",\"encrypted\":false}";

TEST(Info, WorkedExample) {
  // Five paragraphs count: Title, Intro, plain, the empty element and More. The cell's paragraph
  // adds neither to the count nor its TableText to the styles, and the second Heading1 is not
  // listed again.
  const std::string body = text_p("Q3", "Title") + text_p("Intro", "Heading1") + text_p("plain") + "<w:p/>" +
                           tbl("<w:tr>" + tc(text_p("cell", "TableText")) + "</w:tr>") +
                           text_p("More", "Heading1") + wml::kSectPr;
  // The title's &quot; must be decoded first and then escaped for JSON, giving \" in the summary.
  // The cp:lastModifiedBy value must not turn up anywhere.
  const std::string core = core_xml(
      "<dc:title>Q3 &quot;final&quot;</dc:title><dc:creator>Ann Lee</dc:creator>"
      "<cp:lastModifiedBy>Bo</cp:lastModifiedBy>"
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-03-01T09:30:00Z</dcterms:created>");
  wml::OpenDoc doc(fixture::document_xml(body), core);
  EXPECT_EQ(wml::text_or_fail(docx_info(doc.handle())),
            R"({"paragraphs":5,"tables":1,"images":0,"styles":["Title","Heading1"],)"
            R"("title":"Q3 \"final\"","author":"Ann Lee","created":"2024-03-01T09:30:00Z","encrypted":false})");
  EXPECT_STREQ(docx_last_error(), "");
}

// A document element without a body, a body tag cut off before its '>' and an empty body must all
// give the same complete object, with zeros and empty strings rather than missing keys.
TEST(Info, NoCorePropertiesAndNoBody) {
  const std::string empty = counts(0, 0, 0, "") + kNoFields;
  wml::OpenDoc doc("<w:document/>", "", false);
  EXPECT_EQ(wml::text_or_fail(docx_info(doc.handle())), empty);
  EXPECT_EQ(wml::info("<w:document><w:body"), empty);
  EXPECT_EQ(wml::info(fixture::document_xml("")), empty);
}

TEST(Info, CountsAndStyles) {
  // An unclosed block still counts itself but hides what follows: after the paragraph styled S,
  // the open w:p makes two, and T, lying inside it, is never listed. Style values keep their
  // entities as written, so A&amp;B stays undecoded, unlike a title, yet a tab is still escaped
  // for JSON.
  struct Case {
    const char *name;
    std::string body;
    // Only the head of the summary; the loop appends kNoFields.
    std::string expected;
  } cases[] = {
      {"first appearance order", text_p("a", "Normal") + text_p("b", "Normal") + text_p("c", "Heading2"),
       counts(3, 0, 0, R"("Normal","Heading2")")},
      {"style ids compare case-sensitively", text_p("a", "Heading1") + text_p("b", "heading1"),
       counts(2, 0, 0, R"("Heading1","heading1")")},
      {"nothing inside a table counts",
       tbl("<w:tr>" + tc(text_p("a", "Cell") + tbl(tr({"nested"}))) + "</w:tr>") + text_p("b"),
       counts(1, 1, 0, "")},
      {"empty-element paragraphs count", "<w:p/>" + text_p("a", "S") + "<w:p w:rsidR=\"1\"/>", counts(3, 0, 0, R"("S")")},
      {"text-box paragraphs do not count",
       p(r("<w:pict><v:shape><v:textbox><w:txbxContent>" + text_p("in", "Box") +
           "</w:txbxContent></v:textbox></v:shape></w:pict>")),
       counts(1, 0, 0, R"("Box")")},  // the first w:pPr inside the paragraph is the text box's
      {"values kept as written", text_p("a", "A&amp;B") + text_p("b", "tab\there"),
       counts(2, 0, 0, R"("A&amp;B","tab\u0009here")")},
      {"unclosed paragraph is counted and ends the walk", text_p("a", "S") + "<w:p>" + text_p("b", "T"),
       counts(2, 0, 0, R"("S")")},
      {"unclosed table is counted and ends the walk", text_p("a") + "<w:tbl>" + tr({"x"}) + text_p("b"),
       counts(1, 1, 0, "")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(info_of(c.body), c.expected + kNoFields);
  }
}

// S0 to S63 fill the list and S64 to S69 are dropped, but their paragraphs still count.
TEST(Info, StyleListKeepsTheFirst64) {
  std::string body, listed;
  for (int i = 0; i < 70; ++i) {
    body += text_p("x", "S" + std::to_string(i));
    if (i < 64) listed += (i ? ",\"S" : "\"S") + std::to_string(i) + "\"";
  }
  // Repeats a style already listed: the paragraph count rises from 70 to 71 and the list stays the
  // same.
  body += text_p("again", "S3");
  EXPECT_EQ(info_of(body), counts(71, 0, 0, listed) + kNoFields);
  // A value longer than 127 bytes keeps its first 127.
  EXPECT_EQ(info_of(text_p("x", std::string(200, 's'))), counts(1, 0, 0, "\"" + std::string(127, 's') + "\"") + kNoFields);
}

TEST(Info, CoreFields) {
  // Both fillers are longer than the limits they test, 600 against 511 bytes and 200 against 127.
  const std::string a600(600, 'a');
  const std::string d200(200, '2');
  // The limits count bytes but never split a character. After 510 letters the two-byte C3 A9 would
  // end at byte 512, so it is dropped whole and 510 bytes remain; after 509 it ends exactly at 511
  // and stays, and only the z is lost.
  struct Case {
    const char *name;
    std::string fields;
    std::string expected;
  } cases[] = {
      {"missing elements", "<cp:keywords>k</cp:keywords>", kNoFields},
      {"title cut to 511 bytes", "<dc:title>" + a600 + "</dc:title>",
       ",\"title\":\"" + a600.substr(0, 511) + "\",\"author\":\"\",\"created\":\"\",\"encrypted\":false}"},
      {"author cut to 511 bytes", "<dc:creator>" + a600 + "</dc:creator>",
       ",\"title\":\"\",\"author\":\"" + a600.substr(0, 511) + "\",\"created\":\"\",\"encrypted\":false}"},
      {"created cut to 127 bytes", "<dcterms:created>" + d200 + "</dcterms:created>",
       ",\"title\":\"\",\"author\":\"\",\"created\":\"" + d200.substr(0, 127) + "\",\"encrypted\":false}"},
      {"the cut keeps whole UTF-8 characters", "<dc:title>" + std::string(510, 'a') + "\xC3\xA9z</dc:title>",
       ",\"title\":\"" + std::string(510, 'a') + "\",\"author\":\"\",\"created\":\"\",\"encrypted\":false}"},
      {"a character ending at the cut stays", "<dc:title>" + std::string(509, 'a') + "\xC3\xA9z</dc:title>",
       ",\"title\":\"" + std::string(509, 'a') + "\xC3\xA9\",\"author\":\"\",\"created\":\"\",\"encrypted\":false}"},
      {"decoded and escaped", "<dc:title>A &amp; B\t\"q\" \\ &#1;</dc:title>",
       R"(,"title":"A & B\u0009\"q\" \\ \u0001","author":"","created":"","encrypted":false})"},
      {"empty-element title", "<dc:title/><dc:creator>Ann</dc:creator>",
       R"(,"title":"","author":"Ann","created":"","encrypted":false})"},
      {"the first element wins", "<dc:title>one</dc:title><dc:title>two</dc:title>",
       R"(,"title":"one","author":"","created":"","encrypted":false})"},
      {"text runs to the first end tag", "<dc:title>a<b>c</b>d</dc:title>",
       R"(,"title":"a<b>c","author":"","created":"","encrypted":false})"},
      {"look-alike names do not match", "<dc:titles>no</dc:titles><dc:creatorX>no</dc:creatorX>", kNoFields},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fields_of(c.fields), c.expected);
  }
}

// Pictures are counted by a marker inside its own container, a:blip in w:drawing or v:imagedata in
// w:pict; a marker in the other container or in none adds nothing. Unlike paragraphs, pictures
// inside tables, text boxes and an unclosed paragraph do count.
TEST(Info, Images) {
  const std::string blip = "<a:blip r:embed=\"rId5\"/>";
  const auto drawing = [&](const std::string &inner) {
    return "<w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>" + inner +
           "</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
  };
  const std::string vml = "<w:pict><v:shape><v:imagedata r:id=\"rId6\" o:title=\"\"/></v:shape></w:pict>";
  // In the fallback case the choice's blip counts once, its mc:Fallback twin is passed over, and
  // the separate VML picture after it brings the total to 2.
  struct Case {
    const char *name;
    std::string body;
    int images;
  } cases[] = {
      {"a picture in a paragraph", p(r(drawing(blip))), 1},
      {"a blip with content", p(r(drawing("<a:blip r:embed=\"rId5\"><a:extLst/></a:blip>"))), 1},
      {"a VML picture", p(r(vml)), 1},
      {"pictures in a table cell", tbl("<w:tr>" + tc(p(r(drawing(blip)) + r(vml))) + "</w:tr>"), 2},
      {"a picture in a text box",
       p(r("<w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
           p(r(drawing(blip))) + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>")),
       1},
      {"the fallback repeats the choice",
       p(r("<mc:AlternateContent><mc:Choice Requires=\"wps\">" + drawing(blip) + "</mc:Choice><mc:Fallback>" + vml +
           "</mc:Fallback></mc:AlternateContent>")) +
           p(r(vml)),
       2},
      {"two blips in one drawing", p(r(drawing(blip + blip))), 2},
      {"markers outside their containers", p(r(blip + "<v:imagedata r:id=\"x\"/>")) + p(r(drawing("<v:imagedata/>"))), 0},
      {"empty-element containers hold nothing", p(r("<w:drawing/>" + blip + "<w:pict/><v:imagedata/>")), 0},
      {"after an unclosed paragraph", text_p("a") + "<w:p>" + p(r(drawing(blip))), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = info_of(c.body);
    const std::string key = ",\"images\":";
    // Moves past the key to the first digit; the number then runs to the comma before "styles".
    // Only this value is compared because the other counts differ from case to case, and the whole
    // summary is printed on a mismatch.
    const size_t at = json.find(key) + key.size();
    EXPECT_EQ(json.substr(at, json.find(',', at) - at), std::to_string(c.images)) << json;
  }
}

TEST(Info, EntryPoint) {
  // The value -1 is what docx_open returns on failure, so passing a failed open straight on must
  // give null and an error message. Handle 7 is one this test never opened.
  for (int handle : {-1, MAX_DOCS, 7}) {
    EXPECT_EQ(docx_info(handle), nullptr);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
  }
}

}  // namespace
