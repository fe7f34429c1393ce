// The inside of a JSON string, escaped byte by byte. The table export and
// the summary escape alike except for the tab, so both use this one rule
// and name the tab's form.
#ifndef FENNWICK_JSON_TEXT_H
#define FENNWICK_JSON_TEXT_H

#include <array>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text_sink.h"

namespace fdx {

enum class JsonTab { letter, unicode };  // "\t" or "\u0009"

// The bytes escaping changes: '"', '\', and every byte below 0x20.
constexpr auto kJsonEscaped = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

// The first byte at or after `from` that escaping changes, or the size.
// Most texts hold none: 16 bytes are tried at once while 16 remain, or
// while 16 are readable (up to `readable`) and those past the text are
// left out.
inline size_t next_json_escaped(std::string_view text, size_t from, const char *readable = nullptr) noexcept {
  size_t i = from;
#if defined(__SSE2__)
  const size_t n = text.size();
  const size_t room = readable ? static_cast<size_t>(readable - text.data()) : n;
  for (; i < n && room - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + i));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i marks =
        _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(marks));
    if (n - i < 16) m &= (1u << (n - i)) - 1;
    if (m) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  if (i >= n) return n;
#else
  (void)readable;
#endif
  while (i < text.size() && !kJsonEscaped[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// '"' and '\' get a backslash, LF and CR become \n and \r, the tab follows
// `tab`, every other byte below 0x20 becomes \u00XX (lower-case hex), and
// all other bytes (0x7F and UTF-8 included) are copied unchanged. With
// `readable`, the bytes from the text up to there may be read.
inline void put_json_escaped(Sink &out, std::string_view text, JsonTab tab, const char *readable = nullptr) noexcept {
  constexpr char kHex[] = "0123456789abcdef";
  size_t plain = 0;  // start of the pending run of bytes copied as they are
  for (size_t i; (i = next_json_escaped(text, plain, readable)) < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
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
