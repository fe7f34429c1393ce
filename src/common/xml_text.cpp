// See xml_text.h for the rule.
#include "common/xml_text.h"

#include <emmintrin.h>

#include "fennwick_docx.h"

namespace fdx {
namespace {

// True for a code point XML 1.0 can hold. Only called on code points that
// valid UTF-8 can encode (no surrogates, nothing past U+10FFFF).
constexpr bool xml_char(std::uint32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return c != 0xFFFE && c != 0xFFFF;
}

// Decodes the sequence at p[0..n), n >= 1. Returns its length and sets *cp,
// or 0 when the bytes are not a valid, shortest-form UTF-8 sequence.
std::size_t decode(const unsigned char *p, std::size_t n, std::uint32_t *cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t len;
  std::uint32_t c, min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;  // a continuation byte, an overlong lead (C0, C1) or past F4
  }
  if (n < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0u) != 0x80u) return 0;
    c = (c << 6) | (p[i] & 0x3Fu);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return len;
}

}  // namespace

TextFault find_text_fault(std::string_view text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  // A block of 16 ASCII bytes that are printable, tab, LF or CR needs no
  // decoding: no byte has its top bit set, and every one below U+0020 is
  // one of the three the byte-wise way accepts (text has a line end every
  // line, so a block holding one is common). Otherwise the bytes before
  // the first other one are such bytes too, and the decoder takes the
  // character that starts there, one, before the next block is looked at.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i tab = _mm_set1_epi8(0x09), lf = _mm_set1_epi8(0x0A), cr = _mm_set1_epi8(0x0D);
  while (i < n) {
    std::size_t stop = n;  // decode up to here: near the end, every byte left
    if (n - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
      // Signed compare: bytes of 0x80 and above are negative and so count
      // as "below space" too, which sends them to the decoder.
      const unsigned below = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, space)));
      const unsigned allowed =
          below ? static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                      _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr))))
                : 0;
      const unsigned other = below & ~allowed;
      if (other == 0) {
        i += 16;
        continue;
      }
      i += static_cast<std::size_t>(__builtin_ctz(other));
      stop = i + 1;
    }
    while (i < stop) {
      std::uint32_t cp = 0;
      const std::size_t len = decode(p + i, n - i, &cp);
      if (len == 0) return {i, 0, true};
      if (!xml_char(cp)) return {i, cp, false};
      i += len;
    }
  }
  return {n, 0, false};
}

bool check_document_text(std::string_view text, const char *what) {
  const TextFault f = find_text_fault(text);
  if (f.ok(text.size())) return true;
  if (f.invalid_utf8)
    docx_set_error("%s is not valid UTF-8 (byte %zu)", what, f.offset);
  else
    docx_set_error("%s holds U+%04X, which a document cannot store (byte %zu)", what,
                   static_cast<unsigned>(f.code_point), f.offset);
  return false;
}

}  // namespace fdx
