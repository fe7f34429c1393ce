// The walk's text-to-number map: every key stored is found with its
// number across the table's growth, keys that differ only in length or in
// a late byte stay apart, and a key never stored is not found.
#include <gtest/gtest.h>

#include <string>

#include "write/text_ids.h"

namespace {

TEST(TextIds, FindsWhatWasStoredAcrossGrowth) {
  fdx::TextIds ids;
  EXPECT_EQ(ids.find("anything"), nullptr);
  ids.insert("", 7);
  const std::string base = "https://example.com/doc/";
  for (int i = 0; i < 20000; ++i) ids.insert(base + std::to_string(i), i + 10);
  EXPECT_EQ(ids.size(), 20001u);
  for (int i = 0; i < 20000; ++i) {
    const int *v = ids.find(base + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i + 10);
  }
  ASSERT_NE(ids.find(""), nullptr);
  EXPECT_EQ(*ids.find(""), 7);
  for (const std::string &missing : {base, base + "20000", base + "1 ", std::string("https")})
    EXPECT_EQ(ids.find(missing), nullptr) << missing;
  // The number can be changed where it is stored.
  ++*ids.find(base + "5");
  EXPECT_EQ(*ids.find(base + "5"), 16);
}

}  // namespace
