// Error text, per-thread result buffer and the growable text buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "fennwick_docx.h"

namespace {

// The checks run on a new thread because the error text is kept per thread: one that has reported
// nothing yet must read as an empty string, never null, whatever earlier tests left on the main
// thread.
TEST(ErrorText, EmptyOnFreshThreadAndCutAt511Bytes) {
  std::thread([] {
    ASSERT_NE(docx_last_error(), nullptr);
    EXPECT_STREQ(docx_last_error(), "");
    // With 600 bytes the message is over the limit, so only its first 511 bytes may come back.
    std::string long_text(600, 'x');
    docx_set_error("%s", long_text.c_str());
    EXPECT_EQ(std::string(docx_last_error()), long_text.substr(0, 511));
    docx_set_error("missing part in DOCX: %s", "a");
    EXPECT_STREQ(docx_last_error(), "missing part in DOCX: a");  // replaced, not appended
    docx_clear_error();
    EXPECT_STREQ(docx_last_error(), "");
  }).join();
}

// Each thread copies its message into a std::string before it ends, since the pointer from
// docx_last_error refers to that thread's own text. The yield only gives the other thread a chance
// to write in between; it does not force an order. Both joins come before the strings are read.
TEST(ErrorText, ThreadsNeverSeeEachOthersMessages) {
  std::string seen_a, seen_b;
  std::thread a([&] {
    docx_set_error("from %s", "a");
    std::this_thread::yield();
    seen_a = docx_last_error();
  });
  std::thread b([&] {
    docx_set_error("from %s %d", "b", 2);
    std::this_thread::yield();
    seen_b = docx_last_error();
  });
  a.join();
  b.join();
  EXPECT_EQ(seen_a, "from a");
  EXPECT_EQ(seen_b, "from b 2");
}

TEST(ResultBuffer, CopiesBytesReusesStorageAndKeepsOldResultOnFailure) {
  std::thread([] {
    const char *p = docx_tls_put("", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "");
    const char with_nul[] = {'a', '\0', 'b'};
    // The length decides what is copied, so the embedded NUL survives and a terminator follows at
    // index 3.
    p = docx_tls_put(with_nul, 3);
    EXPECT_EQ(std::memcmp(p, with_nul, 3), 0);
    EXPECT_EQ(p[3], '\0');
    const char *q = docx_tls_put("hello", 5);
    EXPECT_EQ(q, p);  // 4096 bytes suffice: reused in place
    // A null source with a length is refused with a message, and the earlier result must stay
    // readable through q.
    EXPECT_EQ(docx_tls_put(nullptr, 3), nullptr);
    EXPECT_STREQ(docx_last_error(), "null string");
    EXPECT_STREQ(q, "hello");
    // 100000 bytes outgrow the 4096 in use, so the storage may move: p and q must not be read from
    // here on.
    std::string big(100000, 'z');
    const char *r = docx_tls_put(big.data(), big.size());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), big);
  }).join();
}

TEST(ResultBuffer, TwoThreadsKeepTheirOwnResults) {
  std::string a, b;
  std::thread ta([&] { const char *p = docx_tls_put("alpha", 5); std::this_thread::yield(); a = p; });
  std::thread tb([&] { const char *p = docx_tls_put("beta", 4); std::this_thread::yield(); b = p; });
  ta.join();
  tb.join();
  EXPECT_EQ(a, "alpha");
  EXPECT_EQ(b, "beta");
}

// One row: the buffer's capacity and length beforehand, the bytes appended, and the capacity
// expected afterwards. A cap_before of 0 means nothing has been reserved.
struct Growth {
  uint64_t cap_before, len_before;
  size_t append;
  uint64_t cap_after;
};

