// Opening and closing documents: the handle table and its messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

const std::string kDoc = fixture::document_xml("<w:p><w:r><w:t>hi</w:t></w:r></w:p>");

class Handles : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int h : open_) docx_close(h);
  }
  int open(const std::string &path) {
    int h = docx_open(path.c_str());
    if (h >= 0) open_.push_back(h);
    return h;
  }
  fixture::TempDir dir_;
  std::vector<int> open_;
};

TEST_F(Handles, OpenHoldsThePartsAndThePackage) {
  std::string path = dir_.file("a.docx");
  fixture::write_docx(path, kDoc, "<core/>");
  int h = open(path);
  ASSERT_GE(h, 0) << docx_last_error();
  const docx_doc *d = docx_doc_get(h);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->in_use, 1);
  EXPECT_EQ(std::string(d->doc_xml, d->doc_xml_len), kDoc);
  EXPECT_EQ(std::string(d->core_xml, d->core_xml_len), "<core/>");
  EXPECT_EQ(d->encrypted, 0);
  EXPECT_EQ(std::string(d->zip_data, d->zip_len), fixture::read_file(path));

  int h2 = open(path);
  EXPECT_NE(h2, h);
  docx_close(h);
  open_.erase(open_.begin());
  EXPECT_EQ(docx_doc_get(h), nullptr);
  EXPECT_NE(docx_doc_get(h2), nullptr);
}

TEST_F(Handles, MissingCorePartOpensAndLeavesItsMessage) {
  std::string path = dir_.file("nocore.docx");
  fixture::write_docx(path, kDoc, "", false);
  int h = open(path);
  ASSERT_GE(h, 0);
  EXPECT_EQ(docx_doc_get(h)->core_xml, nullptr);
  EXPECT_EQ(docx_doc_get(h)->core_xml_len, 0u);
  EXPECT_STREQ(docx_last_error(), "missing part in DOCX: docProps/core.xml");
}

TEST_F(Handles, RefusalsCarryTheirMessages) {
  const std::string not_zip = dir_.file("text.docx"), no_doc = dir_.file("nodoc.docx"),
                    compound = dir_.file("old.doc"), missing = dir_.file("missing.docx");
  fixture::write_file(not_zip, "just some text, no archive here");
  fixture::write_zip(no_doc, {{"docProps/core.xml", "<core/>"}});
  fixture::write_file(compound, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
  const struct {
    const char *path;
    std::string message;
  } cases[] = {
      {nullptr, "NULL path"},
      {not_zip.c_str(), "not a valid ZIP/DOCX archive"},
      {no_doc.c_str(), "missing part in DOCX: word/document.xml"},
      {compound.c_str(), "encrypted document (encrypted:true); password-protected DOCX is not supported"},
      {missing.c_str(), "cannot open file: " + missing + " (No such file or directory)"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(docx_open(c.path), -1);
    EXPECT_EQ(docx_last_error(), c.message);
  }
}

TEST_F(Handles, MainPartNamedByRelationshipsWhenNotAtTheUsualPlace) {
  std::string path = dir_.file("alt.docx");
  fixture::write_zip(path, {{"_rels/.rels",
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                             "relationships/officeDocument\" Target=\"/word/document2.xml\"/></Relationships>"},
                            {"word/document2.xml", kDoc}});
  int h = open(path);
  ASSERT_GE(h, 0) << docx_last_error();
  EXPECT_EQ(std::string(docx_doc_get(h)->doc_xml), kDoc);
}

TEST_F(Handles, TableHoldsSixtyFourAndReusesTheLowestFreeSlot) {
  std::string path = dir_.file("a.docx");
  fixture::write_docx(path, kDoc);
  for (int i = 0; i < MAX_DOCS; ++i) ASSERT_EQ(open(path), i);
  EXPECT_EQ(docx_open(path.c_str()), -1);
  EXPECT_STREQ(docx_last_error(), "too many open handles (max 64)");
  docx_close(5);
  EXPECT_EQ(docx_open(path.c_str()), 5);
}

TEST_F(Handles, CloseIgnoresUnknownHandlesAndKeepsTheErrorText) {
  docx_set_error("earlier");
  for (int h : {-1, 64, 3, 1 << 30}) docx_close(h);
  docx_close(3);
  EXPECT_STREQ(docx_last_error(), "earlier");
  EXPECT_EQ(docx_doc_get(-1), nullptr);
  EXPECT_EQ(docx_doc_get(64), nullptr);
}

TEST_F(Handles, ReadingCallsRefuseInvalidHandles) {
  for (int h : {-1, 64, 7}) {
    EXPECT_EQ(docx_content(h, 0), nullptr);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
    EXPECT_EQ(docx_tables(h), nullptr);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
    EXPECT_EQ(docx_info(h), nullptr);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
    EXPECT_EQ(docx_text_replace(h, "a", "b", "/nonexistent/out.docx"), -1);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
  }
}

}  // namespace
