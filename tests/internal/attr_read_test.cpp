// The readers read an attribute inside one tag with tag_attr_val, which
// must give what docx_attr_val gives over the same tag: the same result and
// the same bytes, however the tag is cut, whatever it holds (NUL bytes,
// quotes, names ending in the one asked for) and whatever follows its '>'.
// The style readers' shortcut for a w:pStyle tag as Word writes it must
// give what tag_attr_val gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fennwick_docx.h"
#include "markup/markup.h"
#include "read/body_walk.h"

namespace {

// The same random tags on every run: a linear congruential generator's
// high bits, below n.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : seed_(seed) {}
  uint32_t operator()(uint32_t n) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) % n;
  }

 private:
  uint32_t seed_;
};

TEST(AttrRead, OneTagReadsAsTheExportedSearchReadsIt) {
  using namespace std::string_literals;
  const std::string pieces[] = {"<w:pStyle", "<w:br", " ", "w:val=\"", "w:type=\"", "ww:val=\"", "w:val=", "w:val",
                                "\"", "Heading1", "page", "x", "\0"s, "w:val=\"\0a\""s, "/"};
  // What may follow the tag's '>': more markup holding the attribute,
  // which neither read may reach.
  const std::string after = ">w:val=\"after\" w:type=\"page\"<w:t>x</w:t>";
  Lcg rnd(20261225);
  for (int round = 0; round < 20000; ++round) {
    std::string tag = rnd(2) ? "<w:pStyle " : "<w:br ";
    for (uint32_t k = rnd(7); k > 0; --k) tag += pieces[rnd(std::size(pieces))];
    const std::string text = tag + after;
    const char *lt = text.c_str();
    const char *gt = lt + tag.size();
    for (std::string_view attr : {"w:val", "w:type", "val"}) {
      for (size_t cap : {size_t{1}, size_t{4}, size_t{16}, size_t{128}}) {
        char want[128], got[128];
        std::memset(want, 'W', sizeof want);
        std::memset(got, 'W', sizeof got);
        const int rc_want = docx_attr_val(lt, gt, std::string(attr).c_str(), want, cap);
        const int rc_got = fdx::tag_attr_val(lt, gt, attr, got, cap);
        ASSERT_EQ(rc_got, rc_want) << "tag " << tag << ", attribute " << attr;
        ASSERT_EQ(std::string_view(got, cap), std::string_view(want, cap)) << "tag " << tag << ", capacity " << cap;
      }
    }
  }
}

TEST(AttrRead, StyleTagAsWrittenReadsAsTheSearchReadsIt) {
  using namespace std::string_literals;
  const std::string pieces[] = {"w:val=\"", "\"", "Heading1", " ", "w:val=", "x", "\0"s, "/", std::string(200, 'L')};
  const std::string after = ">w:val=\"after\"<w:t>x</w:t>";
  Lcg rnd(7);
  for (int round = 0; round < 20000; ++round) {
    // Mostly the written form, some near misses of it.
    std::string tag = rnd(4) ? "<w:pStyle w:val=\"" : rnd(2) ? "<w:pStyle  w:val=\"" : "<w:pStyle w:val=";
    for (uint32_t k = rnd(5); k > 0; --k) tag += pieces[rnd(std::size(pieces))];
    const std::string text = tag + after;
    const char *lt = text.c_str();
    const char *gt = lt + tag.size();
    char want[fdx::kStyleCap], got[fdx::kStyleCap];
    fdx::tag_attr_val(lt, gt, "w:val", want, sizeof want);
    fdx::pstyle_value(lt, gt, got);
    ASSERT_STREQ(got, want) << "tag " << tag;
  }
}

}  // namespace
