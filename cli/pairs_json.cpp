/*
 * Parses find and replacement strings from JSON in one forward pass. document() picks the form by
 * the first character, and members() or pair_list() then calls string() twice for each pair. The
 * decoded strings go end to end into text_ and their starting offsets into at_, so finds and
 * replacements alternate there. The first failure sets the error text and returns false up through
 * the callers, leaving in the output whatever was read before it.
 */
#include "pairs_json.h"

#include <cstdint>

namespace cli {

class PairsReader {
 public:
  PairsReader(std::string_view text, Pairs &out, std::string &error) : s_(text), out_(out), error_(error) {
    // Nearly all of the file is the strings themselves.
    out_ = Pairs();
    out_.text_.reserve(text.size());
  }

  bool document() {
    skip_space();
    if (at_end()) return fail("expected an object or an array");
    const char open = s_[i_];
    if (open == '{') {
      if (!members()) return false;
    } else if (open == '[') {
      if (!pair_list()) return false;
    } else {
      return fail("expected an object of find to replacement, or an array of [find, replacement] pairs");
    }
    skip_space();
    return at_end() || fail("unexpected text after the pairs");
  }

 private:
  // {"find": "replacement", ...}
  bool members() {
    ++i_;
    skip_space();
    // An empty object is valid and gives no pairs. The test stands outside the loop, so a brace
    // right after a comma is refused, as string() finds no quote.
    if (take('}')) return true;
    for (;;) {
      skip_space();
      if (!string()) return false;
      skip_space();
      if (!take(':')) return fail("expected ':'");
      skip_space();
      // Finds are not compared with earlier ones: a repeated key stays as a pair of its own, in
      // file order.
      if (!string()) return false;
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return fail("expected ',' or '}'");
    }
  }

  // [["find", "replacement"], ...]
  bool pair_list() {
    ++i_;
    skip_space();
    if (take(']')) return true;
    for (;;) {
      skip_space();
      if (!take('[')) return fail("expected a [find, replacement] pair");
      skip_space();
      if (!string()) return false;
      skip_space();
      if (!take(',')) return fail("expected ',' and a replacement");
      skip_space();
      if (!string()) return false;
      skip_space();
      if (!take(']')) return fail("expected ']' after a pair's two strings");
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return fail("expected ',' or ']'");
    }
  }

  // A string onto the end of the pairs' text, with a NUL after it.
  bool string() {
    if (!take('"')) return fail("expected a string");
    std::string &out = out_.text_;
    // An offset, taken before the bytes go in: for {"a":"bc"} the two strings start at 0 and 2,
    // the NUL after a being at 1.
    out_.at_.push_back(out.size());
    for (;;) {
      if (at_end()) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        out += '\0';
        return true;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        // The plain bytes up to the next quote, backslash or control
        // character go in at once.
        const size_t from = i_;
        while (++i_ < s_.size() && plain(static_cast<unsigned char>(s_[i_]))) {
        }
        out.append(s_, from, i_ - from);
        continue;
      }
      if (++i_ == s_.size()) return fail("unterminated string");
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {  // a high surrogate: its low half must follow
            uint32_t low = 0;
            // This message replaces the one hex4 sets, so a bad digit in the low half is also
            // reported as an unpaired surrogate.
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
              return fail("unpaired surrogate in a \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("unpaired surrogate in a \\u escape");
          }
          // A NUL ends each string in the text, so one inside would cut the string short.
          if (cp == 0) return fail("a string holds a NUL");
          put_utf8(cp, out);
          break;
        }
        // The index is already past the letter; stepping back makes the error name the letter's
        // own byte.
        default: --i_; return fail("invalid escape");
      }
    }
  }

  // Needs cp to be 0 on entry, as each digit is shifted in: 00e9 ends as 14 * 16 + 9 = 233.
  bool hex4(uint32_t &cp) {
    for (int k = 0; k < 4; ++k, ++i_) {
      if (at_end()) return fail("short \\u escape");
      const char h = s_[i_];
      const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                   : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (v < 0) return fail("invalid \\u escape");
      cp = cp * 16 + static_cast<uint32_t>(v);
    }
    return true;
  }

  // string() has already refused lone surrogates, so none is encoded here. 0xE9 takes the two-byte
  // branch and becomes C3 A9.
  static void put_utf8(uint32_t cp, std::string &out) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  static bool plain(unsigned char c) { return c != '"' && c != '\\' && c >= 0x20; }

  void skip_space() {
    while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool take(char c) {
    if (at_end() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool at_end() const { return i_ >= s_.size(); }
  bool fail(const char *what) {
    error_ = std::string(what) + " at byte " + std::to_string(i_);
    return false;
  }

  std::string_view s_;
  Pairs &out_;
  std::string &error_;
  size_t i_ = 0;
};

bool parse_pairs(std::string_view json, Pairs &out, std::string &error) {
  return PairsReader(json, out, error).document();
}

}  // namespace cli
