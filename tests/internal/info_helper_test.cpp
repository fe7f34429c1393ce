// The summary with its pictures counted on a lent thread, or its blocks
// walked in two parts at once, says what the one walk says.
#include <gtest/gtest.h>

#include <string>

#include "read/docx_info.h"
#include "fennwick_docx.h"
#include "helpers.h"
#include "common/owners.h"

namespace {

TEST(InfoHelper, PicturesCountedOnAThread) {
  std::string body;
  for (unsigned n = 0; n < 500; ++n) {
    body += "<w:p><w:pPr><w:pStyle w:val=\"S" + std::to_string(n % 70) + "\"/></w:pPr><w:r><w:t>x</w:t></w:r>";
    if (n % 3 == 0) body += "<w:r><w:drawing><a:blip r:embed=\"r1\"/></w:drawing></w:r>";
    if (n % 5 == 0) body += "<w:r><w:pict><v:imagedata r:id=\"r2\"/></w:pict></w:r>";
    if (n % 7 == 0) body += "<mc:Fallback><w:drawing><a:blip/></w:drawing></mc:Fallback>";
    body += "</w:p>";
    if (n % 50 == 0) body += "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>";
  }
  std::string xml = "<w:document><w:body>" + body + "</w:body></w:document>";
  docx_doc doc{};
  doc.doc_xml = xml.data();
  doc.doc_xml_len = xml.size();

  fdx::Buf alone, helped;
  ASSERT_EQ(docx_build_info_json(&doc, alone.get()), 0);
  testing_helpers::OwnThread thread;
  const fdx::HelperThread helper = thread.helper();
  ASSERT_EQ(fdx::build_info_json(&doc, helped.get(), &helper), 0);
  EXPECT_EQ(std::string(helped.data(), helped.size()), std::string(alone.data(), alone.size()));
  // 167 drawings and 100 pictures; those in a fallback do not count.
  EXPECT_NE(std::string(alone.data(), alone.size()).find("\"images\":267,"), std::string::npos) << alone.data();
}

// A body of every kind of block the walk meets, styles enough to fill the
// list from either part, and a tail that may be cut short.
std::string mixed_body(bool last_unclosed) {
  std::string body;
  for (unsigned n = 0; n < 40; ++n) {
    const std::string style = "S" + std::to_string(n * 7 % 90);
    switch (n % 8) {
      case 0:
        body += "<w:tbl><w:tr><w:tc><w:p><w:pPr><w:pStyle w:val=\"InCell\"/></w:pPr></w:p></w:tc></w:tr></w:tbl>";
        break;
      case 1:
        body += "<w:p/>";
        break;
      case 2:
        // Paragraphs of a fallback beside a choice are not the body's.
        body += "<mc:AlternateContent><mc:Choice Requires=\"wps\"/><mc:Fallback><w:p><w:pPr><w:pStyle "
                "w:val=\"Fallen\"/></w:pPr></w:p></mc:Fallback></mc:AlternateContent>";
        break;
      case 3:
        // A comment holding '<': read by the searches.
        body += "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr><!-- a<b --><w:r><w:t>x</w:t></w:r></w:p>";
        break;
      default:
        body += "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr><w:r><w:drawing><a:blip/></w:drawing>"
                "</w:r></w:p>\n";
    }
    for (unsigned k = 0; k < 3; ++k) body += "<w:p><w:pPr><w:pStyle w:val=\"T" + std::to_string((n * 3 + k) % 50) + "\"/></w:pPr></w:p>";
  }
  body += last_unclosed ? "<w:p><w:pPr><w:pStyle w:val=\"Open\"/></w:pPr>" : "<w:p/>";
  return "<w:document><w:body>" + body + "</w:body></w:document>";
}

TEST(InfoHelper, BlocksWalkedInTwoPartsCutAnywhere) {
  for (bool last_unclosed : {false, true}) {
    std::string xml = mixed_body(last_unclosed);
    docx_doc doc{};
    doc.doc_xml = xml.data();
    doc.doc_xml_len = xml.size();
    fdx::Buf alone;
    ASSERT_EQ(docx_build_info_json(&doc, alone.get()), 0);
    const std::string want(alone.data(), alone.size());
    // Over 64 distinct styles in all, the list filled only late in the
    // body, and styles repeated from part to part.
    ASSERT_NE(want.find("\"T49\""), std::string::npos) << want;
    ASSERT_EQ(want.find("\"S3\""), std::string::npos) << want;  // the last block's, left out
    ASSERT_EQ(want.find("\"InCell\""), std::string::npos) << want;
    const fdx::HelperThread at_once = testing_helpers::at_once();
    for (fdx::InfoWalk walk : {fdx::InfoWalk::fastest, fdx::InfoWalk::searches}) {
      // Cut at every '<' and at bytes between: where the walk starts a block
      // the parts' counts are joined, elsewhere the first walks on alone.
      for (size_t at = 1; at < xml.size(); at += xml[at] == '<' ? 1 : 5) {
        fdx::Buf split;
        ASSERT_EQ(fdx::build_info_json(&doc, split.get(), &at_once, walk, xml.data() + at), 0);
        ASSERT_EQ(std::string(split.data(), split.size()), want) << "cut at " << at << ": " << xml.substr(at, 40);
      }
    }
    // And the cut the walk guesses, on a thread of its own.
    testing_helpers::OwnThread thread;
    const fdx::HelperThread helper = thread.helper();
    fdx::Buf guessed;
    ASSERT_EQ(fdx::build_info_json(&doc, guessed.get(), &helper), 0);
    EXPECT_EQ(std::string(guessed.data(), guessed.size()), want);
  }
}

}  // namespace
