// Where the real-world documents are: FDX_CORPUS_DIR in the environment at
// test time, else the folder the build was configured with (empty when it
// found none). A test that needs them skips with a message saying how to
// provide them, so a run without them is never mistaken for a full one.
#ifndef FDX_TESTS_CORPUS_H
#define FDX_TESTS_CORPUS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fixture {

inline std::string corpus_dir() {
  const char *env = std::getenv("FDX_CORPUS_DIR");
  return env && *env ? env : FDX_CORPUS_DIR;
}

// Paths, relative to corpus_dir(), of the entries MANIFEST.tsv lists as of
// kind "docx" (its columns: path ... kind), in its order.
inline std::vector<std::string> corpus_packages() {
  std::vector<std::string> paths;
  std::ifstream manifest(corpus_dir() + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
    if (cols.size() > 6 && cols[6] == "docx") paths.push_back(cols[0]);
  }
  return paths;
}

}  // namespace fixture

// Ends the current test as skipped unless `dir` holds the corpus.
#define FDX_REQUIRE_CORPUS(dir)                                                                      \
  do {                                                                                               \
    if (!std::filesystem::exists(std::string(dir) + "/MANIFEST.tsv"))                                \
      GTEST_SKIP() << "no corpus at '" << (dir)                                                      \
                   << "': set FDX_CORPUS_DIR to the folder holding MANIFEST.tsv, or put it at "      \
                      "../shared/corpus beside the checkout";                                        \
  } while (0)

#endif
