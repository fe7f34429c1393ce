// put_json_escaped looks for the bytes it changes 16 at a time while 16
// remain, or while 16 are readable past the text. Wherever such a byte
// stands, and whichever it is, the text must come out as the byte-by-byte
// rule gives it, and bytes read past its end must change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "common/owners.h"

namespace {

std::string model_escaped(const std::string &text, fdx::JsonTab tab) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t' && tab == fdx::JsonTab::letter) {
      out += "\\t";
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string escaped(const std::string &text, fdx::JsonTab tab) {
  fdx::Buf buf;
  fdx::Sink out(buf.get());
  fdx::put_json_escaped(out, text, tab);
  EXPECT_FALSE(out.failed());
  // The same text with 16 readable bytes after it, each one escaping
  // would change.
  std::string room = text + std::string(16, '"');
  fdx::Buf with_room;
  fdx::Sink out_with_room(with_room.get());
  fdx::put_json_escaped(out_with_room, std::string_view(room.data(), text.size()), tab, room.data() + room.size());
  EXPECT_EQ(std::string(with_room.data(), with_room.size()), std::string(buf.data(), buf.size()));
  return std::string(buf.data(), buf.size());
}

TEST(JsonText, EveryByteAtEveryPlaceEscapesAsTheRuleSays) {
  for (fdx::JsonTab tab : {fdx::JsonTab::letter, fdx::JsonTab::unicode}) {
    for (unsigned c = 0; c < 256; ++c) {
      for (size_t length : {1u, 15u, 16u, 17u, 33u, 40u}) {
        for (size_t at = 0; at < length; at += 1 + length / 7) {
          // The byte alone among plain ones, and twice, and with a quote
          // later in the text.
          std::string text(length, 'x');
          text[at] = static_cast<char>(c);
          EXPECT_EQ(escaped(text, tab), model_escaped(text, tab)) << "byte " << c << " at " << at << " of " << length;
          text[length - 1] = '"';
          text[length / 2] = static_cast<char>(c);
          EXPECT_EQ(escaped(text, tab), model_escaped(text, tab)) << "byte " << c << " at " << at << " of " << length;
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_EQ(escaped("", fdx::JsonTab::letter), "");
}

}  // namespace
