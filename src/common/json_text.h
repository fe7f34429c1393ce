// The inside of a JSON string, escaped byte by byte. The table export and
// the summary escape alike except for the tab, so both use this one rule
// and name the tab's form.
#ifndef FENNWICK_JSON_TEXT_H
#define FENNWICK_JSON_TEXT_H

#include <string_view>

#include "common/text_sink.h"

namespace fdx {

enum class JsonTab { letter, unicode };  // "\t" or "\u0009"

// '"' and '\' get a backslash, LF and CR become \n and \r, the tab follows
// `tab`, every other byte below 0x20 becomes \u00XX (lower-case hex), and
// all other bytes (0x7F and UTF-8 included) are copied unchanged.
inline void put_json_escaped(Sink &out, std::string_view text, JsonTab tab) noexcept {
  constexpr char kHex[] = "0123456789abcdef";
  size_t plain = 0;  // start of the pending run of bytes copied as they are
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.put(text.substr(plain, i - plain));
    plain = i + 1;
    if (c == '"' || c == '\\') {
      const char esc[2] = {'\\', static_cast<char>(c)};
      out.put(std::string_view(esc, 2));
    } else if (c == '\n') {
      out.put("\\n");
    } else if (c == '\r') {
      out.put("\\r");
    } else if (c == '\t' && tab == JsonTab::letter) {
      out.put("\\t");
    } else {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.put(std::string_view(esc, 6));
    }
  }
  out.put(text.substr(plain));
}

}  // namespace fdx

#endif
