// Shared scanning rules over raw WordprocessingML. Every reader, writer and
// the editor use these so that one construct is recognised the same way
// everywhere. Ranges are [p, end); nothing here reads at or past end.
#ifndef FENNWICK_MARKUP_H
#define FENNWICK_MARKUP_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fennwick_docx.h"

namespace fdx {

// The six bytes the C library calls white space: space, \t, \n, \v, \f, \r.
constexpr bool is_space6(unsigned char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Bytes that may follow an element name inside a start tag.
constexpr bool ends_tag_name(char c) noexcept {
  return c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/';
}

inline const char *find_byte(const char *p, const char *end, char c) noexcept {
  if (!p || p >= end) return nullptr;
  return static_cast<const char *>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

// The first occurrence of s that lies wholly inside [p, end), or null (also
// for an empty s). Markup searches run over every byte of a document, many
// of them for short needles that begin with '<': this filters 16 positions
// at a time on the needle's first and last byte before comparing the rest.
const char *find_str(const char *p, const char *end, std::string_view s) noexcept;

// The first position in [p, end) where one of up to four needles begins and
// lies wholly inside the range; `which` is the index of the first needle
// that matches there. One pass for all of them: each is filtered on its
// first, second and last byte. Empty needles never match.
struct Hit {
  const char *at;  // null when none was found
  size_t which;
};
// With `Follow::name_end` a needle only counts where the byte after it, in
// the range, may end a tag name: '>', '/' or white space. That lets the tag
// searches pass over longer names that share the prefix ("<w:pPr" for
// "<w:p") without stopping.
enum class Follow { any, name_end };
Hit find_first_of(const char *p, const char *end, const std::string_view *needles, size_t count,
                  Follow follow = Follow::any) noexcept;

// Whether find_first_of may filter a long range 32 bytes at a time where
// the processor can (as it does from the start); off, it takes 16 at a time
// everywhere. For the checks that hold both ways to the same answers.
void allow_wide_filter(bool allowed) noexcept;

// docx_find_tag and docx_find_close over a counted name: the library's own
// callers pass constants and so skip measuring the name on every call.
const char *find_tag(const char *start, const char *end, std::string_view name) noexcept;
// The first start tag in [start, end) named one of up to four names, with
// the index of its name: the nearest of what find_tag finds for each, in
// one pass. (Defined below, with the tag rules it tries first.)
inline Hit find_first_tag(const char *start, const char *end, const std::string_view *names, size_t count) noexcept;
// find_first_tag's search, for a start where no tag of the names begins.
Hit search_first_tag(const char *start, const char *end, const std::string_view *names, size_t count) noexcept;
const char *find_close(const char *start, const char *end, std::string_view name) noexcept;
// find_close that also gives, in *first_child, the first start tag named
// `child` between start and the end it returns (what find_tag would find
// there), from the same pass; null when there is none, or no end.
const char *find_close(const char *start, const char *end, std::string_view name, std::string_view child,
                       const char **first_child) noexcept;

// docx_attr_val over one tag, [lt, gt] with gt its '>', for an attribute
// name that holds no '>' and no NUL and is at most 123 bytes long: the
// same answer and the same bytes in out, without measuring the name and
// without the search past the range docx_attr_val may make (a match that
// begins before the '>' ends before it). The readers' attribute reads.
int tag_attr_val(const char *lt, const char *gt, std::string_view attr, char *out, size_t out_size) noexcept;

// Whether the bytes at p begin with s; the caller has checked that s.size()
// bytes are there. A plain loop: the names compared are a few bytes long
// and most differ within the first three, where a library call would cost
// more than the comparison.
inline bool has_prefix(const char *p, std::string_view s) noexcept {
  for (size_t k = 0; k < s.size(); ++k) {
    if (p[k] != s[k]) return false;
  }
  return true;
}

// True when lt (a '<') opens a start or empty-element tag named exactly
// name: at least name + 2 bytes before end, not an end tag, declaration or
// processing instruction, and the name followed by one of ends_tag_name.
inline bool tag_is(const char *lt, const char *end, std::string_view name) noexcept {
  size_t l = name.size();
  if (end - lt < static_cast<std::ptrdiff_t>(l + 2)) return false;
  char c = lt[1];
  if (c == '/' || c == '?' || c == '!') return false;
  return has_prefix(lt + 1, name) && ends_tag_name(lt[1 + l]);
}

// Bit k set where byte k of the `n` (at most 64) at p is a '<'.
inline uint64_t lt_marks(const char *p, size_t n) noexcept {
  uint64_t marks = 0;
#if defined(__SSE2__)
  if (n == 64) {
    const __m128i lt = _mm_set1_epi8('<');
    for (size_t k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
      marks |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lt)))) << (16 * k);
    }
    return marks;
  }
