// Opening and closing documents: the handle table and its messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

const std::string kDoc = fixture::document_xml("<w:p><w:r><w:t>hi</w:t></w:r></w:p>");

// Closes at teardown whatever a test opened through open(). The handle table outlives a single
// test, so a handle left open would take a slot and shift the numbers that later tests expect.
class Handles : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int h : open_) docx_close(h);
  }
  int open(const std::string &path) {
    int h = docx_open(path.c_str());
    // Failed opens are not recorded; the caller still gets the -1 to check.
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
  // The entry keeps the package's bytes exactly as they are on disk, besides the extracted parts.
  EXPECT_EQ(std::string(d->zip_data, d->zip_len), fixture::read_file(path));

  // Opening the same path again gives an independent handle, which has to survive the closing of
  // the first.
  int h2 = open(path);
  EXPECT_NE(h2, h);
  docx_close(h);
  // The first recorded handle is h, already closed by hand, so it is dropped from the teardown
  // list.
  open_.erase(open_.begin());
  EXPECT_EQ(docx_doc_get(h), nullptr);
  EXPECT_NE(docx_doc_get(h2), nullptr);
}

TEST_F(Handles, MissingCorePartOpensAndLeavesItsMessage) {
  std::string path = dir_.file("nocore.docx");
  fixture::write_docx(path, kDoc, "", false);
  int h = open(path);
  ASSERT_GE(h, 0);
  // A missing core part is no failure: the handle is valid, the part is null with length 0, yet a
  // message is set. Success must therefore be judged by the handle and not by the error text.
  EXPECT_EQ(docx_doc_get(h)->core_xml, nullptr);
  EXPECT_EQ(docx_doc_get(h)->core_xml_len, 0u);
  EXPECT_STREQ(docx_last_error(), "missing part in DOCX: docProps/core.xml");
}

TEST_F(Handles, RefusalsCarryTheirMessages) {
  const std::string not_zip = dir_.file("text.docx"), no_doc = dir_.file("nodoc.docx"),
                    compound = dir_.file("old.doc"), missing = dir_.file("missing.docx");
  fixture::write_file(not_zip, "just some text, no archive here");
  fixture::write_zip(no_doc, {{"docProps/core.xml", "<core/>"}});
  // Eight signature bytes and 504 zeros make a 512-byte file. It has to be reported as encrypted,
  // not as a broken archive like the plain text above.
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
  // The target starts with a slash while the stored entry name does not, so the lookup has to
  // match the two without it.
  fixture::write_zip(path, {{"_rels/.rels",
                             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                             "relationships/officeDocument\" Target=\"/word/document2.xml\"/></Relationships>"},
                            {"word/document2.xml", kDoc}});
  int h = open(path);
  ASSERT_GE(h, 0) << docx_last_error();
  EXPECT_EQ(std::string(docx_doc_get(h)->doc_xml), kDoc);
}

