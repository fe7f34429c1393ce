// What docx_open says of inputs that are no DOCX package: directories,
// pipes and devices (refused at once, never waited on), and compound files,
// where a Word 97-2003 document is told apart from a protected package by
// the names in the file's directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint8_t kStorage = 1, kStream = 2, kRoot = 5;

struct CfbEntry {
  std::string name;
  uint8_t type;
  uint32_t left = kNone, right = kNone, child = kNone;
};

void put32(std::string &s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
}
void put16(std::string &s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// A compound file of sectors of 2^shift bytes: the FAT in sector 0, the
// directory in the sectors after it. With `looped` the directory's chain
// runs back to its start instead of ending.
std::string compound_file(const std::vector<CfbEntry> &entries, unsigned shift = 9, bool looped = false) {
  const size_t ss = size_t{1} << shift, per_sector = ss / 128;
  const size_t dir_sectors = (entries.size() + per_sector - 1) / per_sector;
  std::string file(ss * (2 + dir_sectors), '\0');
  file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  put16(file, 0x18, 0x3E);
  put16(file, 0x1A, shift == 9 ? 3 : 4);
  put16(file, 0x1C, 0xFFFE);
  put16(file, 0x1E, shift);
  put16(file, 0x20, 6);
  put32(file, 0x2C, 1);  // one FAT sector
  put32(file, 0x30, 1);  // the directory starts in sector 1
  put32(file, 0x38, 4096);
  put32(file, 0x3C, kEndOfChain);
  put32(file, 0x44, kEndOfChain);
  for (size_t k = 0; k < 109; ++k) put32(file, 0x4C + 4 * k, k == 0 ? 0 : kNone);
  const size_t fat = ss;  // sector 0
  for (size_t k = 0; k < ss / 4; ++k) put32(file, fat + 4 * k, kNone);
  put32(file, fat, kFatSector);
  for (size_t d = 1; d <= dir_sectors; ++d)
    put32(file, fat + 4 * d, d < dir_sectors ? static_cast<uint32_t>(d + 1) : looped ? 1 : kEndOfChain);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t at = ss * 2 + 128 * i;
    const CfbEntry &e = entries[i];
    for (size_t c = 0; c < e.name.size(); ++c) put16(file, at + 2 * c, static_cast<unsigned char>(e.name[c]));
    put16(file, at + 0x40, static_cast<uint32_t>(2 * (e.name.size() + 1)));
    file[at + 0x42] = static_cast<char>(e.type);
    put32(file, at + 0x44, e.left);
    put32(file, at + 0x48, e.right);
    put32(file, at + 0x4C, e.child);
    put32(file, at + 0x74, kEndOfChain);
  }
  return file;
}

const std::string kEncrypted = "encrypted document (encrypted:true); password-protected DOCX is not supported";