#endif
  for (size_t k = 0; k < n; ++k) marks |= static_cast<uint64_t>(p[k] == '<') << k;
  return marks;
}

inline Hit find_first_tag(const char *start, const char *end, const std::string_view *names, size_t count) noexcept {
  if (!start || start >= end || count == 0 || count > 4) return {nullptr, 0};
  // Blocks mostly follow one another directly, or with a line's indent or
  // a short empty paragraph between them: the tags of the next 64 bytes
  // are tried one by one before any search is set up. Every match begins
  // at a '<', so trying each '<' in order finds the first one there, and
  // the search need only go on from where those bytes end. Inline, so that
  // the names a caller passes as constants are compared as such.
  // The tag right at start is tried first, without marking: the walks
  // over blocks mostly find the next one there.
  if (*start == '<') {
    for (size_t k = 0; k < count; ++k) {
      if (tag_is(start, end, names[k])) return {start, k};
    }
  }
  constexpr size_t kNear = 64;
  const size_t near = static_cast<size_t>(end - start) > kNear ? kNear : static_cast<size_t>(end - start);
  for (uint64_t marks = lt_marks(start, near) & ~uint64_t{1}; marks; marks &= marks - 1) {
    const char *lt = start + __builtin_ctzll(marks);
    for (size_t k = 0; k < count; ++k) {
      if (tag_is(lt, end, names[k])) return {lt, k};
    }
  }
  if (start + near == end) return {nullptr, 0};
  return search_first_tag(start + near, end, names, count);
}

// True when lt (a '<') opens the end tag of `name`: "</", the name, then
// '>' or white space, all before end. The end-tag rule of find_close.
inline bool end_tag_is(const char *lt, const char *end, std::string_view name) noexcept {
  const size_t l = name.size();
  if (end - lt <= static_cast<std::ptrdiff_t>(l + 2) || lt[1] != '/') return false;
  const char after = lt[2 + l];
  return has_prefix(lt + 2, name) && (after == '>' || is_space6(static_cast<unsigned char>(after)));
}

// Whether the tag at lt is an empty-element tag: its first '>' before end
// is preceded by '/'. Tags without a '>' count as not empty.
inline bool is_empty_element(const char *lt, const char *end) noexcept {
  const char *gt = find_byte(lt, end, '>');
  return gt && gt > lt && gt[-1] == '/';
}

// The character a named entity reference ('&' through ';') stands for, or
// 0 when it is none of the five that XML predefines.
constexpr char named_reference(std::string_view ref) noexcept {
  if (ref == "&amp;") return '&';
  if (ref == "&lt;") return '<';
  if (ref == "&gt;") return '>';
  if (ref == "&quot;") return '"';
  if (ref == "&apos;") return '\'';
  return 0;
}

// Writes the UTF-8 form of a code point 1..65535 (surrogates included, as
// three bytes) to out and returns its length; 0, nothing written, for any
// other value.
size_t put_utf8(unsigned long v, char *out) noexcept;

// docx_xml_decode_entities into `out`, which has room for n bytes (a
// reference never decodes to more bytes than it is written with); returns
// the bytes written.
size_t decode_into(const char *text, size_t n, char *out) noexcept;

// Control bytes that escaping drops: below 32, except tab, LF and CR.
constexpr bool escape_drops(unsigned char c) noexcept {
  return c < 32 && c != '\t' && c != '\n' && c != '\r';
}

// docx_xml_escape over a counted range (NULs inside are dropped like any
// control byte). 0, or -1 when the buffer could not grow ("out of memory");
// the buffer then holds a prefix of the escaped text.
int xml_escape(std::string_view text, docx_buf *buf) noexcept;

// The content of the document body as the readers see it: after the '>' of
// the first w:body start tag, up to the first "</w:body>" or the end.
struct BodyRange {
  const char *begin;
  const char *end;
};
enum class BodyStatus { ok, no_body_tag, no_gt };
constexpr std::string_view kBodyEnd = "</w:body>";
BodyStatus locate_body(const char *xml, size_t len, BodyRange *out) noexcept;
// The same start, but the end at the last "</w:body>" (or the end), found
// from the back in a few steps where locate_body reads the whole document
// for the first. The two differ only when the body's end tag occurs more
// than once; *maybe_earlier then says that an earlier one may exist, and a
// caller must find it (or its absence) on its way through the body.
BodyStatus locate_body_from_end(const char *xml, size_t len, BodyRange *out, bool *maybe_earlier) noexcept;

}  // namespace fdx

#endif
