// Ids and names made unique across inputs: kept where free, fresh where
// taken, and references following the definitions of their own input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/unique_ids.h"

namespace {

struct Step {
  int input;  // a new input starts when this changes
  char kind;  // 'd' define, 'r' refer
  std::string value;
  std::string expected;
};

TEST(UniqueIds, NumbersKeptWhereFreeFreshWhereTaken) {
  const std::vector<Step> steps = {
      {0, 'd', "0", "0"},   {0, 'd', "5", "5"},   {0, 'r', "5", "5"},
      {0, 'd', "5", "6"},   // a repeat inside one input is a clash too
      {0, 'r', "5", "6"},   // and its end follows the latest start
      {1, 'r', "5", "5"},   // an end before any start of its input stays
      {1, 'd', "0", "7"},   {1, 'd', "7", "8"},  // its own later 7 does not meet the fresh 7
      {1, 'r', "0", "7"},   {1, 'r', "7", "8"},  {1, 'd', "3", "3"},
      {1, 'd', "-4", "-4"}, {1, 'd', "-4", "9"}, {1, 'd', "x1", "x1"}, {1, 'd', "x1", "x1"},
      {1, 'd', "", ""},     {1, 'd', "1234567890123456789", "1234567890123456789"},
      {2, 'd', "007", "10"},  // 7 is held, however it is written
      {2, 'r', "7", "10"},
  };
  fdx::UniqueNumbers ids;
  int input = -1;
  for (const Step &s : steps) {
    SCOPED_TRACE(std::to_string(s.input) + s.kind + s.value);
    if (s.input != input) ids.next_input(), input = s.input;
    EXPECT_EQ(s.kind == 'd' ? ids.define(s.value) : ids.refer(s.value), s.expected);
  }
}

TEST(UniqueIds, NamesGetTheFirstFreeSuffix) {
  const std::vector<Step> steps = {
      {0, 'd', "_GoBack", "_GoBack"}, {0, 'd', "intro", "intro"}, {0, 'd', "_GoBack_2", "_GoBack_2"},
      {1, 'r', "intro", "intro"},  // a link before the bookmark: not renamed yet
      {1, 'd', "_GoBack", "_GoBack_3"}, {1, 'd', "intro", "intro_2"}, {1, 'r', "intro", "intro_2"},
      {1, 'r', "other", "other"},
      {2, 'r', "intro", "intro"},  // another input's renames are not this one's
      {2, 'd', "_GoBack", "_GoBack_4"}, {2, 'd', "Intro", "Intro"},
  };
  fdx::UniqueNames names;
  int input = -1;
  for (const Step &s : steps) {
    SCOPED_TRACE(std::to_string(s.input) + s.kind + s.value);
    if (s.input != input) names.next_input(), input = s.input;
    EXPECT_EQ(s.kind == 'd' ? names.define(s.value) : names.refer(s.value), s.expected);
  }
}

// A name repeated many times is renamed in linear time.
TEST(UniqueIds, ManyRepeatsOfOneName) {
  fdx::UniqueNames names;
  names.next_input();
  for (int k = 0; k < 100000; ++k) names.define("a");
  EXPECT_EQ(names.define("a"), "a_100001");
}

}  // namespace
