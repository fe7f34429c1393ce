// One run of the replace planner over a part, as the checks that hold its
// quicker ways to the one pass and the general way take it, and the part
// they wrap their bodies in.
#ifndef FENNWICK_TESTS_INTERNAL_PAIR_REPLACE_H
#define FENNWICK_TESTS_INTERNAL_PAIR_REPLACE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/owners.h"
#include "edit/docx_replace.h"

namespace pair_replace {

struct Result {
  int rc;
  bool changed;
  std::string out;
  int32_t total;
  std::vector<int32_t> counts;
};

struct Options {
  bool match_case = true;
  bool whole_word = false;
  const fdx::HelperThread *helper = nullptr;
  bool general_only = false;  // the quick paths turned off
};

inline Result replace(const std::string &xml, const std::vector<const char *> &finds,
                      const std::vector<const char *> &reps, const Options &o) {
  fdx::PairReplacer pairs;
  EXPECT_EQ(pairs.init(finds.data(), reps.data(), finds.size(), o.match_case, o.whole_word), 0);
  if (o.general_only) pairs.use_general_paths_only();
  fdx::Buf out;
  bool changed = false;
  const int rc = pairs.replace_part(xml.data(), xml.size(), out.get(), &changed, o.helper);
  return {rc, changed, std::string(out.data(), out.size()), pairs.total(),
          std::vector<int32_t>(pairs.counts(), pairs.counts() + finds.size())};
}

inline std::string document(const std::string &body) {
  return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
         "</w:body></w:document>";
}

}  // namespace pair_replace

#endif
