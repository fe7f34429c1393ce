// The archive directory against libzip: wherever the directory says it is
// certain, every reading call must answer exactly as it does through
// libzip on the same bytes (which is how every archive was read before),
// and libzip must accept the bytes at all. Over the real-world corpus and
// over many damaged copies of small packages in every shape a writer
// gives them, since a damaged header is where two readers part ways.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"
#include "fennwick_docx.h"
#include "package/package.h"
#include "package/zip_directory.h"
#include "zip_fixture.h"

namespace {

// The same bytes read only through libzip, as every archive was before
// (what is shorter than an end record was never offered to it).
fdx::Archive through_libzip(const std::string &bytes) {
  fdx::Archive ar;
  if (bytes.size() < 22) return ar;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t *za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  zip_error_fini(&err);
  if (!za) {
    if (src) zip_source_free(src);
    return ar;
  }
  ar.zip.reset(za);
  ar.data = bytes.data();
  ar.bytes = bytes.size();
  return ar;
}

std::string block(const fdx::MallocPtr<char> &p, size_t n) { return p ? std::string(p.get(), n) : "<null>"; }

// Every reading call on both archives, the first difference reported.
void expect_same_readings(const fdx::Archive &ours, const fdx::Archive &theirs, const std::string &what) {
  SCOPED_TRACE(what);
  const uint64_t n = fdx::entry_count(ours);
  ASSERT_EQ(n, fdx::entry_count(theirs));
  for (uint64_t i = 0; i < n; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    const std::string_view name = fdx::entry_name(ours, i);
    ASSERT_TRUE(name.data());
    ASSERT_EQ(name, fdx::entry_name(theirs, i));
    EXPECT_EQ(fdx::is_directory(ours, i), fdx::is_directory(theirs, i));
    fdx::EntryInfo a, b;
    ASSERT_TRUE(fdx::entry_info(ours, i, &a));
    ASSERT_TRUE(fdx::entry_info(theirs, i, &b));
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.comp_size, b.comp_size);
    EXPECT_EQ(a.crc, b.crc);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.encrypted, b.encrypted);
    size_t la = 0, lb = 0;
    fdx::MallocPtr<char> ea = fdx::extract_entry(ours, i, &la), eb = fdx::extract_entry(theirs, i, &lb);
    EXPECT_EQ(block(ea, la), block(eb, lb));
    fdx::MallocPtr<char> pa = fdx::extract_prefix(ours, i, 16, &la), pb = fdx::extract_prefix(theirs, i, 16, &lb);
    EXPECT_EQ(block(pa, la), block(pb, lb));
    EXPECT_EQ(fdx::verify_entry(ours, i), fdx::verify_entry(theirs, i));
    // The stored bytes in place are the ones libzip reads out raw.
    size_t held = 0;
    const char *stored = fdx::stored_entry_data(ours, i, &held);
    ASSERT_TRUE(stored);
    std::string raw(held, '\0');
    zip_file_t *f = zip_fopen_index(theirs.zip.get(), i, ZIP_FL_COMPRESSED);
    const zip_int64_t got = f ? zip_fread(f, raw.data(), held) : -1;
    if (f) zip_fclose(f);
    if (got == static_cast<zip_int64_t>(held)) {
      EXPECT_EQ(std::string(stored, held), raw);
    }
  }
  const int64_t main = fdx::locate_main_part(ours);
  EXPECT_EQ(main, fdx::locate_main_part(theirs));
  if (main >= 0) {
    EXPECT_EQ(fdx::duplicate_entry(ours, main), fdx::duplicate_entry(theirs, main));
  }
  EXPECT_EQ(fdx::locate(ours, fdx::kCorePart), fdx::locate(theirs, fdx::kCorePart));
}

// The public calls on the bytes, against what libzip's reading of them
// composes to.
void expect_same_public_results(const std::string &bytes, const fdx::Archive &theirs, const std::string &what) {
  SCOPED_TRACE(what);
  for (std::string_view part : {fdx::kMainPart, fdx::kCorePart}) {
    const std::string name(part);
    size_t len = 0;
    fdx::MallocPtr<char> got(docx_zip_extract(bytes.data(), bytes.size(), name.c_str(), &len));
    std::string want = "not a valid ZIP/DOCX archive";
    if (theirs) {
      const int64_t i = fdx::locate(theirs, part);
      size_t n = 0;
      fdx::MallocPtr<char> e = i >= 0 ? fdx::extract_entry(theirs, static_cast<uint64_t>(i), &n) : nullptr;
      want = e ? std::string(e.get(), n) : "missing part in DOCX: " + name;
    }
    EXPECT_EQ(got ? std::string(got.get(), len) : std::string(docx_last_error()), want);
  }
  // A compound file (an encrypted package, or a legacy document) is told
  // by its first bytes, before any archive reading.
  bool encrypted = bytes.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0;
  for (uint64_t i = 0; theirs && i < fdx::entry_count(theirs); ++i) {
    const std::string_view nm = fdx::entry_name(theirs, i).substr(0, 511);
    encrypted = encrypted || nm == "EncryptionInfo" || nm.find("EncryptedPackage") != std::string_view::npos;
  }
  EXPECT_EQ(docx_detect_encrypted(bytes.data(), bytes.size()), encrypted ? 1 : 0);
}

