// find_first_of filters a long range 16 or, where the processor can, 32
// bytes at a time before it compares. Both ways must find what the plain
// rule finds: the first position where a needle (the first listed, when
// several) lies wholly in the range, and with Follow::name_end is followed
// in the range by '>', '/' or white space.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "markup/markup.h"

namespace {

using fdx::Follow;

fdx::Hit model_find_first_of(const char *p, const char *end, const std::vector<std::string_view> &needles,
                             Follow follow) {
  for (const char *at = p; at < end; ++at) {
    for (size_t k = 0; k < needles.size(); ++k) {
      const std::string_view n = needles[k];
      if (n.size() > static_cast<size_t>(end - at) || std::string_view(at, n.size()) != n) continue;
      const char *after = at + n.size();
      if (follow == Follow::any ||
          (after < end && (*after == '>' || *after == '/' || fdx::is_space6(static_cast<unsigned char>(*after)))))
        return {at, k};
    }
  }
  return {nullptr, 0};
}

TEST(SearchFilters, BothWidthsAgreeWithThePlainRuleOnLongRanges) {
  const std::vector<std::vector<std::string_view>> needle_sets = {
      {"<w:drawing"},
      {"<w:drawing", "<w:pict", "<mc:Fallback"},
      {"</w:p", "<w:tbl"},
      {"<w:p", "<w:r", "<w:t", "<w:tbl"},
      {"</w:t></w:r><w:r><w:t>", "<w:drawing"},
      {"<w:t>x</w:t><w:t>x</w:t><w:t>x</w:t><w:t>x</w:t><w:t>x</w:t><w:t>x"},  // too long to filter
  };
  // Filler in which the needles' first, telling and last bytes abound, so
  // that candidates which are no match fall in every stride.
  const char *tokens[] = {"<w:p>", "<w:r>", "<w:t>x</w:t>", "</w:r>", "</w:p>", "<w:pict", "<w:pic>",
                          "<w:drawin>", "<w:drawing", "<mc:Fallbac", "<mc:Fallback>", " ", "<w:tbl/>", "w"};
  uint32_t seed = 20261223;
  auto rnd = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 20; ++round) {
    std::string text;
    // Mostly filler without any needle, then a few tokens that may hold one.
    while (text.size() < 1500 + rnd(3000)) text += rnd(8) ? "<w:r><w:t>some text</w:t></w:r>" : tokens[rnd(14)];
    for (uint32_t i = 0; i < 1 + rnd(4); ++i) text += tokens[rnd(14)];
    const char *b = text.data();
    for (bool wide : {false, true}) {
      fdx::allow_wide_filter(wide);
      for (const auto &needles : needle_sets) {
        for (Follow follow : {Follow::any, Follow::name_end}) {
          for (size_t from = 0; from < 80; from += 1 + rnd(15)) {
            for (size_t cut = 0; cut < 80; cut += 1 + rnd(15)) {
              const char *e = b + text.size() - cut;
              const fdx::Hit got = fdx::find_first_of(b + from, e, needles.data(), needles.size(), follow);
              const fdx::Hit want = model_find_first_of(b + from, e, needles, follow);
              ASSERT_EQ(got.at, want.at) << "round " << round << ", wide " << wide << ", from " << from;
              if (want.at) {
                ASSERT_EQ(got.which, want.which);
              }
            }
          }
        }
      }
    }
  }
  fdx::allow_wide_filter(true);
}

TEST(SearchFilters, AFirstMatchAtAnyOffsetOfALongRangeIsFound) {
  // A long range is searched near its start with one setup and beyond with
  // another: a match lying at, across or just past the seam is the first.
  const std::vector<std::string_view> needles = {"</w:p", "<w:pPr", "<w:p"};
  // Filler whose near misses ("<w:pP", "</w:", "<w:pict") are candidates of
  // every filter but match no needle followed by the end of a name.
  std::string filler;
  while (filler.size() < 4096) filler += "<w:pP <w:pict></w:r><w:pStyle/>";
  for (bool wide : {false, true}) {
    fdx::allow_wide_filter(wide);
    for (const std::string_view needle : needles) {
      for (size_t at = 0; at < 700; at += at < 180 || at > 330 ? 7 : 1) {
        std::string text = filler.substr(0, at) + std::string(needle) + ">" + filler;
        const char *b = text.data();
        const fdx::Hit got = fdx::find_first_of(b, b + text.size(), needles.data(), needles.size(), Follow::name_end);
        const fdx::Hit want = model_find_first_of(b, b + text.size(), needles, Follow::name_end);
        ASSERT_EQ(got.at, b + at) << needle << " at " << at << ", wide " << wide;
        ASSERT_EQ(got.at, want.at);
        ASSERT_EQ(got.which, want.which) << needle << " at " << at;
      }
    }
  }
  fdx::allow_wide_filter(true);
}

}  // namespace
