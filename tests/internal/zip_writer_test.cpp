// The container writer's forms that ordinary packages never reach: ZIP64
// fields and end records (proven with lowered thresholds rather than
// gigabytes), and the names it refuses or flags.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fennwick_docx.h"
#include "package/package.h"
#include "package/zip_writer.h"
#include "zip_fixture.h"

namespace {

// Restores the usual thresholds however a test ends.
struct Zip64Thresholds {
  Zip64Thresholds(uint64_t field, uint64_t count) { fdx::set_zip64_thresholds_for_tests(field, count); }
  ~Zip64Thresholds() { fdx::set_zip64_thresholds_for_tests(0, 0); }
};

// Every entry read with libzip to its end (where libzip checks the CRC),
// names and bytes in order.
std::vector<fixture::Entry> read_with_libzip(const std::string &path) {
  std::vector<fixture::Entry> got;
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << path << ": libzip error " << err;
  if (!za) return got;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    const zip_uint64_t idx = static_cast<zip_uint64_t>(i);
    fixture::Entry e{zip_get_name(za, idx, ZIP_FL_ENC_RAW), ""};
    zip_file_t *f = zip_fopen_index(za, idx, 0);
    EXPECT_NE(f, nullptr) << e.name;
    char buf[4096];
    zip_int64_t n = 0;
    while (f && (n = zip_fread(f, buf, sizeof buf)) > 0) e.data.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0) << e.name << ": " << zip_strerror(za);
    if (f) zip_fclose(f);
    got.push_back(e);
  }
  zip_discard(za);
  return got;
}

// Python's zipfile reads every entry (testzip checks each CRC), and finds
// them all and, where `zip64_fields`, some with a ZIP64 extra field; unzip
// tests the archive too.
void expect_python_and_unzip_accept(const std::string &path, size_t entries, bool zip64_fields) {
  const std::string py = "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                         "assert z.testzip() is None; assert len(z.infolist()) == " + std::to_string(entries) +
                         "; sys.exit(0 if any(i.extra[:2] == b'\\x01\\x00' for i in z.infolist()) == " +
                         (zip64_fields ? "True" : "False") + " else 3)\" '" + path + "'";
  EXPECT_EQ(std::system(py.c_str()), 0) << path;
  EXPECT_EQ(std::system(("unzip -tqq '" + path + "'").c_str()), 0) << path;
}

std::string part_bytes(size_t n, char c) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += c + std::to_string(i * 7919 % 1000) + " ";
  s.resize(n);
  return s;
}

// Entries larger and smaller than the size threshold, offsets on both
// sides of it, counts on both sides of the count threshold: each field
// overflows alone and with the others. A rewrite of the result copies
// every entry and writes one anew under the same thresholds.
TEST(ZipWriter, Zip64FormsReadBackEverywhere) {
  fixture::TempDir dir;
  const std::vector<std::string> names = {"[Content_Types].xml", "word/document.xml", "word/media/a.bin",
                                          "docProps/core.xml", "word/styles.xml"};
  const std::vector<std::string> bytes = {part_bytes(40, 'c'), part_bytes(5000, 'd'), part_bytes(300, 'm'),
                                          "", part_bytes(150, 's')};
  struct Case {
    uint64_t field, count;
  } cases[] = {{200, 0}, {1000, 0}, {0, 3}, {0, 5}, {64, 2}, {1, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE("field " + std::to_string(k.field) + ", count " + std::to_string(k.count));
    const std::string out = dir.file("z64.docx"), again = dir.file("again.docx");
    Zip64Thresholds limits(k.field, k.count);
    std::vector<fdx::PackagePart> parts;
    for (size_t i = 0; i < names.size(); ++i) parts.push_back({names[i], bytes[i]});
    ASSERT_EQ(fdx::zip_write_parts(out.c_str(), parts.data(), parts.size(), nullptr), 0) << docx_last_error();
    std::vector<fixture::Entry> got = read_with_libzip(out);
    ASSERT_EQ(got.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(got[i].name, names[i]);
      EXPECT_EQ(got[i].data, bytes[i]) << names[i];
    }
    expect_python_and_unzip_accept(out, names.size(), k.field != 0);
    // The count's threshold alone calls for the ZIP64 end record.
    if (k.count) {
      EXPECT_NE(fixture::read_file(out).find("PK\x06\x06"), std::string::npos);
    }

    const std::string held = fixture::read_file(out), doc = part_bytes(5000, 'n');
    ASSERT_EQ(docx_zip_rewrite_document(held.data(), held.size(), doc.data(), doc.size(), again.c_str()), 0)
        << docx_last_error();
    got = read_with_libzip(again);
    ASSERT_EQ(got.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(got[i].data, i == 1 ? doc : bytes[i]) << names[i];
    expect_python_and_unzip_accept(again, names.size(), k.field != 0);
  }
}

// An archive cannot hold two entries of one name: the second is refused,
// and nothing is created.
TEST(ZipWriter, SecondEntryOfANameIsRefused) {
  fixture::TempDir dir;
  const std::string out = dir.file("twice.docx");
  const fdx::PackagePart parts[] = {{"a.xml", "one"}, {"A.xml", "case differs"}, {"a.xml", "two"}};
  EXPECT_EQ(fdx::zip_write_parts(out.c_str(), parts, 3, nullptr), -1);
  EXPECT_STREQ(docx_last_error(), "failed to add zip part: a.xml");
  EXPECT_EQ(fdx::zip_write_parts(out.c_str(), parts, 2, nullptr), 0) << docx_last_error();
  EXPECT_EQ(read_with_libzip(out).size(), 2u);
}

TEST(ZipWriter, Utf8FlagFollowsTheNamesBytes) {
  const struct {
    const char *name;
    bool utf8;
  } cases[] = {
      {"word/document.xml", false},        {"", false},
      {"word/m\xc3\xa9" "dia/\xc3\xbc.bin", true}, {"ok\xe2\x82\xac.xml", true},
      {"four\xf0\x9f\x98\x80", true},      {"tab\t\xc3\xa9", true},
      {"nl\n\xc3\xa9", true},              {"del\x7f\xc3\xa9", true},
      // Shape only: an overlong form and a surrogate pass as UTF-8.
      {"over\xc0\x80", true},              {"sur\xed\xa0\x80", true},
      {"ctl\x01\xc3\xa9", false},          {"x\x1f\xc3\xa9", false},
      {"bad\xc3(", false},                 {"trunc\xc3", false},
      {"f8\xf8\x80\x80\x80\x80", false},   {"cp\x81.xml", false},
  };
  for (const auto &c : cases) EXPECT_EQ(fdx::name_is_utf8(c.name), c.utf8) << c.name;
}

}  // namespace