// Checks one archive's bytes; true when the directory was certain.
bool check(const std::string &bytes, const std::string &what) {
  const fdx::Archive ours = fdx::open_archive(bytes.data(), bytes.size());
  const fdx::Archive theirs = through_libzip(bytes);
  expect_same_public_results(bytes, theirs, what);
  if (!ours.certain) {
    EXPECT_EQ(static_cast<bool>(ours), static_cast<bool>(theirs)) << what;
    return false;
  }
  EXPECT_FALSE(ours.zip) << what << ": a certain directory opened libzip";
  if (!theirs) {
    ADD_FAILURE() << what << ": the directory is certain of bytes libzip refuses";
    return true;
  }
  expect_same_readings(ours, theirs, what);
  return true;
}

uint32_t le32(const std::string &b, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(k)]);
  return v;
}

// The byte ranges where a damaged byte changes how an archive is read:
// the end record, the whole central directory, every local header with
// its name and extra field, and the first bytes of each entry's data.
std::vector<std::pair<size_t, size_t>> header_ranges(const std::string &b) {
  std::vector<std::pair<size_t, size_t>> ranges;
  const size_t eocd = b.rfind(std::string("PK\5\6", 4));
  if (eocd == std::string::npos) return ranges;
  ranges.emplace_back(eocd, b.size());
  const size_t cd = std::min<size_t>(le32(b, eocd + 16), eocd);
  ranges.emplace_back(cd, eocd);
  for (size_t at = b.find(std::string("PK\3\4", 4)); at != std::string::npos && at < cd;
       at = b.find(std::string("PK\3\4", 4), at + 4)) {
    const size_t n = static_cast<unsigned char>(b[at + 26]) | static_cast<unsigned char>(b[at + 27]) << 8;
    const size_t e = static_cast<unsigned char>(b[at + 28]) | static_cast<unsigned char>(b[at + 29]) << 8;
    ranges.emplace_back(at, std::min(cd, at + 30 + n + e + 2));
  }
  return ranges;
}

std::string variants_dir() { return FDX_ZIP_VARIANTS_DIR; }

std::vector<std::string> variant_names() {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(variants_dir())) names.push_back(e.path().stem());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ZipDirectory, ReadsTheUsualShapesItselfAndLeavesTheRestToLibzip) {
  // What the directory serves itself; the others are left to libzip whole.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"bzip2", false},  {"comment", true},     {"deflated", true}, {"descriptor", true},
      {"directory", true}, {"duplicate", true}, {"empty", true},    {"extra_field", true},
      {"raw_name", true}, {"stored", true},     {"utf8_name", true}, {"zip64", false},
      {"nested", true},   {"local_zip64", true},  {"odd_names", true},
  };
  for (const auto &[name, certain] : expected) {
    const std::string bytes = fixture::read_file(variants_dir() + "/" + name + ".zip");
    EXPECT_EQ(check(bytes, name), certain) << name;
  }
  EXPECT_EQ(variant_names().size(), expected.size());
}

TEST(ZipDirectory, AgreesWithLibzipOnDamagedCopies) {
  for (const std::string &name : variant_names()) {
    const std::string good = fixture::read_file(variants_dir() + "/" + name + ".zip");
    size_t cases = 0, certain = 0;
    auto one = [&](const std::string &bytes, const std::string &what) {
      ++cases;
      certain += check(bytes, name + ": " + what) ? 1 : 0;
    };
    for (const auto &[from, to] : header_ranges(good)) {
      for (size_t at = from; at < to; ++at) {
        for (unsigned char v : {0x00, 0x01, 0x80, 0xFF}) {
          std::string bad = good;
          bad[at] = static_cast<char>(bad[at] == static_cast<char>(v) ? bad[at] ^ 0x10 : v);
          one(bad, "byte " + std::to_string(at) + " = " + std::to_string(v));
        }
      }
    }
    for (size_t cut = 0; cut < good.size(); cut += cut + 64 < good.size() ? 7 : 1)
      one(good.substr(0, cut), "cut to " + std::to_string(cut));
    const std::string end_record("PK\5\6\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    const std::string own_end = good.substr(good.size() - 22);
    for (const std::string &tail : {std::string(1, 'x'), std::string(22, '\0'), end_record, own_end})
      one(good + tail, "appended " + std::to_string(tail.size()));
    for (const std::string &head : {std::string(1, '\0'), std::string(64, 'x'), end_record})
      one(head + good, "prepended " + std::to_string(head.size()));
    // Some damage must leave the directory certain, or the check shows
    // nothing: a flipped CRC or date, say.
    if (name != "bzip2" && name != "zip64" && name != "empty") {
      EXPECT_GT(certain, 0u) << name;
    }
    RecordProperty(name, std::to_string(certain) + " of " + std::to_string(cases) + " certain");
  }
}

TEST(ZipDirectory, AgreesWithLibzipOnEveryCorpusFile) {
  const std::string dir = fixture::corpus_dir();
  FDX_REQUIRE_CORPUS(dir);
  size_t files = 0, certain = 0;
  std::vector<std::string> uncertain_packages;
  const std::vector<std::string> packages = fixture::corpus_packages();
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.file_size() > (size_t{64} << 20)) continue;
    const std::string rel = std::filesystem::relative(e.path(), dir).string();
    ++files;
    if (check(fixture::read_file(e.path().string()), rel)) {
      ++certain;
    } else if (std::find(packages.begin(), packages.end(), rel) != packages.end()) {
      uncertain_packages.push_back(rel);
    }
  }
  EXPECT_GT(certain, 0u);
  // Every real package is one the directory reads itself: a rule that
  // sends them to libzip costs every reading its start.
  EXPECT_TRUE(uncertain_packages.empty()) << uncertain_packages.size() << " packages left to libzip, first "
                                          << uncertain_packages.front();
  RecordProperty("certain", std::to_string(certain) + " of " + std::to_string(files));
}

}  // namespace