// A main part stored twice, under names equal but for letter case or
// exactly equal, cannot be read without guessing which one counts: opening
// and rewriting refuse it.
TEST_F(Handles, MainPartStoredTwiceIsRefused) {
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/officeDocument\" Target=\"word/main.xml\"/></Relationships>";
  // Where a twin is given, both calls must fail and name the second entry as it is spelled in the
  // package. The sound package has to come last: it writes out.docx, and the refused cases check
  // that this file does not exist.
  const struct {
    const char *name;
    std::vector<fixture::Entry> entries;
    const char *twin;  // the second name; null when the package is sound
  } cases[] = {
      {"same name", {{"word/document.xml", kDoc, false}, {"word/document.xmZ", "<other/>", false}}, "word/document.xml"},
      {"case variant", {{"word/document.xml", kDoc}, {"Word/Document.XML", "<other/>"}}, "Word/Document.XML"},
      {"named by the relationships", {{"_rels/.rels", rels}, {"word/main.xml", kDoc}, {"WORD/main.xml", kDoc}},
       "WORD/main.xml"},
      {"a folder of that name is no twin", {{"word/document.xml", kDoc}, {"word/document.xml/", "", true, true}}, nullptr},
  };
  for (const auto &c : cases) {
    // libzip stores no two equal names: the second is renamed in the bytes.
    std::string zip = fixture::zip_bytes(c.entries);
    // A ZIP holds an entry's name in its local header and again in the central directory, so the
    // loop runs until no match is left. Index 16 is the final "Z"; swapping one byte for another
    // keeps all offsets valid.
    for (size_t at; (at = zip.find("word/document.xmZ")) != std::string::npos;) zip[at + 16] = 'l';
    const std::string path = dir_.file("twice.docx"), out = dir_.file("out.docx");
    fixture::write_file(path, zip);
    const int h = open(path);
    // The rewrite works on the bytes in memory and does not need the open to have succeeded. The 4
    // is the length of "<d/>".
    const int rewritten = docx_zip_rewrite_document(zip.data(), zip.size(), "<d/>", 4, out.c_str());
    if (!c.twin) {
      EXPECT_GE(h, 0) << c.name << ": " << docx_last_error();
      EXPECT_EQ(rewritten, 0) << c.name;
      continue;
    }
    const std::string message = std::string("duplicate part in DOCX: ") + c.twin;
    EXPECT_EQ(h, -1) << c.name;
    EXPECT_EQ(rewritten, -1) << c.name;
    EXPECT_EQ(docx_last_error(), message) << c.name;
    // The message just checked was left by the rewrite, the later of the two calls. Clearing it
    // and opening again shows that the open reports the same text by itself.
    docx_clear_error();
    EXPECT_EQ(docx_open(path.c_str()), -1);
    EXPECT_EQ(docx_last_error(), message) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

TEST_F(Handles, TableHoldsSixtyFourAndReusesTheLowestFreeSlot) {
  std::string path = dir_.file("a.docx");
  fixture::write_docx(path, kDoc);
  // Handles are slot numbers given out from 0 upwards, so this holds only if no other handle is
  // open at the start.
  for (int i = 0; i < MAX_DOCS; ++i) ASSERT_EQ(open(path), i);
  EXPECT_EQ(docx_open(path.c_str()), -1);
  EXPECT_STREQ(docx_last_error(), "too many open handles (max 64)");
  docx_close(5);
  // Slot 5 is the only free one and must be given out again. The new handle is not recorded, but
  // the 5 from the loop is still in the list, so teardown closes it.
  EXPECT_EQ(docx_open(path.c_str()), 5);
}

TEST_F(Handles, CloseIgnoresUnknownHandlesAndKeepsTheErrorText) {
  docx_set_error("earlier");
  // Covers a negative number, the first one past the table, a slot in range that is not open, and
  // a very large number. Closing any of them does nothing, and doing it twice is no different.
  for (int h : {-1, 64, 3, 1 << 30}) docx_close(h);
  docx_close(3);
  EXPECT_STREQ(docx_last_error(), "earlier");
  EXPECT_EQ(docx_doc_get(-1), nullptr);
  EXPECT_EQ(docx_doc_get(64), nullptr);
}

TEST_F(Handles, ReadingCallsRefuseInvalidHandles) {
  // 7 is within the table but not open, so a range check alone would not refuse it.
  for (int h : {-1, 64, 7}) {
    EXPECT_EQ(docx_content(h, 0), nullptr);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
    EXPECT_EQ(docx_tables(h), nullptr);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
    EXPECT_EQ(docx_info(h), nullptr);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
    // The handle is checked before the output path matters: the message is about the handle,
    // although the folder does not exist either. This call fails with -1 where the readers return
    // null.
    EXPECT_EQ(docx_text_replace(h, "a", "b", "/nonexistent/out.docx"), -1);
    EXPECT_STREQ(docx_last_error(), "invalid handle");
  }
}

}  // namespace
