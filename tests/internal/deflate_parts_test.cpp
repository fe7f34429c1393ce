// A part deflated in two halves must inflate to the part itself, whatever
// kinds of block the first half's stream ends with (stored, fixed or
// dynamic codes) and wherever the halves meet.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/deflate_parts.h"
#include "deflate_samples.h"
#include "helpers.h"

namespace {

using deflate_samples::Compressor;
using deflate_samples::noise;
using deflate_samples::word_like;

std::string inflated(const char *data, size_t len, size_t size) {
  std::string out(size, '\0');
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  const libdeflate_result r = libdeflate_deflate_decompress(d, data, len, out.data(), size, nullptr);
  libdeflate_free_decompressor(d);
  return r == LIBDEFLATE_SUCCESS ? out : std::string("(does not inflate)");
}

TEST(DeflateParts, FinalBlockFoundInEveryKindOfStream) {
  const std::string inputs[] = {"", "a", word_like(3000), word_like(400000), noise(70000, 1),
                                word_like(90000) + noise(20000, 2) + word_like(5000)};
  for (int level : {0, 1, 6, 12}) {
    const Compressor c(libdeflate_alloc_compressor(level));
    for (const std::string &in : inputs) {
      std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c.get(), in.size()));
      const size_t len = libdeflate_deflate_compress(c.get(), in.data(), in.size(), out.data(), out.size());
      fdx::FinalBlock fb{};
      ASSERT_TRUE(fdx::find_final_block(out.data(), len, &fb)) << "level " << level << ", " << in.size() << " bytes";
      EXPECT_EQ((fb.end_bit + 7) / 8, len);
      EXPECT_EQ(out[fb.header_bit / 8] >> (fb.header_bit % 8) & 1, 1) << "the final mark";
      // Cut short, or with a byte too many, it is no stream that ends in
      // its last byte.
      if (len > 1) {
        EXPECT_FALSE(fdx::find_final_block(out.data(), len - 1, &fb));
      }
      out.resize(len + 1);
      EXPECT_FALSE(fdx::find_final_block(out.data(), len + 1, &fb));
    }
  }
  // Bytes that are no deflate stream end the walk without reading past them.
  for (uint32_t seed = 0; seed < 200; ++seed) {
    const std::string junk = noise(1 + seed * 7, seed);
    fdx::FinalBlock fb{};
    fdx::find_final_block(reinterpret_cast<const uint8_t *>(junk.data()), junk.size(), &fb);
  }
}

TEST(DeflateParts, HalvesJoinToOneStream) {
  const std::string inputs[] = {word_like(200000), noise(100000, 3), word_like(70000) + noise(30000, 4)};
  const fdx::HelperThread helper = testing_helpers::at_once();
  for (int level : {1, 6}) {
    const Compressor c(libdeflate_alloc_compressor(level));
    for (const std::string &in : inputs) {
      for (size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}, size_t{65535}, in.size() - 1}) {
        size_t len = 0;
        const fdx::MallocPtr<char> out =
            fdx::deflate_whole(c.get(), level, in.data(), in.size(), &helper, &len, split);
        ASSERT_TRUE(out);
        EXPECT_TRUE(inflated(out.get(), len, in.size()) == in) << "level " << level << ", split " << split;
      }
    }
  }
}

TEST(DeflateParts, FirstHalfOnAThread) {
  testing_helpers::OwnThread thread;
  const fdx::HelperThread helper = thread.helper();
  const std::string in = word_like(1 << 20);
  const Compressor c(libdeflate_alloc_compressor(6));
  size_t len = 0;
  const fdx::MallocPtr<char> out = fdx::deflate_whole(c.get(), 6, in.data(), in.size(), &helper, &len);
  ASSERT_TRUE(out);
  EXPECT_TRUE(inflated(out.get(), len, in.size()) == in);
}

// A part given in two pieces deflates to the bytes deflate_whole makes of
// it in one, with its CRC: read where they lie when they meet at the
// middle, joined first otherwise; with and without a helper, and for a
// part too short to be halved.
TEST(DeflateParts, PiecesDeflateAsTheWhole) {
  const std::string large = word_like(3 << 20) + noise(200000, 5);
  const std::string small = word_like(300000);
  const size_t middle = fdx::deflate_split(large.size());
  const struct {
    const std::string *part;
    size_t cut;
  } cases[] = {
      {&large, middle}, {&large, middle - 1}, {&large, middle + 1}, {&large, 0}, {&large, large.size()},
      {&large, 12345}, {&small, small.size() / 2}, {&small, small.size()}, {&small, 0},
  };
  testing_helpers::OwnThread thread;
  const fdx::HelperThread own = thread.helper();
  const fdx::HelperThread at_once = testing_helpers::at_once();
  const Compressor c(libdeflate_alloc_compressor(6));
  for (const fdx::HelperThread *helper : {&own, &at_once, static_cast<const fdx::HelperThread *>(nullptr)}) {
    for (const auto &k : cases) {
      const std::string &in = *k.part;
      size_t whole_len = 0;
      const fdx::MallocPtr<char> whole = fdx::deflate_whole(c.get(), 6, in.data(), in.size(), helper, &whole_len);
      ASSERT_TRUE(whole);
      fdx::DeflatedPart d;
      ASSERT_TRUE(fdx::deflate_halves(c.get(), 6, std::string_view(in).substr(0, k.cut),
                                      std::string_view(in).substr(k.cut), helper, &d));
      std::string stream;
      for (const fdx::DeflatedPiece &p : d.pieces) stream.append(p.data, p.len);
      const std::string at = std::to_string(in.size()) + " bytes cut at " + std::to_string(k.cut);
      EXPECT_EQ(d.comp_size, stream.size()) << at;
      EXPECT_TRUE(stream == std::string(whole.get(), whole_len)) << at;
      EXPECT_EQ(d.crc, libdeflate_crc32(0, in.data(), in.size())) << at;
      EXPECT_TRUE(inflated(stream.data(), stream.size(), in.size()) == in) << at;
    }
  }
}

}  // namespace
