// The text check of every writer and replacement: what it refuses, where it
// says the fault is, and that the 16-byte way finds a fault wherever it
// stands in a block.
#include <gtest/gtest.h>

#include <string>

#include "common/xml_text.h"
#include "fennwick_docx.h"

namespace {

struct Case {
  const char *name;
  std::string text;
  std::size_t offset;  // == text.size() when the text is accepted
  std::uint32_t code_point;
  bool invalid_utf8;
};

TEST(XmlText, FaultsAndAcceptedText) {
  const Case cases[] = {
      {"empty", "", 0, 0, false},
      {"tab lf cr", "a\tb\nc\rd", 7, 0, false},
      {"two three four byte", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", 9, 0, false},
      {"last bmp before surrogates", "\xED\x9F\xBF", 3, 0, false},
      {"U+FFFD", "\xEF\xBF\xBD", 3, 0, false},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, 0, false},
      {"C1 and DEL are XML characters", "\x7F\xC2\x85", 3, 0, false},
      {"latin-1 byte", "Gr\xFC\xDF" "e", 2, 0, true},
      {"lone continuation", "a\x80", 1, 0, true},
      {"overlong slash", "\xC0\xAF", 0, 0, true},
      {"overlong three byte", "\xE0\x80\xAF", 0, 0, true},
      {"encoded surrogate", "ab\xED\xA0\x80", 2, 0, true},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0, true},
      {"truncated at end", "abc\xE2\x82", 3, 0, true},
      {"NUL", std::string("a\0b", 3), 1, 0, false},
      {"C0 control", "x\x01", 1, 0x01, false},
      {"U+FFFE", "\xEF\xBF\xBE", 0, 0xFFFE, false},
      {"U+FFFF", "ok \xEF\xBF\xBF", 3, 0xFFFF, false},
  };
  for (const Case &c : cases) {
    const fdx::TextFault f = fdx::find_text_fault(c.text);
    EXPECT_EQ(f.offset, c.offset) << c.name;
    if (c.offset == c.text.size()) continue;
    EXPECT_EQ(f.invalid_utf8, c.invalid_utf8) << c.name;
    if (!c.invalid_utf8) {
      EXPECT_EQ(f.code_point, c.code_point) << c.name;
    }
  }
}

TEST(XmlText, MessagesNameTheTextAndTheByte) {
  docx_clear_error();
  EXPECT_TRUE(fdx::check_document_text("fine text", "text"));
  EXPECT_STREQ(docx_last_error(), "");
  EXPECT_FALSE(fdx::check_document_text("Gr\xFC\xDF" "e\n", "text"));
  EXPECT_STREQ(docx_last_error(), "text is not valid UTF-8 (byte 2)");
  EXPECT_FALSE(fdx::check_document_text("a\x1F", "replacement"));
  EXPECT_STREQ(docx_last_error(), "replacement holds U+001F, which a document cannot store (byte 1)");
  EXPECT_FALSE(fdx::check_document_text("\xEF\xBF\xBF", "text"));
  EXPECT_STREQ(docx_last_error(), "text holds U+FFFF, which a document cannot store (byte 0)");
}

// A fault at every offset of three blocks, and a multi-byte character
// straddling every block boundary, found exactly where it stands.
TEST(XmlText, EveryPositionAcrossBlocks) {
  for (std::size_t at = 0; at < 48; ++at) {
    std::string bad(48, 'x');
    bad[at] = '\x02';
    EXPECT_EQ(fdx::find_text_fault(bad).offset, at);
    bad[at] = '\xFF';
    EXPECT_EQ(fdx::find_text_fault(bad).offset, at);
    EXPECT_TRUE(fdx::find_text_fault(bad).invalid_utf8);

    std::string good(48, 'y');
    good.insert(at, "\xE2\x82\xAC");
    EXPECT_EQ(fdx::find_text_fault(good).offset, good.size()) << at;
    good += "\xEF\xBF\xBE";
    EXPECT_EQ(fdx::find_text_fault(good).offset, good.size() - 3) << at;
  }
}

// Blocks that hold line ends and tabs beside the fault or the character:
// those the 16-byte way passes over, and the decoder starts at the first
// byte it cannot.
TEST(XmlText, EveryPositionBesideLineEnds) {
  std::string lines;
  for (std::size_t k = 0; k < 48; ++k) lines += k % 5 == 4 ? '\n' : k % 7 == 3 ? '\t' : k % 11 == 6 ? '\r' : 'z';
  EXPECT_EQ(fdx::find_text_fault(lines).offset, lines.size());
  for (std::size_t at = 0; at < 48; ++at) {
    std::string bad = lines;
    bad[at] = '\x1B';
    EXPECT_EQ(fdx::find_text_fault(bad).offset, at);
    bad[at] = '\xC3';
    EXPECT_EQ(fdx::find_text_fault(bad).offset, at) << at;
    EXPECT_TRUE(fdx::find_text_fault(bad).invalid_utf8) << at;

    std::string good = lines;
    good.insert(at, "\xF0\x9F\x98\x80\n\xC3\xBC");
    EXPECT_EQ(fdx::find_text_fault(good).offset, good.size()) << at;
    good.insert(at, "\x7F\xEF\xBF\xBE");
    EXPECT_EQ(fdx::find_text_fault(good).offset, at + 1) << at;
  }
}

}  // namespace
