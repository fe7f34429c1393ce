// Parts other than the document part cost what their use needs: the core
// properties are held only as far as a bounded prefix, their fields are
// decoded only up to the cut, and parts that are only checked or searched
// are never inflated whole. A package a thousand times smaller than what it
// inflates to must not make a handle, a summary or a rewrite that large.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "doc_checks.h"
#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
const std::string kDoc = fixture::document_xml("<w:p><w:r><w:t>body</w:t></w:r></w:p>");

std::string core_with_title(const std::string &title) {
  return "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title>" + title +
         "</dc:title><dc:creator>Ann</dc:creator></cp:coreProperties>";
}

// The summary's title of a record holding only these parts.
std::string summary(const std::string &core) {
  docx_doc d{};
  d.doc_xml = const_cast<char *>(kDoc.c_str());
  d.doc_xml_len = kDoc.size();
  d.core_xml = const_cast<char *>(core.c_str());
  d.core_xml_len = core.size();
  docx_buf b;
  docx_buf_init(&b);
  EXPECT_EQ(docx_build_info_json(&d, &b), 0) << docx_last_error();
  std::string s(b.data ? b.data : "", b.len);
  docx_buf_free(&b);
  return s;
}

std::string title_of(const std::string &json) {
  const std::string key = "\"title\":\"";
  const size_t at = json.find(key);
  if (at == std::string::npos) return "(none)";
  return json.substr(at + key.size(), json.find("\",\"author\"") - at - key.size());
}

TEST(BoundedParts, TitleIsCutTheSameWhereverDecodingPausesInIt) {
  // References that decode to nothing push the text along, so that every
  // alignment of a reference against the pauses in decoding is met.
  for (size_t longer = 0; longer < 8; ++longer) {
    for (size_t shorter : {1000u, 1023u, 1024u, 1025u, 2047u, 3000u}) {
      std::string title;
      for (size_t k = 0; k < longer; ++k) title += "&#00;";
      for (size_t k = 0; k < shorter; ++k) title += "&#0;";
      title += "&lt;&amp;" + std::string(600, 'a');
      EXPECT_EQ(title_of(summary(core_with_title(title))), "<&" + std::string(509, 'a'))
          << longer << " long, " << shorter << " short";
    }
  }
  // A character the cut would split is left out whole.
  std::string accents;
  for (int k = 0; k < 3000; ++k) accents += "&#233;";
  std::string want;
  for (int k = 0; k < 255; ++k) want += "\xC3\xA9";
  EXPECT_EQ(title_of(summary(core_with_title(accents))), want);
}

TEST(BoundedParts, HugeFieldsAndPartsCostWhatTheirUseNeeds) {
  if (!checks::address_space_limits_work()) GTEST_SKIP() << "address-space limits do not apply here";
  constexpr size_t kHuge = 48 * kMiB, kHeadroom = 16 * kMiB;
  // A title of 48 MiB: the summary decodes what it keeps.
  const std::string core = core_with_title(std::string(kHuge, 'x'));
  EXPECT_EQ(checks::with_memory_headroom(kHeadroom, [&] {
              return title_of(summary(core)) == std::string(511, 'x') ? 0 : 1;
            }),
            0);

  fixture::TempDir dir;
  const std::string bomb = dir.file("bomb.docx"), out = dir.file("out.docx");
  // A media part of the same size, which a rewrite copies unchanged.
  fixture::write_zip(bomb, {{"[Content_Types].xml", "<Types/>"},
                            {"word/document.xml", kDoc},
                            {"docProps/core.xml", core},
                            {"word/media/blank.bin", std::string(kHuge, '\0')}});
  ASSERT_LT(fixture::read_file(bomb).size(), kMiB);
  EXPECT_EQ(checks::with_memory_headroom(kHeadroom, [&] {
              const int h = docx_open(bomb.c_str());
              if (h < 0) return 1;
              const docx_doc *d = docx_doc_get(h);
              if (d->core_xml_len != kMiB) return 2;  // a prefix is held
              const char *info = docx_info(h);
              if (!info || title_of(info) != std::string(511, 'x')) return 3;
              if (docx_text_replace(h, "body", "text", out.c_str()) != 1) return 4;
              docx_close(h);
              return 0;
            }),
            0);
  EXPECT_EQ(fixture::read_entry(out, "word/media/blank.bin").size(), kHuge);
  EXPECT_EQ(fixture::read_entry(out, "docProps/core.xml"), core);  // copied whole

  // Package relationships that lead to the main part through a long part.
  const std::string rels = dir.file("rels.docx");
  fixture::write_zip(rels, {{"_rels/.rels",
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                             "2006/relationships/officeDocument\" Target=\"word/main.xml\"/>" +
                                 std::string(kHuge, ' ') + "</Relationships>"},
                            {"word/main.xml", kDoc}});
  EXPECT_EQ(checks::with_memory_headroom(kHeadroom, [&] {
              const int h = docx_open(rels.c_str());
              docx_close(h);
              return h >= 0 ? 0 : 1;
            }),
            0);
}

TEST(BoundedParts, SmallCorePartsAreHeldWholeAndChecked) {
  fixture::TempDir dir;
  const std::string path = dir.file("a.docx");
  const std::string core = core_with_title(std::string(kMiB - 200, 't'));
  fixture::write_docx(path, kDoc, core);
  const int h = docx_open(path.c_str());
  ASSERT_GE(h, 0) << docx_last_error();
  EXPECT_EQ(std::string(docx_doc_get(h)->core_xml, docx_doc_get(h)->core_xml_len), core);
  docx_close(h);
}

}  // namespace