TEST(Inputs, CompoundFilesNameWhatTheyAre) {
  // Many root streams spread the directory over several sectors: the
  // right-sibling chain reaches the last entry.
  std::vector<CfbEntry> many{{"Root Entry", kRoot, kNone, kNone, 1}};
  for (uint32_t k = 1; k < 12; ++k) many.push_back({"Stream" + std::to_string(k), kStream, kNone, k + 1});
  many.push_back({"WordDocument", kStream});
  const struct {
    const char *name;
    std::string bytes;
    bool legacy;
  } cases[] = {
      {"Word 97-2003",
       compound_file({{"Root Entry", kRoot, kNone, kNone, 1}, {"WordDocument", kStream, 2, 3}, {"1Table", kStream},
                      {"\x05SummaryInformation", kStream}}),
       true},
      {"4096-byte sectors", compound_file({{"Root Entry", kRoot, kNone, kNone, 1}, {"WordDocument", kStream}}, 12),
       true},
      {"name in another case", compound_file({{"Root Entry", kRoot, kNone, kNone, 1}, {"worddocument", kStream}}), true},
      {"directory over several sectors", compound_file(many), true},
      {"protected package",
       compound_file({{"Root Entry", kRoot, kNone, kNone, 1}, {"EncryptionInfo", kStream, kNone, 2},
                      {"EncryptedPackage", kStream}}),
       false},
      {"both streams", compound_file({{"Root Entry", kRoot, kNone, kNone, 1}, {"WordDocument", kStream, kNone, 2},
                                      {"EncryptedPackage", kStream}}),
       false},
      {"WordDocument in an embedded storage",
       compound_file({{"Root Entry", kRoot, kNone, kNone, 1}, {"Workbook", kStream, kNone, 2},
                      {"MBD0001", kStorage, kNone, kNone, 3}, {"WordDocument", kStream}}),
       false},
      {"a storage named WordDocument",
       compound_file({{"Root Entry", kRoot, kNone, kNone, 1}, {"WordDocument", kStorage}}), false},
      {"directory chain that loops", compound_file(many, 9, true), false},
      {"sibling links that loop",
       compound_file({{"Root Entry", kRoot, kNone, kNone, 1}, {"A", kStream, 2, 2}, {"B", kStream, 1, 1}}), false},
      {"signature only", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'), false},
  };
  fixture::TempDir dir;
  const std::string path = dir.file("old.doc");
  for (const auto &c : cases) {
    fixture::write_file(path, c.bytes);
    EXPECT_EQ(docx_detect_encrypted(c.bytes.data(), c.bytes.size()), 1) << c.name;
    EXPECT_EQ(docx_open(path.c_str()), -1) << c.name;
    EXPECT_EQ(docx_last_error(),
              c.legacy ? "legacy Word 97-2003 document (.doc) is not supported: " + path : kEncrypted)
        << c.name;
    // A merge names the file in either message.
    const std::string list = "[\"" + path + "\"]", out = dir.file("merged.docx");
    EXPECT_EQ(docx_merge(list.c_str(), out.c_str()), 0) << c.name;
    EXPECT_EQ(docx_last_error(), c.legacy ? "legacy Word 97-2003 document (.doc) is not supported: " + path
                                          : "encrypted document in merge list: " + path + " (encrypted:true)")
        << c.name;
  }
}

// docx_open of `path` on a thread, given a few seconds: an input that
// blocks the open fails the check instead of hanging the test.
std::string open_failure(const std::string &path) {
  auto opened = std::async(std::launch::async, [path] {
    const int h = docx_open(path.c_str());
    docx_close(h);
    return h < 0 ? std::string(docx_last_error()) : std::string("opened");
  });
  if (opened.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    const int unblock = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // a writer ends a FIFO's wait
    const std::string late = opened.get();
    if (unblock >= 0) close(unblock);
    return "blocked, then: " + late;
  }
  return opened.get();
}

TEST(Inputs, WhatIsNoRegularFileIsRefusedAtOnce) {
  fixture::TempDir dir;
  const std::string folder = dir.file("d.docx"), fifo = dir.file("pipe.docx"), good = dir.file("good.docx");
  const std::string to_folder = dir.file("to-folder.docx"), to_good = dir.file("to-good.docx");
  std::filesystem::create_directory(folder);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fixture::write_docx(good, fixture::document_xml("<w:p><w:r><w:t>ok</w:t></w:r></w:p>"));
  std::filesystem::create_symlink(folder, to_folder);
  std::filesystem::create_symlink(good, to_good);
  const struct {
    std::string path, message;
  } cases[] = {
      {folder, "cannot open file: " + folder + " (Is a directory)"},
      {dir.path(), "cannot open file: " + dir.path() + " (Is a directory)"},
      {to_folder, "cannot open file: " + to_folder + " (Is a directory)"},
      {fifo, "cannot open file: " + fifo + " (not a regular file)"},
      {"/dev/null", "cannot open file: /dev/null (not a regular file)"},
      {to_good, "opened"},
  };
  for (const auto &c : cases) EXPECT_EQ(open_failure(c.path), c.message);
  // A merge reads its inputs the same way.
  const std::string list = "[\"" + good + "\",\"" + fifo + "\"]", out = dir.file("merged.docx");
  EXPECT_EQ(docx_merge(list.c_str(), out.c_str()), 0);
  EXPECT_EQ(docx_last_error(), "cannot open file: " + fifo + " (not a regular file)");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
