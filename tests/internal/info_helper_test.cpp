// The summary with its pictures counted on a lent thread says what the one
// pass after the other says.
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

}  // namespace
