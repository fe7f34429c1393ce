// The three readers over every real-world package of the shared corpus:
// each call succeeds, and the JSON results parse (simdjson also rejects
// invalid UTF-8) with the shapes callers rely on.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fennwick_docx.h"
#include "corpus.h"

namespace {

// The ASSERT macros return from this helper only, so a wrong shape ends the check of one result
// while the calling test goes on. Empty arrays pass on each level: no tables, a table without
// rows, a row without cells.
void expect_tables_shape(simdjson::dom::element root) {
  ASSERT_TRUE(root.is_array());
  for (simdjson::dom::element table : root.get_array()) {
    ASSERT_TRUE(table.is_array());
    for (simdjson::dom::element row : table.get_array()) {
      ASSERT_TRUE(row.is_array());
      for (simdjson::dom::element cell : row.get_array()) ASSERT_TRUE(cell.is_string());
    }
  }
}

void expect_info_shape(simdjson::dom::element root) {
  ASSERT_TRUE(root.is_object());
  // The order is part of the check: the field at position i must bear keys[i], and the switch
  // picks the type test by the same i.
  const std::vector<std::string_view> keys = {"paragraphs", "tables", "images", "styles",
                                              "title",      "author", "created", "encrypted"};
  size_t i = 0;
  for (simdjson::dom::key_value_pair field : root.get_object()) {
    // Guards keys[i] against a ninth field; a missing field shows up in the count after the loop.
    ASSERT_LT(i, keys.size());
    EXPECT_EQ(field.key, keys[i]);
    switch (i) {
      case 0:
      case 1:
      case 2: {
        // Starts below zero so that a failed read also fails the range check.
        int64_t n = -1;
        EXPECT_EQ(field.value.get_int64().get(n), simdjson::SUCCESS);
        EXPECT_GE(n, 0);
        break;
      }
      case 3: {
        simdjson::dom::array styles;
        ASSERT_EQ(field.value.get_array().get(styles), simdjson::SUCCESS);
        EXPECT_LE(styles.size(), 64u);
        for (simdjson::dom::element style : styles) EXPECT_TRUE(style.is_string());
        break;
      }
      case 7: {
        bool encrypted = true;
        EXPECT_EQ(field.value.get_bool().get(encrypted), simdjson::SUCCESS);
        EXPECT_FALSE(encrypted);
        break;
      }
      // Positions 4 to 6, title, author and created, must be strings even when the package has no
      // value for them.
      default:
        EXPECT_TRUE(field.value.is_string());
    }
    ++i;
  }
  EXPECT_EQ(i, keys.size());
}

TEST(Corpus, EveryPackageReads) {
  FDX_REQUIRE_CORPUS(fixture::corpus_dir());
  const std::vector<std::string> packages = fixture::corpus_packages();
  ASSERT_FALSE(packages.empty());
  simdjson::dom::parser parser;
  for (const std::string &rel : packages) {
    SCOPED_TRACE(rel);
    const std::string path = fixture::corpus_dir() + "/" + rel;
    const int h = docx_open(path.c_str());
    ASSERT_GE(h, 0) << docx_last_error();
    for (int format : {0, 1}) EXPECT_NE(docx_content(h, format), nullptr) << docx_last_error();

    const char *tables = docx_tables(h);
    ASSERT_NE(tables, nullptr) << docx_last_error();
    simdjson::dom::element root;
    // The parser owns the parsed tree, and its next parse invalidates root, so the tables are
    // checked before the info is parsed.
    ASSERT_EQ(parser.parse(std::string(tables)).get(root), simdjson::SUCCESS) << tables;
    expect_tables_shape(root);

    const char *info = docx_info(h);
    ASSERT_NE(info, nullptr) << docx_last_error();
    ASSERT_EQ(parser.parse(std::string(info)).get(root), simdjson::SUCCESS) << info;
    expect_info_shape(root);
    docx_close(h);
  }
}

}  // namespace
