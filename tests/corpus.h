// Where the real-world documents are: FDX_CORPUS_DIR in the environment at
// test time, else the folder the build was configured with (empty when it
// found none). A test that needs them skips with a message saying how to
// provide them, so a run without them is never mistaken for a full one.
#ifndef FDX_TESTS_CORPUS_H
#define FDX_TESTS_CORPUS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fixture {

inline std::string corpus_dir() {
  const char *env = std::getenv("FDX_CORPUS_DIR");
  return env && *env ? env : FDX_CORPUS_DIR;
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
