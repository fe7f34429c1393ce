// Every document of the real-world corpus (MANIFEST.tsv names each file and
// its kind), through the public entry points:
//   docx        opens; content in both formats, tables and info succeed,
//               tables and info are JSON; a replacement that finds nothing
//               writes a package with the same entries, byte for byte.
//   encrypted   refused with the encrypted-document message.
//   legacy-doc  refused as a Word 97-2003 document, naming the file.
//   corrupt     refused with a message, or, when the package itself is
//               sound and only its markup is broken, read leniently like a
//               docx.
// The files are spread over a few threads to keep the test quick under the
// sanitizers; every check runs on the thread that opened the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <simdjson.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fennwick_docx.h"
#include "zip_fixture.h"
#include "corpus.h"

namespace {

constexpr const char *kEncryptedMessage =
    "encrypted document (encrypted:true); password-protected DOCX is not supported";
// Private-use characters around a word: no document holds this text.
constexpr const char *kAbsentText = "\xEE\x80\x80" "fennwick-absent" "\xEE\x80\x80";

struct CorpusFile {
  std::string path;  // relative to the corpus folder
  std::string kind;
};

std::vector<CorpusFile> read_manifest(const std::string &dir) {
  std::ifstream in(dir + "/MANIFEST.tsv");
  std::vector<CorpusFile> files;
  std::string line;
  if (!std::getline(in, line)) return files;
  // Columns by header name, so an added column breaks nothing.
  std::vector<std::string> header;
  std::stringstream hs(line);
  for (std::string col; std::getline(hs, col, '\t');) header.push_back(col);
  const auto col_of = [&](const char *name) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const size_t path_col = col_of("path"), kind_col = col_of("kind");
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ls(line);
    for (std::string col; std::getline(ls, col, '\t');) cols.push_back(col);
    if (cols.size() > std::max(path_col, kind_col)) files.push_back({cols[path_col], cols[kind_col]});
  }
  return files;
}

struct Outcome {
  std::string failure;  // empty when the file behaved as its kind requires
  bool opened = false;
  bool had_tables = false;
};

class Checker {
 public:
  Checker(const std::string &dir, const std::string &out_dir) : dir_(dir), out_dir_(out_dir) {}

  Outcome check(const CorpusFile &f, size_t index) {
    Outcome o;
    const std::string path = dir_ + "/" + f.path;
    const int h = docx_open(path.c_str());
    const std::string error = docx_last_error();
    if (f.kind == "encrypted" || f.kind == "legacy-doc") {
      if (h >= 0) docx_close(h);
      const std::string expected = f.kind == "encrypted"
                                       ? std::string(kEncryptedMessage)
                                       : "legacy Word 97-2003 document (.doc) is not supported: " + path;
      if (h >= 0 || error != expected) o.failure = "expected \"" + expected + "\", got: " + error;
      return o;
    }
    if (h < 0) {
      if (f.kind != "corrupt") o.failure = "does not open: " + error;
      else if (error.empty()) o.failure = "refused without a message";
      return o;
    }
    o.opened = true;
    o.failure = read_all(h, path, out_dir_ + "/" + std::to_string(index) + ".docx", &o.had_tables);
    docx_close(h);
    return o;
  }

 private:
  std::string read_all(int h, const std::string &path, const std::string &out, bool *had_tables) {
    for (int format = 0; format <= 1; ++format)
      if (!docx_content(h, format)) return "content " + std::to_string(format) + ": " + docx_last_error();

    const char *tables = docx_tables(h);
    if (!tables) return std::string("tables: ") + docx_last_error();
    simdjson::dom::element root;
    simdjson::dom::array list;
    if (parser_.parse(tables, std::strlen(tables)).get(root) != simdjson::SUCCESS ||
        root.get_array().get(list) != simdjson::SUCCESS)
      return std::string("tables are not a JSON array: ") + tables;
    *had_tables = list.size() > 0;

    const char *info = docx_info(h);
    if (!info) return std::string("info: ") + docx_last_error();
    bool encrypted = true;
    if (parser_.parse(info, std::strlen(info)).get(root) != simdjson::SUCCESS || !root.is_object() ||
        root["encrypted"].get(encrypted) != simdjson::SUCCESS || encrypted)
      return std::string("info is not the summary object: ") + info;

    const int count = docx_text_replace(h, kAbsentText, "x", out.c_str());
    if (count != 0) return "replacement of absent text gave " + std::to_string(count) + ": " + docx_last_error();
    std::string diff = compare_packages(path, out);
    std::filesystem::remove(out);
    return diff;
  }

  // The copy holds the source's entries, less directories, in the same
  // order under the same names with the same bytes; the main document part
  // is one of them, so it is unchanged too.
  static std::string compare_packages(const std::string &source, const std::string &copy) {
    try {
      std::vector<fixture::Entry> want = fixture::read_zip(source), got = fixture::read_zip(copy);
      std::erase_if(want, [](const fixture::Entry &e) { return e.directory; });
      if (want.size() != got.size())
        return "copy has " + std::to_string(got.size()) + " entries, source " + std::to_string(want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        if (want[i].name != got[i].name) return "entry " + std::to_string(i) + " is " + got[i].name + ", not " + want[i].name;
        if (want[i].data != got[i].data) return "entry " + want[i].name + " changed in the copy";
      }
    } catch (const std::exception &e) {
      return std::string("reading back: ") + e.what();
    }
    return {};
  }

  std::string dir_, out_dir_;
  simdjson::dom::parser parser_;
};

TEST(Corpus, EveryFileBehavesAsItsKind) {
  const std::string dir = fixture::corpus_dir();
  FDX_REQUIRE_CORPUS(dir);
  const std::vector<CorpusFile> files = read_manifest(dir);
  ASSERT_FALSE(files.empty());

  fixture::TempDir out;
  std::vector<Outcome> outcomes(files.size());
  std::atomic<size_t> next{0};
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      Checker checker(dir, out.path());
      for (size_t i; (i = next++) < files.size();) outcomes[i] = checker.check(files[i], i);
    });
  }
  for (std::thread &t : pool) t.join();

  struct Tally {
    int files = 0, opened = 0, ok = 0;
  };
  std::map<std::string, Tally> by_kind;
  int with_tables = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    Tally &t = by_kind[files[i].kind];
    ++t.files;
    t.opened += outcomes[i].opened;
    t.ok += outcomes[i].failure.empty();
    with_tables += outcomes[i].had_tables;
    EXPECT_TRUE(outcomes[i].failure.empty()) << files[i].kind << " " << files[i].path << ": " << outcomes[i].failure;
  }
  std::printf("corpus: %zu files, %d with tables\n", files.size(), with_tables);
  for (const auto &[kind, t] : by_kind)
    std::printf("  %-10s %4d files, %4d opened, %4d as expected\n", kind.c_str(), t.files, t.opened, t.ok);
  EXPECT_EQ(by_kind["docx"].opened, by_kind["docx"].files);
}

}  // namespace
