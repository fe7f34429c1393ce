// Escaping over texts long enough for the block scan: every byte value at
// every offset of a block, and texts dense with escapes, each against a
// byte-by-byte model of the rule.
#include <gtest/gtest.h>

#include <string>

#include "fennwick_docx.h"

namespace {

// The rule, one byte at a time: five markup characters become entities,
// control bytes below 32 other than tab, LF and CR are dropped, everything
// else is copied.
std::string model(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (c >= 32 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
    }
  }
  return out;
}

std::string escape(const std::string &s) {
  docx_buf b;
  docx_buf_init(&b);
  docx_xml_escape(s.c_str(), &b);
  std::string r(b.data ? b.data : "", b.len);
  docx_buf_free(&b);
  return r;
}

TEST(EscapeBlocks, EveryByteAtEveryOffsetOfABlock) {
  // 50 bytes: three full blocks and a tail, so each offset is tried in a
  // block, across a block boundary and in the tail.
  for (int c = 1; c < 256; ++c) {
    for (size_t at = 0; at < 50; ++at) {
      std::string s(50, 'a');
      s[at] = static_cast<char>(c);
      ASSERT_EQ(escape(s), model(s)) << "byte " << c << " at " << at;
    }
  }
}

TEST(EscapeBlocks, EveryLengthWithAnEscapeAtEveryOffset) {
  // Lengths below, at and between block sizes: the last bytes of a text
  // are classified in a block that overlaps bytes already passed.
  for (size_t len = 1; len <= 48; ++len) {
    for (size_t at = 0; at < len; ++at) {
      for (char c : {'&', '\x02', '\t'}) {
        std::string s(len, 'b');
        s[at] = c;
        ASSERT_EQ(escape(s), model(s)) << "length " << len << ", byte " << int(c) << " at " << at;
        s[len - 1] = '>';  // a second escape after the first
        ASSERT_EQ(escape(s), model(s)) << "length " << len << ", byte " << int(c) << " at " << at << " and last";
      }
    }
  }
}

TEST(EscapeBlocks, TextsDenseWithEscapes) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const struct Case {
    const char *name;
    std::string text;
  } cases[] = {
      {"every byte value in order", all},
      {"every byte value twice, shifted by one", all + all.substr(1) + all},
      {"markup characters only", std::string(40, '<') + "&&&''''\"\">>>>" + std::string(33, '&')},
      {"dropped bytes only", std::string(37, '\x01') + std::string(20, '\x1f')},
      {"kept white space among dropped bytes", std::string(17, '\t') + "\x0b\x0c" + std::string(30, '\n') + "\r\x0e"},
      {"escapes at the ends of blocks", std::string(15, 'x') + "<" + std::string(15, 'y') + ">" + std::string(16, 'z') + "&"},
      {"high bytes beside markup", "\xc3\xa9<\xe2\x80\x99&\xff\x80\x7f\"" + std::string(20, '\xfe') + "'"},
  };
  for (const Case &c : cases) EXPECT_EQ(escape(c.text), model(c.text)) << c.name;
}

}  // namespace
