// FindMany offers, at every position in increasing order, each find that
// starts there, longest first; equal finds (after folding) are offered once,
// as the first of them. Checked against the plain rule on random finds and
// texts over a small alphabet, where finds share beginnings, endings and
// whole bodies, so that every failure and output link is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "edit/find_many.h"

namespace {

using Offer = std::tuple<size_t, size_t, size_t>;  // start, length, find

unsigned char fold(unsigned char c, bool match_case) { return match_case ? c : fdx::fold_ascii(c); }

bool equal_folded(const std::string &a, std::string_view b, bool match_case) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(static_cast<unsigned char>(a[i]), match_case) != fold(static_cast<unsigned char>(b[i]), match_case))
      return false;
  return true;
}

// Every offer when the receiver passes over each one (kGoOn).
std::vector<Offer> model_offers(const std::vector<std::string> &finds, const std::string &text, bool match_case) {
  std::vector<Offer> out;
  for (size_t at = 0; at < text.size(); ++at) {
    std::vector<Offer> here;
    for (size_t f = 0; f < finds.size(); ++f) {
      const std::string &s = finds[f];
      if (s.empty() || s.size() > text.size() - at) continue;
      bool first = true;  // no earlier find equal to it
      for (size_t g = 0; g < f && first; ++g) first = !equal_folded(finds[g], s, match_case);
      if (first && equal_folded(s, std::string_view(text).substr(at, s.size()), match_case))
        here.emplace_back(at, s.size(), f);
    }
    std::sort(here.begin(), here.end(), [](const Offer &a, const Offer &b) { return std::get<1>(a) > std::get<1>(b); });
    out.insert(out.end(), here.begin(), here.end());
  }
  return out;
}

std::vector<Offer> offers(const fdx::FindMany &m, const std::string &text) {
  std::vector<Offer> out;
  m.each_candidate(reinterpret_cast<const unsigned char *>(text.data()), text.size(), [&](size_t at, size_t len, size_t f) {
    out.emplace_back(at, len, f);
    return fdx::kGoOn;
  });
  return out;
}

std::string random_string(std::mt19937 &rng, size_t max_len, std::string_view alphabet) {
  std::string s(rng() % (max_len + 1), ' ');
  for (char &c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

TEST(FindMany, OffersWhatThePlainRuleFinds) {
  std::mt19937 rng(20);
  for (const bool match_case : {true, false}) {
    for (int round = 0; round < 300; ++round) {
      // Few letters in both cases, a byte above 0x7f: finds overlap a lot.
      const std::string_view alphabet = round % 3 ? "abAB\xe9" : "aA";
      std::vector<std::string> finds(1 + rng() % 40);
      for (std::string &f : finds) f = random_string(rng, 1 + round % 7, alphabet);
      fdx::FindMany m;
      std::vector<const char *> ptrs;
      for (const std::string &f : finds) ptrs.push_back(f.c_str());
      m.init(ptrs.data(), ptrs.size(), match_case);
      const std::string text = random_string(rng, 200, alphabet);
      ASSERT_EQ(offers(m, text), model_offers(finds, text, match_case))
          << "round " << round << ", match_case " << match_case;
      const bool any = !model_offers(finds, text, match_case).empty();
      EXPECT_EQ(m.occurs(reinterpret_cast<const unsigned char *>(text.data()), text.size()), any);
    }
  }
}

// Taking an offer moves the search past its end; a later init starts over.
TEST(FindMany, TakenOffersAndReuse) {
  fdx::FindMany m;
  const char *first[] = {"ab", "b", "", "abab"};
  m.init(first, 4, true);
  std::vector<Offer> taken;
  const std::string text = "ababab";
  m.each_candidate(reinterpret_cast<const unsigned char *>(text.data()), text.size(), [&](size_t at, size_t len, size_t f) {
    taken.emplace_back(at, len, f);
    return fdx::kTaken;
  });
  EXPECT_EQ(taken, (std::vector<Offer>{{0, 4, 3}, {4, 2, 0}}));
  const char *second[] = {"X"};
  m.init(second, 1, false);
  EXPECT_EQ(offers(m, "axbab"), (std::vector<Offer>{{1, 1, 0}}));
  EXPECT_FALSE(m.occurs(reinterpret_cast<const unsigned char *>("abab"), 4));
}

}  // namespace
