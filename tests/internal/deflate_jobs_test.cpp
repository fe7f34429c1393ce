// Parts deflated in pieces on two threads: each part's pieces, one after
// the other, must inflate to the part, with the part's CRC; without a
// helper each part is the one stream libdeflate gives.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "deflate_samples.h"
#include "helpers.h"
#include "package/deflate_jobs.h"
#include "package/deflate_parts.h"
#include "package/fixed_parts.h"
#include "package/prebuilt_parts.h"
#include "write/styled_parts.h"

namespace {

using deflate_samples::Compressor;
using deflate_samples::noise;
using deflate_samples::word_like;

std::string joined(const fdx::DeflatedPart &d) {
  std::string s;
  for (const fdx::DeflatedPiece &p : d.pieces) s.append(p.data, p.len);
  return s;
}

std::string inflated(const std::string &stream, size_t size) {
  std::string out(size, '\0');
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  size_t actual = 0;
  const libdeflate_result r =
      libdeflate_deflate_decompress(d, stream.data(), stream.size(), out.data(), size, &actual);
  libdeflate_free_decompressor(d);
  return r == LIBDEFLATE_SUCCESS && actual == size ? out : std::string("(does not inflate)");
}

uint32_t crc_of(std::string_view s) { return libdeflate_crc32(0, s.data(), s.size()); }

TEST(DeflateJobs, CrcOfTwoJoined) {
  const std::string text = word_like(100000, 1) + noise(3000, 9);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{4096}, size_t{70001}, text.size() - 1, text.size()}) {
    const std::string_view a = std::string_view(text).substr(0, cut), b = std::string_view(text).substr(cut);
    EXPECT_EQ(fdx::crc32_joined(crc_of(a), crc_of(b), b.size()), crc_of(text)) << "cut at " << cut;
  }
}

TEST(DeflateJobs, PiecesInflateToEachPart) {
  // Empty, small, just long enough to be cut, and several pieces long
  // with a stretch of noise that ends in stored blocks.
  const std::string parts[] = {"", "<w:document/>", word_like(fdx::kSplitDeflateMin, 2),
                               word_like(5 * fdx::kJobBytes / 2, 3) + noise(fdx::kJobBytes, 4) + word_like(1000, 5)};
  std::vector<std::string_view> views(std::begin(parts), std::end(parts));
  const Compressor c(libdeflate_alloc_compressor(6));
  testing_helpers::OwnThread thread;
  const fdx::HelperThread own = thread.helper(), at_once = testing_helpers::at_once();
  for (const fdx::HelperThread *helper : {&own, &at_once}) {
    std::vector<fdx::DeflatedPart> out;
    ASSERT_TRUE(fdx::deflate_all(c.get(), 6, views.data(), views.size(), helper, &out));
    ASSERT_EQ(out.size(), views.size());
    for (size_t i = 0; i < views.size(); ++i) {
      const std::string stream = joined(out[i]);
      EXPECT_EQ(stream.size(), out[i].comp_size);
      EXPECT_TRUE(inflated(stream, parts[i].size()) == parts[i]) << "part " << i;
      EXPECT_EQ(out[i].crc, crc_of(parts[i])) << "part " << i;
    }
    EXPECT_GT(out[3].pieces.size(), 2u) << "a long part is cut";
  }

  // Without a helper: one piece a part, the bytes of one call.
  std::vector<fdx::DeflatedPart> alone;
  ASSERT_TRUE(fdx::deflate_all(c.get(), 6, views.data(), views.size(), nullptr, &alone));
  for (size_t i = 0; i < views.size(); ++i) {
    std::string once(libdeflate_deflate_compress_bound(c.get(), parts[i].size()), '\0');
    once.resize(libdeflate_deflate_compress(c.get(), parts[i].data(), parts[i].size(), once.data(), once.size()));
    ASSERT_EQ(alone[i].pieces.size(), 1u);
    EXPECT_TRUE(joined(alone[i]) == once) << "part " << i;
    EXPECT_EQ(alone[i].crc, crc_of(parts[i]));
  }
}

// The streams made when the library was built are the ones a write would
// make now, and only a part of exactly those bytes takes one.
TEST(DeflateJobs, PrebuiltStreamsAreTheCodecsOwn) {
  const Compressor c(libdeflate_alloc_compressor(fdx::kNewPartLevel));
  for (std::string_view part : {fdx::styled::kStyles, fdx::styled::kSettings, fdx::styled::kSettingsWithFootnotes,
                                 fdx::styled::kContentTypes[0], fdx::styled::kContentTypes[1],
                                 fdx::styled::kContentTypes[2], fdx::styled::kContentTypes[3], fdx::kPackageRels,
                                 fdx::kAppProps}) {
    const fdx::PrebuiltPart *pre = fdx::prebuilt_part(part);
    ASSERT_NE(pre, nullptr);
    std::string once(libdeflate_deflate_compress_bound(c.get(), part.size()), '\0');
    once.resize(libdeflate_deflate_compress(c.get(), part.data(), part.size(), once.data(), once.size()));
    EXPECT_TRUE(std::string(reinterpret_cast<const char *>(pre->deflated), pre->comp_size) == once);
    EXPECT_EQ(pre->crc, crc_of(part));
    std::string changed(part);
    changed.back() = ' ';
    EXPECT_EQ(fdx::prebuilt_part(changed), nullptr);
    EXPECT_EQ(fdx::prebuilt_part(part.substr(1)), nullptr);
  }
}

}  // namespace
