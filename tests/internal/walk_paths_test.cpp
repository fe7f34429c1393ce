// The summary reads each paragraph's end and style in the one scan of its
// tags, and the table export reads each table from its tag list; both fall
// back to the searches where the tags are not of a shape the scan can
// name. These checks hold the faster ways to the bytes of the searches, on
// the generated bodies of the renderer's checks and on the shapes that made
// the searches slow.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "read/docx_info.h"
#include "read/docx_read.h"
#include "fennwick_docx.h"
#include "bodies.h"
#include "common/owners.h"

namespace {

using testing_bodies::document;

std::string info(const std::string &xml, fdx::InfoWalk walk) {
  docx_doc doc{};
  doc.doc_xml = const_cast<char *>(xml.c_str());
  doc.doc_xml_len = xml.size();
  fdx::Buf out;
  EXPECT_EQ(fdx::build_info_json(&doc, out.get(), nullptr, walk), 0);
  return std::string(out.data(), out.size());
}

std::string tables(const char *xml, size_t len, fdx::ContentPath path) {
  fdx::Buf out;
  EXPECT_EQ(fdx::extract_tables(xml, len, out.get(), path), 0);
  return std::string(out.data(), out.size());
}

std::string tables(const std::string &xml, fdx::ContentPath path) { return tables(xml.c_str(), xml.size(), path); }

void expect_walks_agree(const std::string &xml, const std::string &what) {
  EXPECT_EQ(info(xml, fdx::InfoWalk::fastest), info(xml, fdx::InfoWalk::searches)) << what;
  EXPECT_EQ(tables(xml, fdx::ContentPath::fastest), tables(xml, fdx::ContentPath::searches)) << what;
}

TEST(WalkPaths, RandomMarkupReadsAlikeEveryWay) {
  testing_bodies::RandomBody random(20261225);
  for (unsigned round = 0; round < 3000; ++round) {
    expect_walks_agree(document(random.body(1 + round % 12)), "round " + std::to_string(round));
    if (HasFailure()) return;  // the first differing input is the one to read
  }
}

TEST(WalkPaths, ShapedBodiesReadAlikeEveryWay) {
  // Word-like paragraphs and tables; styled paragraphs; markup hiding '<';
  // one-cell tables; tables nested deep, some rows and cells left open.
  std::string styled, hiding, one_cell, nested;
  for (unsigned n = 0; n < 70; ++n) {
    styled += "<w:p><w:pPr><w:pStyle w:val=\"S" + std::to_string(n % 67) + "\"/></w:pPr><w:r><w:t>x</w:t></w:r></w:p>";
    hiding += "<w:p><!-- a<b <w:t>no</w:t> --><w:r><w:t><![CDATA[x<y]]></w:t></w:r><?pi a<b?></w:p>";
    one_cell += "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell " + std::to_string(n) + "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  }
  for (unsigned depth = 0; depth < 30; ++depth)
    nested += "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>level " + std::to_string(depth) + "</w:t></w:r></w:p>" +
              (depth % 7 == 3 ? "<w:tr>" : "") + (depth % 11 == 5 ? "<w:tc>" : "");
  for (unsigned depth = 0; depth < 30; ++depth) nested += "</w:tc></w:tr></w:tbl>";
  for (const std::string &body : {testing_bodies::word_like_body(300, 4), styled, hiding, one_cell, nested})
    expect_walks_agree(document(body), body.substr(0, 80));
}

TEST(WalkPaths, EarlierBodyEndReadsAlikeEveryWay) {
  // The first "</w:body>" ends the body wherever it stands: between tables,
  // in a table's text, in a comment, in an attribute, in a table the list
  // cannot stand for, in a fallback beside a choice. The fastest way finds
  // the last one from the back and must find the first on its way.
  const std::string table = "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  const std::string cut[] = {
      "</w:body>",
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>in</w:body>text</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
      "<w:tbl><w:tr><w:tc><!-- </w:body> --><w:p/></w:tc></w:tr></w:tbl>",
      "<w:tbl w:x=\"</w:body>\"><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>",
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t a=\"<\">x</w:t></w:r></w:p></w:tc></w:tr></w:body></w:tbl>",
      "<mc:AlternateContent><mc:Choice/><mc:Fallback>" + table + "</w:body></mc:Fallback></mc:AlternateContent>",
      "<w:tbl><w:tr><w:tc>" + table + "</w:body></w:tc></w:tr></w:tbl>",
      "<w:p/></w:body >" + table + "</w:body>",
  };
  for (const std::string &c : cut) {
    const std::string xml = document(table + "<w:p/>" + c + table + table);
    expect_walks_agree(xml, c);
    // None of the two tables after the cut is the body's.
    EXPECT_LE(tables(xml, fdx::ContentPath::fastest).size(), std::string("[[[\"a\"]],[[\"a\"]]]").size()) << c;
  }
}

TEST(WalkPaths, TablesCutShortReadAlikeEveryWay) {
  // A document without its body's end, cut at every byte of its tables and
  // held in a buffer of just that size: the export reads its last bytes up
  // to the cut and no further, with a tag left open or cut short there.
  // The padding moves the tags across the 64-byte blocks the scan reads.
  const std::string table =
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a&amp;b</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r>"
      "<w:t xml:space=\"preserve\"> c\t</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:tc>"
      "<w:tc><!-- x<y --><w:p><w:r><w:t>\"d\"</w:t></w:r></w:p></w:tc></w:tr><w:tr/></w:tbl>";
  for (size_t pad = 0; pad < 64; pad += 9) {
    const std::string whole = "<w:document><w:body>" + std::string(pad, ' ') + table + table;
    for (size_t cut = 20; cut <= whole.size(); ++cut) {
      const std::unique_ptr<char[]> exact(new char[cut]);
      std::memcpy(exact.get(), whole.data(), cut);
      EXPECT_EQ(tables(exact.get(), cut, fdx::ContentPath::fastest), tables(exact.get(), cut, fdx::ContentPath::searches))
          << "pad " << pad << ", cut " << cut;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
