// Loading files, recognising encrypted packages and extracting parts.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

using fixture::Entry;

struct Extracted {
  char *data = nullptr;
  size_t len = 0;
  ~Extracted() { std::free(data); }
};

std::string extract(const std::string &zip, const char *name, bool *ok) {
  Extracted e;
  e.data = docx_zip_extract(zip.data(), zip.size(), name, &e.len);
  *ok = e.data != nullptr;
  if (!e.data) return docx_last_error();
  EXPECT_EQ(e.data[e.len], '\0');
  return std::string(e.data, e.len);
}

TEST(ReadFile, ReadsWholeFilesUpToTheLimit) {
  fixture::TempDir dir;
  char *data = reinterpret_cast<char *>(1);
  size_t len = 7;

  fixture::write_file(dir.file("empty"), "");
  ASSERT_EQ(docx_read_file(dir.file("empty").c_str(), &data, &len), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(data[0], '\0');
  std::free(data);

  // Sparse files: exactly the limit is read, one byte more is refused.
  const std::string limit = dir.file("limit"), over = dir.file("over");
  ASSERT_EQ(truncate((fixture::write_file(limit, ""), limit.c_str()), DOCX_MAX_FILE), 0);
  ASSERT_EQ(docx_read_file(limit.c_str(), &data, &len), 0);
  EXPECT_EQ(len, static_cast<size_t>(DOCX_MAX_FILE));
  std::free(data);
  ASSERT_EQ(truncate((fixture::write_file(over, ""), over.c_str()), DOCX_MAX_FILE + 1), 0);
  EXPECT_EQ(docx_read_file(over.c_str(), &data, &len), -1);
  EXPECT_EQ(std::string(docx_last_error()), "file exceeds 200MB limit: " + over);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0u);

  const std::string missing = dir.file("missing.docx");
  EXPECT_EQ(docx_read_file(missing.c_str(), &data, &len), -1);
  EXPECT_EQ(std::string(docx_last_error()), "cannot open file: " + missing + " (No such file or directory)");

  // A directory opens as a stream on Linux; it is named for what it is,
  // not as a file past the limit.
  const std::string folder = dir.file("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(docx_read_file(folder.c_str(), &data, &len), -1);
  EXPECT_EQ(std::string(docx_last_error()), "cannot open file: " + folder + " (Is a directory)");
  EXPECT_EQ(data, nullptr);
}

TEST(Encrypted, CompoundFilesAndEncryptionEntries) {
  const std::string magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  EXPECT_EQ(docx_detect_encrypted(magic.data(), 8), 1);
  EXPECT_EQ(docx_detect_encrypted((magic + "rest").data(), 12), 1);
  EXPECT_EQ(docx_detect_encrypted(magic.data(), 7), 0);
  EXPECT_EQ(docx_detect_encrypted("", 0), 0);
  EXPECT_EQ(docx_detect_encrypted("not a zip at all, really not", 28), 0);

  struct Case {
    const char *entry;
    int expect;
  } cases[] = {
      {"EncryptionInfo", 1},
      {"meta/EncryptionInfo", 0},
      {"encryptionInfo", 0},
      {"EncryptedPackage", 1},
      {"x/EncryptedPackage.bin", 1},
      {"encryptedpackage", 0},
      {"word/document.xml", 0},
  };
  for (const Case &c : cases) {
    std::string zip = fixture::zip_bytes({{c.entry, "data"}});
    EXPECT_EQ(docx_detect_encrypted(zip.data(), zip.size()), c.expect) << c.entry;
  }
}

TEST(Extract, FindsPartsIgnoringCaseAndSkipsDirectories) {
  std::string zip = fixture::zip_bytes({{"Word/", "", true, true},
                                        {"WORD/Document.XML", "<doc/>"},
                                        {"docProps/core.xml", "stored core", false}});
  bool ok = false;
  EXPECT_EQ(extract(zip, "word/document.xml", &ok), "<doc/>");
  EXPECT_TRUE(ok);
  EXPECT_EQ(extract(zip, "docProps/core.xml", &ok), "stored core");
  EXPECT_TRUE(ok);
  EXPECT_EQ(extract(zip, "word/", &ok), "missing part in DOCX: word/");
  EXPECT_FALSE(ok);
  EXPECT_EQ(extract(zip, "word/styles.xml", &ok), "missing part in DOCX: word/styles.xml");
}

// Deflated parts are inflated where the archive holds them once the
// central directory and the local header agree on where that is; a layout
// that could mislead that reading must still give libzip's answer.
TEST(Extract, FindsStoredBytesWhateverTheArchiveAroundThem) {
  const std::string part(5000, 'x');
  const std::string plain = fixture::zip_bytes({{"a.txt", "first"}, {"word/document.xml", part}});
  // An archive comment that holds an end record of its own.
  const std::string comment = std::string("PK\5\6", 4) + std::string(18, '\0') + "tail";
  std::string with_comment = plain;
  with_comment[with_comment.size() - 2] = static_cast<char>(comment.size());
  const std::string commented = with_comment + comment;
  for (const std::string &zip : {plain, commented}) {
    bool ok = false;
    EXPECT_EQ(extract(zip, "word/document.xml", &ok), part);
    EXPECT_TRUE(ok);
    EXPECT_EQ(extract(zip, "a.txt", &ok), "first");
  }
}

TEST(Extract, RefusesBytesThatAreNoArchive) {
  bool ok = true;
  for (std::string bytes : {std::string(), std::string("PK\x05\x06", 4), std::string(100, 'x')}) {
    EXPECT_EQ(extract(bytes, "word/document.xml", &ok), "not a valid ZIP/DOCX archive");
    EXPECT_FALSE(ok);
  }
  // An end record alone is a valid archive with no entries.
  std::string only_end("PK\x05\x06", 4);
  only_end.append(18, '\0');
  EXPECT_EQ(extract(only_end, "word/document.xml", &ok), "missing part in DOCX: word/document.xml");
}

// Offsets of the fields this test tampers with, for the single entry of a
// small archive: local header at 0, central directory after the data.
struct Layout {
  size_t local = 0, central = 0;
};

Layout single_entry_layout(const std::string &zip) {
  Layout l;
  size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  uint32_t cd;
  std::memcpy(&cd, zip.data() + eocd + 16, 4);
  l.central = cd;
  return l;
}

void put32(std::string &zip, size_t at, uint32_t v) { std::memcpy(zip.data() + at, &v, 4); }

TEST(Extract, DetectsCorruptDataAndCrcMismatch) {
  for (bool deflate : {true, false}) {
    std::string zip = fixture::zip_bytes({{"word/document.xml", std::string(2000, 'a') + "tail", deflate}});
    Layout l = single_entry_layout(zip);
    put32(zip, l.central + 16, 0x12345678);  // central CRC
    put32(zip, l.local + 14, 0x12345678);    // local CRC
    bool ok = true;
    EXPECT_EQ(extract(zip, "word/document.xml", &ok), "missing part in DOCX: word/document.xml") << deflate;
    EXPECT_FALSE(ok);
  }
}

// A source of n zero bytes that never holds them in memory.
zip_int64_t zeros(void *ud, void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto *left = static_cast<uint64_t *>(ud);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: return 0;
    case ZIP_SOURCE_READ: {
      uint64_t n = len < *left ? len : *left;
      std::memset(data, 0, n);
      *left -= n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_init(static_cast<zip_stat_t *>(data));
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default: return -1;
  }
}

std::string zero_bomb(uint64_t size) {
  fixture::TempDir dir;
  std::string path = dir.file("bomb.zip");
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  uint64_t left = size;
  zip_source_t *src = zip_source_function(za, zeros, &left);
  zip_file_add(za, "word/document.xml", src, 0);
  EXPECT_EQ(zip_close(za), 0);
  return fixture::read_file(path);
}

long peak_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

TEST(Extract, RefusesDecompressionBombsWithoutAllocatingThem) {
  // 64 MiB of zeros deflate to about 64 KiB.
  std::string zip = zero_bomb(64u << 20);
  Layout l = single_entry_layout(zip);
  long before = peak_rss_kb();
  bool ok = true;

  // Declared far beyond the part limit (about 4 GiB): refused outright.
  std::string huge = zip;
  put32(huge, l.central + 24, 0xFFFFFFFEu);
  put32(huge, l.local + 22, 0xFFFFFFFEu);
  EXPECT_EQ(extract(huge, "word/document.xml", &ok), "missing part in DOCX: word/document.xml");
  EXPECT_FALSE(ok);

  // Declared smaller than the data inflates to: the inflater stops at the
  // declared size and the part is refused.
  std::string liar = zip;
  put32(liar, l.central + 24, 1u << 20);
  put32(liar, l.local + 22, 1u << 20);
  EXPECT_EQ(extract(liar, "word/document.xml", &ok), "missing part in DOCX: word/document.xml");
  EXPECT_FALSE(ok);

  // Declared within the limit but beyond what deflate can expand to.
  std::string inflated_claim = zip;
  put32(inflated_claim, l.central + 24, 900u << 20);
  put32(inflated_claim, l.local + 22, 900u << 20);
  EXPECT_EQ(extract(inflated_claim, "word/document.xml", &ok), "missing part in DOCX: word/document.xml");

  EXPECT_LT(peak_rss_kb() - before, 16 * 1024) << "peak memory grew by more than 16 MiB";

  // The honest archive still extracts.
  Extracted e;
  e.data = docx_zip_extract(zip.data(), zip.size(), "word/document.xml", &e.len);
  ASSERT_NE(e.data, nullptr);
  EXPECT_EQ(e.len, 64u << 20);
}

}  // namespace