TEST(TextBuffer, GrowsFrom256ByDoubling) {
  // Capacity must cover length, appended bytes and a terminator. 255 + 1 + 1 = 257 no longer fits
  // 256 and doubles to 512; 1000 + 1 = 1001 passes 512 and ends at 1024.
  const Growth cases[] = {
      {0, 0, 3, 256},      // first append
      {0, 0, 300, 512},    // needs 301
      {256, 255, 1, 512},  // needs 257
      {256, 255, 0, 256},  // nothing appended, nothing grown
      {0, 0, 1000, 1024},
  };
  for (const Growth &g : cases) {
    docx_buf b;
    docx_buf_init(&b);
    // Reserving 256 and filling 255 leaves room for just the terminator, so the capacity has to be
    // unchanged before the append under test.
    if (g.cap_before) {
      std::string fill(g.len_before, 'f');
      ASSERT_EQ(docx_buf_reserve(&b, g.cap_before), 0);
      ASSERT_EQ(docx_buf_append(&b, fill.data(), fill.size()), 0);
      ASSERT_EQ(b.cap, g.cap_before);
    }
    std::string more(g.append, 'm');
    EXPECT_EQ(docx_buf_append(&b, more.data(), more.size()), 0);
    EXPECT_EQ(b.cap, g.cap_after) << "append " << g.append << " at len " << g.len_before;
    EXPECT_EQ(b.len, g.len_before + g.append);
    if (b.data) {
      EXPECT_EQ(b.data[b.len], '\0');
    }
    docx_buf_free(&b);
  }
}

// An append that adds no bytes succeeds without allocating, be it a zero length, an empty or null
// string, or a format that yields nothing. That is why no free is needed at the end.
TEST(TextBuffer, EmptyAppendsAllocateNothing) {
  docx_buf b;
  docx_buf_init(&b);
  EXPECT_EQ(docx_buf_append(&b, "x", 0), 0);
  EXPECT_EQ(docx_buf_append_cstr(&b, ""), 0);
  EXPECT_EQ(docx_buf_append_cstr(&b, nullptr), 0);
  EXPECT_EQ(docx_buf_printf(&b, "%s", ""), 0);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.len, 0u);
  EXPECT_EQ(b.cap, 0u);
}

TEST(TextBuffer, ClearKeepsStorageFreeReleasesIt) {
  docx_buf b;
  docx_buf_init(&b);
  docx_buf_append(&b, "a\0b", 3);
  EXPECT_EQ(b.len, 3u);
  // Comparing four bytes takes in the terminator after the three that were appended.
  EXPECT_EQ(std::memcmp(b.data, "a\0b", 4), 0);
  char *storage = b.data;
  docx_buf_clear(&b);
  EXPECT_EQ(b.data, storage);
  EXPECT_EQ(b.cap, 256u);
  EXPECT_STREQ(b.data, "");
  docx_buf_free(&b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.cap, 0u);
  // A freed buffer can be used again without another init and starts over at 256.
  docx_buf_append(&b, "z", 1);
  EXPECT_EQ(b.cap, 256u);
  docx_buf_free(&b);
}

TEST(TextBuffer, PrintfAppendsAnyLengthWhole) {
  for (size_t n : {0u, 1u, 511u, 512u, 5000u}) {
    std::string s(n, 'q');
    docx_buf b;
    docx_buf_init(&b);
    docx_buf_append_cstr(&b, "<");
    // The leading "<" shows that printf adds after existing text. The whole length is compared, n
    // + 4 bytes, so a cut at any size would show.
    ASSERT_EQ(docx_buf_printf(&b, "%s|%d", s.c_str(), 42), 0);
    EXPECT_EQ(std::string(b.data, b.len), "<" + s + "|42") << n;
    docx_buf_free(&b);
  }
}

// The loaded library, the header a program compiled against and the
// project's version are one number.
TEST(Version, LibraryHeaderAndProjectAgree) {
  const std::string from_macros = std::to_string(DOCX_VERSION_MAJOR) + "." +
                                  std::to_string(DOCX_VERSION_MINOR) + "." +
                                  std::to_string(DOCX_VERSION_PATCH);
  EXPECT_EQ(docx_version(), from_macros);
  EXPECT_EQ(docx_version(), std::string(FDX_PROJECT_VERSION));
  // Asking for the version must leave a pending error message alone.
  docx_set_error("kept");
  docx_version();
  EXPECT_STREQ(docx_last_error(), "kept");
}

}  // namespace
