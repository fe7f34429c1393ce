// The six markup primitives. The library has no XML parser: every reader,
// writer and the editor walk raw WordprocessingML with these forward scans,
// so their exact matching rules decide which constructs are recognised.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "fennwick_docx.h"
#include "markup/markup.h"
#include "common/null_argument.h"

namespace fdx {

namespace {

constexpr size_t kMaxNeedles = 4;
constexpr size_t kBlock = 16;
constexpr size_t kMaxFiltered = 64;  // longer needles take the plain loop

}  // namespace

size_t put_utf8(unsigned long v, char *out) noexcept {
  if (v == 0 || v > 0xFFFF) return 0;
  if (v < 0x80) {
    out[0] = static_cast<char>(v);
    return 1;
  }
  if (v < 0x800) {
    out[0] = static_cast<char>(0xC0 | (v >> 6));
    out[1] = static_cast<char>(0x80 | (v & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (v >> 12));
  out[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (v & 0x3F));
  return 3;
}

namespace {

// The bytes every tag of a document is made of, as a table: the filter is
// set up for every long search, and a lookup is all it may cost.
constexpr auto kEverywhere = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("<>/w: =\"")) table[c] = true;
  return table;
}();

// The offset, after the first byte and before the last, of the needle byte
// the filter below tests besides those two: the first that is not one of
// the bytes every tag is made of, so that in "<w:drawing" it is the 'd'
// rather than the 'w' that all of the document's tags share. Offset 1 when
// every byte there is one of them.
size_t telling_offset(std::string_view needle) noexcept {
  for (size_t k = 1; k + 1 < needle.size(); ++k) {
    if (!kEverywhere[static_cast<unsigned char>(needle[k])]) return k;
  }
  return 1;
}

#if defined(__SSE2__)
bool has_avx2() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

// Whether the filter may take 32 bytes at a time: the processor has AVX2
// and the checks have not asked for the 16-byte way.
std::atomic<bool> g_wide_filter{has_avx2()};

// The bytes one needle's candidates must have: `first` at the position,
// `middle` at middle_at after it, `last` at last_at after it.
struct NeedleFilter {
  char first, middle, last;
  size_t middle_at, last_at;
};

// The stride loop of find_first_of_n 32 bytes at a time: from i on, the
// first 64-byte stride that may hold a candidate, or the first that would
// read past len (every load ends by i + 64 + longest - 1).
template <size_t count>
__attribute__((target("avx2"))) size_t skip_strides_avx2(const char *p, size_t i, size_t len, size_t longest,
                                                          const NeedleFilter *filter) noexcept {
  __m256i first[count], middle[count], last[count];
  for (size_t k = 0; k < count; ++k) {
    first[k] = _mm256_set1_epi8(filter[k].first);
    middle[k] = _mm256_set1_epi8(filter[k].middle);
    last[k] = _mm256_set1_epi8(filter[k].last);
  }
  for (; i + 64 + longest - 1 <= len; i += 64) {
    __m256i any = _mm256_setzero_si256();
    for (size_t half = 0; half < 64; half += 32) {
      const char *at = p + i + half;
      const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
#pragma GCC unroll 4
      for (size_t k = 0; k < count; ++k) {
        const __m256i bm = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + filter[k].middle_at));
        const __m256i bl = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + filter[k].last_at));
        any = _mm256_or_si256(any, _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(b0, first[k]),
                                                                     _mm256_cmpeq_epi8(bm, middle[k])),
                                                    _mm256_cmpeq_epi8(bl, last[k])));
      }
    }
    if (!_mm256_testz_si256(any, any)) break;
  }
  return i;
}
#endif

// find_first_of for a count known when compiling, so that the loops over
// the needles unroll; the searches run millions of times per document.
template <size_t count>
Hit find_first_of_n(const char *p, const char *end, const std::string_view *needles, Follow follow) noexcept {
  const size_t len = static_cast<size_t>(end - p);
  size_t longest = 0;
  bool filterable = true;
  for (size_t k = 0; k < count; ++k) {
    longest = needles[k].size() > longest ? needles[k].size() : longest;
    filterable = filterable && needles[k].size() >= 2 && needles[k].size() <= kMaxFiltered;
  }
  // The first needle of [0, count) that lies wholly in the range at i.
  auto match_at = [&](size_t i) -> Hit {
    for (size_t k = 0; k < count; ++k) {
      const std::string_view n = needles[k];
      if (n.empty() || n.size() > len - i || !has_prefix(p + i, n)) continue;
      if (follow == Follow::any) return {p + i, k};
      const size_t after = i + n.size();
      if (after < len && (p[after] == '>' || p[after] == '/' || is_space6(static_cast<unsigned char>(p[after]))))
        return {p + i, k};
    }
    return {nullptr, 0};
  };
  size_t i = 0;
#if defined(__SSE2__)
  if (filterable) {
    __m128i first[kMaxNeedles], middle[kMaxNeedles], last[kMaxNeedles];
    size_t middle_at[kMaxNeedles];
    NeedleFilter filter[kMaxNeedles];
    // Filtering on the telling byte, and the wide filter, cost more to set
    // up than they save on a short range.
    auto set_up = [&](bool telling) {
      for (size_t k = 0; k < count; ++k) {
        middle_at[k] = telling ? telling_offset(needles[k]) : 1;
        filter[k] = {needles[k][0], needles[k][middle_at[k]], needles[k][needles[k].size() - 1], middle_at[k],
                     needles[k].size() - 1};
        first[k] = _mm_set1_epi8(filter[k].first);
        middle[k] = _mm_set1_epi8(filter[k].middle);
        last[k] = _mm_set1_epi8(filter[k].last);
      }
    };
    // Positions [at, at + 16) of `base` whose first, telling and last bytes
    // fit some needle; every load ends by at + longest - 1 + 16.
    auto fits = [&](const char *base, size_t at) {
      auto load = [base](size_t o) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + o)); };
      const __m128i b0 = load(at);
      __m128i any = _mm_setzero_si128();
#pragma GCC unroll 4
      for (size_t k = 0; k < count; ++k) {
        const __m128i bm = load(at + middle_at[k]);
        const __m128i bl = load(at + needles[k].size() - 1);
        any = _mm_or_si128(any, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, first[k]), _mm_cmpeq_epi8(bm, middle[k])),
                                              _mm_cmpeq_epi8(bl, last[k])));
      }
      return any;
    };
    auto candidates = [&](const char *base, size_t at) {
      return static_cast<unsigned>(_mm_movemask_epi8(fits(base, at)));
    };
    // Most of a long range holds no candidate at all: it is passed four
    // blocks at a time with one test, and only a stretch of four blocks
    // that holds one is taken block by block. Positions are taken in order
    // from i up to `until` at least (a block may pass it), so the first
    // candidate that matches is the first match.
    constexpr size_t kStride = 4 * kBlock;
    auto search = [&](size_t until, bool wide) __attribute__((always_inline)) -> Hit {
      while (i < until && i + kBlock + longest - 1 <= len) {
        if (wide) i = skip_strides_avx2<count>(p, i, len, longest, filter);
        while (i < until && i + kStride + longest - 1 <= len) {
          const __m128i any = _mm_or_si128(_mm_or_si128(fits(p, i), fits(p, i + kBlock)),
                                           _mm_or_si128(fits(p, i + 2 * kBlock), fits(p, i + 3 * kBlock)));
          if (_mm_movemask_epi8(any)) break;
          i += kStride;
        }
        if (i >= until) break;
        for (const size_t stop = i + kStride; i < stop && i + kBlock + longest - 1 <= len; i += kBlock) {
          for (unsigned mask = candidates(p, i); mask; mask &= mask - 1) {
            const Hit h = match_at(i + static_cast<size_t>(__builtin_ctz(mask)));
            if (h.at) return h;
          }
        }
      }
      return {nullptr, 0};
    };
    // Most searches over a long range look for something close by (the
    // next block of a body, the end of a short paragraph that the body's
    // end bounds): its first bytes are searched with the short range's
    // setup, and only a search that gets past them pays for the other.
    constexpr size_t kNearby = 4 * kStride;
    const bool long_range = len >= 1024;
    set_up(false);
    if (long_range) {
      if (const Hit h = search(kNearby, false); h.at) return h;
      set_up(true);
    }
    if (const Hit h = search(len, long_range && g_wide_filter.load(std::memory_order_relaxed)); h.at) return h;
    // The rest, fewer than 16 + longest - 1 bytes, filtered the same way
    // over a zero-padded copy; match_at checks every candidate against the
    // real range, so the padding cannot make a match.
    alignas(16) char tail[2 * (kBlock + kMaxFiltered)] = {};
    const size_t rest = len - i;
    std::memcpy(tail, p + i, rest);
    for (size_t j = 0; j < rest; j += kBlock) {
      for (unsigned mask = candidates(tail, j); mask; mask &= mask - 1) {
        const size_t at = j + static_cast<size_t>(__builtin_ctz(mask));
        if (at >= rest) break;
        const Hit h = match_at(i + at);
        if (h.at) return h;
      }
    }
    return {nullptr, 0};
  }
#endif
  for (; i < len; ++i) {
    const Hit h = match_at(i);
    if (h.at) return h;
  }
  return {nullptr, 0};
}

}  // namespace

void allow_wide_filter(bool allowed) noexcept {
#if defined(__SSE2__)
  g_wide_filter.store(allowed && has_avx2(), std::memory_order_relaxed);
#else
  (void)allowed;
#endif
}

Hit find_first_of(const char *p, const char *end, const std::string_view *needles, size_t count,
                  Follow follow) noexcept {
  if (!p || p >= end) return {nullptr, 0};
  switch (count) {
    case 1: return find_first_of_n<1>(p, end, needles, follow);
    case 2: return find_first_of_n<2>(p, end, needles, follow);
    case 3: return find_first_of_n<3>(p, end, needles, follow);
    case 4: return find_first_of_n<4>(p, end, needles, follow);
    default: return {nullptr, 0};
  }
}

const char *find_str(const char *p, const char *end, std::string_view s) noexcept {
  if (s.size() == 1) return find_byte(p, end, s[0]);
  // The stretch between two blocks is most often shorter than the needle
  // searched there.
  if (end - p < static_cast<ptrdiff_t>(s.size())) return nullptr;
  return find_first_of(p, end, &s, 1).at;
}

namespace {

// Where the body starts: after the '>' of the first w:body start tag.
BodyStatus locate_body_start(const char *xml, const char *end, BodyRange *out) noexcept {
  const char *tag = docx_find_tag(xml, end, "w:body");
  if (!tag) return BodyStatus::no_body_tag;
  const char *gt = find_byte(tag, end, '>');
  if (!gt) return BodyStatus::no_gt;
  out->begin = gt + 1;
  return BodyStatus::ok;
}

// The last occurrence of s that lies wholly inside [p, end), or null.
const char *find_last_str(const char *p, const char *end, std::string_view s) noexcept {
  if (s.empty() || end - p < static_cast<ptrdiff_t>(s.size())) return nullptr;
  for (const char *at = end - s.size();; --at) {
    at = static_cast<const char *>(memrchr(p, s[0], static_cast<size_t>(at - p) + 1));
    if (!at) return nullptr;
    if (std::memcmp(at, s.data(), s.size()) == 0) return at;
    if (at == p) return nullptr;
  }
}

}  // namespace

BodyStatus locate_body(const char *xml, size_t len, BodyRange *out) noexcept {
  const char *end = xml + len;
  const BodyStatus s = locate_body_start(xml, end, out);
  if (s != BodyStatus::ok) return s;
  const char *close = find_str(out->begin, end, kBodyEnd);
  out->end = close ? close : end;
  return BodyStatus::ok;
}

BodyStatus locate_body_from_end(const char *xml, size_t len, BodyRange *out, bool *maybe_earlier) noexcept {
  const char *end = xml + len;
  const BodyStatus s = locate_body_start(xml, end, out);
  if (s != BodyStatus::ok) return s;
  const char *close = find_last_str(out->begin, end, kBodyEnd);
  out->end = close ? close : end;
  *maybe_earlier = close != nullptr;
  return BodyStatus::ok;
}

namespace {

// What escaping writes for a byte it does not copy: an entity, or nothing
// for a dropped control byte.
constexpr std::string_view escaped_form(unsigned char c) noexcept {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return {};
  }
}

constexpr bool is_escaped(unsigned char c) noexcept { return !escaped_form(c).empty() || escape_drops(c); }

constexpr auto kEscaped = [] {
  std::array<bool, 256> table{};
  for (size_t c = 0; c < table.size(); ++c) table[c] = is_escaped(static_cast<unsigned char>(c));
  return table;
}();

#if defined(__SSE2__)
// Bit k set when byte k of the sixteen at p is one that escaping does not
// copy.
inline unsigned escaped_mask(const char *p) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i amp_apos = _mm_set1_epi8(0x27);  // '&' 0x26 and '\'' 0x27, low bit set
  const __m128i lt_gt = _mm_set1_epi8(0x3E);     // '<' 0x3C and '>' 0x3E, bit 1 set
  const __m128i markup =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x01)), amp_apos),
                                _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), lt_gt)),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i kept = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(markup, _mm_andnot_si128(kept, control))));
}
#endif

// The first byte in [p, end) that escaping does not copy, or end; `text`
// is where the readable range begins, at or before p. Text is mostly
// plain, so sixteen bytes are classified at a time, the last few of a text
// in a block that ends with it and overlaps bytes already passed.
const char *next_escaped(const char *text, const char *p, const char *end) noexcept {
#if defined(__SSE2__)
  constexpr ptrdiff_t kBlock = 16;
  for (; end - p >= kBlock; p += kBlock) {
    if (const unsigned mask = escaped_mask(p)) return p + __builtin_ctz(mask);
  }
  if (p < end && end - text >= kBlock) {
    const unsigned passed = static_cast<unsigned>(kBlock - (end - p));  // bytes of the block before p
    const unsigned mask = escaped_mask(end - kBlock) >> passed;
    return mask ? p + __builtin_ctz(mask) : end;
  }
#else
  (void)text;
#endif
  for (; p < end; ++p) {
    if (kEscaped[static_cast<unsigned char>(*p)]) return p;
  }
  return end;
}

}  // namespace

int xml_escape(std::string_view text, docx_buf *buf) noexcept {
  const char *run = text.data();  // start of the pending run of copied bytes
  const char *end = run + text.size();
  for (const char *p = next_escaped(text.data(), run, end); p < end; p = next_escaped(text.data(), run, end)) {
    if (docx_buf_append(buf, run, static_cast<size_t>(p - run)) != 0) return -1;
    const std::string_view rep = escaped_form(static_cast<unsigned char>(*p));
    if (!rep.empty() && docx_buf_append(buf, rep.data(), rep.size()) != 0) return -1;
    run = p + 1;
  }
  return docx_buf_append(buf, run, static_cast<size_t>(end - run));
}

namespace {

// The first '&' in [p, end), or null. Texts are short, a few dozen bytes
// between tags, where a library call costs more than the scan: 16 bytes
// are tested at a time, the last few one by one.
const char *find_ampersand(const char *p, const char *end) noexcept {
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi8('&');
  for (; end - p >= 16; p += 16) {
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), amp)));
    if (mask) return p + __builtin_ctz(mask);
  }
#endif
  for (; p < end; ++p) {
    if (*p == '&') return p;
  }
  return nullptr;
}

}  // namespace

size_t decode_into(const char *text, size_t n, char *out) noexcept {
  const char *p = text;
  const char *end = text + n;
  char *w = out;
  auto copy = [&w](const char *from, const char *to) {
    std::memcpy(w, from, static_cast<size_t>(to - from));
    w += to - from;
  };
  while (p < end) {
    const char *amp = find_ampersand(p, end);
    if (!amp) {
      copy(p, end);
      break;
    }
    copy(p, amp);
    // The ';' must lie among the next 16 bytes and before the end.
    const char *lim = amp + 17 < end ? amp + 17 : end;
    const char *semi = find_byte(amp + 1, lim, ';');
    const std::string_view ref(amp, semi ? static_cast<size_t>(semi - amp + 1) : 0);
    if (const char named = semi ? named_reference(ref) : 0) {
      *w++ = named;
    } else if (semi && amp[1] == '#') {
      // strtoul stops at the ';' at the latest, so it stays inside the text.
      const bool hex = amp[2] == 'x' || amp[2] == 'X';
      w += put_utf8(std::strtoul(amp + (hex ? 3 : 2), nullptr, hex ? 16 : 10), w);
    } else {
      *w++ = '&';
      p = amp + 1;
      continue;
    }
    p = semi + 1;
  }
  return static_cast<size_t>(w - out);
}

}  // namespace fdx

namespace {

using fdx::find_byte;

// strstr(start, pat) for a match that must begin before `end`. The text is
// NUL-terminated somewhere at or after end; a NUL before the match hides it,
// exactly as it would hide it from strstr. Reads at most pat.size() - 1
// bytes past end, and never past the terminator.
const char *find_before(const char *start, const char *end, std::string_view pat) {
  const char *nul = find_byte(start, end, '\0');
  const char *limit = nul ? nul : end;
  if (!nul) {
    // Let a match that begins before end run on past it, up to the NUL.
    for (size_t k = 0; k + 1 < pat.size() && *limit; ++k) ++limit;
  }
  const char *m = fdx::find_str(start, limit, pat);
  return (m && m < end) ? m : nullptr;
}

// What may follow the name in an end tag, and in a start tag, for the
// element to count; `after` must lie before end.
bool closes_name(const char *after, const char *end) {
  return after < end && (*after == '>' || fdx::is_space6(static_cast<unsigned char>(*after)));
}
bool opens_name(const char *after, const char *end) { return closes_name(after, end) || (after < end && *after == '/'); }

// "<name" or "</name" in a small buffer, for the tag searches. Names too
// long for it take the bytewise walks below.
class TagNeedle {
 public:
  TagNeedle(char second, std::string_view name) noexcept {
    size_t n = 0;
    buf_[n++] = '<';
    if (second == '/') buf_[n++] = '/';
    fits_ = name.size() + n <= sizeof buf_;
    if (fits_ && !name.empty()) std::memcpy(buf_ + n, name.data(), name.size());
    len_ = fits_ ? n + name.size() : 0;
  }
  bool fits() const noexcept { return fits_; }
  std::string_view view() const noexcept { return {buf_, len_}; }

 private:
  char buf_[64];
  size_t len_;
  bool fits_;
};

// A name the paired search in docx_find_close handles exactly: not empty,
// not starting with '/' or '!' (the bytewise walk never reads those as
// start tags), and free of '<', which would let one candidate start inside
// another.
bool plain_name(std::string_view name) {
  return !name.empty() && name[0] != '/' && name[0] != '!' && name.find('<') == std::string_view::npos;
}

// The plain forms of the two tag searches: every '<' in turn. They define
// the results; the searches above only reach the same candidates faster.
const char *find_tag_bytewise(const char *start, const char *end, std::string_view name) {
  for (const char *p = start; (p = find_byte(p, end, '<')); ++p) {
    if (fdx::tag_is(p, end, name)) return p;
  }
  return nullptr;
}

const char *find_close_bytewise(const char *start, const char *end, std::string_view name) {
  const size_t l = name.size();
  int depth = 1;
  for (const char *p = start; (p = find_byte(p, end, '<')); ++p) {
    const size_t r = static_cast<size_t>(end - p);
    if (r < 2) break;
    if (p[1] == '/') {
      if (fdx::end_tag_is(p, end, name) && --depth == 0) {
        const char *gt = find_byte(p, end, '>');
        return gt ? gt + 1 : nullptr;
      }
      continue;
    }
    if (r > l + 1 && p[1] != '!' && fdx::has_prefix(p + 1, name) && opens_name(p + 1 + l, end)) {
      const char *gt = find_byte(p, end, '>');
      if (gt && gt[-1] == '/') {
        p = gt;  // an empty element opens nothing
      } else {
        ++depth;
      }
    }
  }
  return nullptr;
}

}  // namespace

const char *fdx::find_tag(const char *start, const char *end, std::string_view nm) noexcept {
  if (!start || start >= end) return nullptr;
  TagNeedle open('<', nm);
  if (!open.fits()) return find_tag_bytewise(start, end, nm);
  // Every '<' that opens a tag of this name is the start of "<name", so
  // searching for that visits the same candidates in the same order.
  const std::string_view needle = open.view();
  for (const char *p = start; (p = fdx::find_first_of(p, end, &needle, 1, fdx::Follow::name_end).at); ++p) {
    if (fdx::tag_is(p, end, nm)) return p;
  }
  return nullptr;
}

fdx::Hit fdx::search_first_tag(const char *start, const char *end, const std::string_view *names,
                               size_t count) noexcept {
  if (!start || start >= end || count == 0 || count > kMaxNeedles) return {nullptr, 0};
  TagNeedle open[kMaxNeedles] = {{'<', names[0]}, {'<', count > 1 ? names[1] : ""},
                                 {'<', count > 2 ? names[2] : ""}, {'<', count > 3 ? names[3] : ""}};
  std::string_view needles[kMaxNeedles];
  for (size_t k = 0; k < count; ++k) {
    if (!open[k].fits()) {
      // Too long for the combined search: the nearest of the single ones.
      Hit best{nullptr, 0};
      for (size_t j = 0; j < count; ++j) {
        const char *at = find_tag(start, end, names[j]);
        if (at && (!best.at || at < best.at)) best = {at, j};
      }
      return best;
    }
    needles[k] = open[k].view();
  }
  for (const char *p = start;; ++p) {
    const fdx::Hit hit = fdx::find_first_of(p, end, needles, count, fdx::Follow::name_end);
    if (!hit.at || tag_is(hit.at, end, names[hit.which])) return hit;
    p = hit.at;
  }
}

const char *fdx::find_close(const char *start, const char *end, std::string_view nm) noexcept {
  return find_close(start, end, nm, {}, nullptr);
}

const char *fdx::find_close(const char *start, const char *end, std::string_view nm, std::string_view child,
                            const char **first_child) noexcept {
  if (first_child) *first_child = nullptr;
  if (start >= end) return nullptr;
  TagNeedle open('<', nm), close('/', nm), child_open('<', child);
  if (!open.fits() || !plain_name(nm) || (first_child && !child_open.fits())) {
    const char *result = find_close_bytewise(start, end, nm);
    if (first_child && result) *first_child = find_tag(start, result, child);
    return result;
  }
  // The candidates of the bytewise walk are the '<' starting "<name" or
  // "</name", found here in one pass over both. Since the name holds no '<',
  // no candidate starts inside another, so resuming past a candidate (or
  // past an empty element's tag) skips exactly what the walk skips.
  //
  // The same pass notes the first start tag of `child`, as find_tag over
  // [start, result) would find it: also inside the tags the walk skips (an
  // empty element's, and the final end tag's), which are searched apart.
  const std::string_view needles[] = {open.view(), close.view(), child_open.view()};
  const size_t count = first_child ? 3 : 2;
  auto note_child_in = [&](const char *from, const char *to) {
    if (first_child && !*first_child) *first_child = find_tag(from, to, child);
  };
  int depth = 1;
  for (const char *p = start;;) {
    const fdx::Hit hit = fdx::find_first_of(p, end, needles, count, fdx::Follow::name_end);
    if (!hit.at) return nullptr;
    p = hit.at + 1;
    if (hit.which == 2) {
      if (!*first_child && tag_is(hit.at, end, child)) *first_child = hit.at;
    } else if (hit.which == 1) {
      if (closes_name(hit.at + 2 + nm.size(), end) && --depth == 0) {
        const char *gt = find_byte(hit.at, end, '>');
        if (gt) note_child_in(hit.at + 1, gt + 1);
        return gt ? gt + 1 : nullptr;
      }
    } else if (opens_name(hit.at + 1 + nm.size(), end)) {
      const char *gt = find_byte(hit.at, end, '>');
      if (gt && gt[-1] == '/') {
        note_child_in(hit.at + 1, gt + 1);
        p = gt + 1;  // an empty element opens nothing
      } else {
        ++depth;
      }
    }
  }
}

namespace {

// The value starting at `v`: up to its closing '"' (or `limit`, when none
// comes first), cut to what `out` holds with its NUL. The one rule of both
// attribute readers.
void copy_attr_value(const char *v, const char *limit, char *out, size_t out_size) noexcept {
  const char *q = find_byte(v, limit, '"');
  size_t len = static_cast<size_t>((q ? q : limit) - v);
  if (len >= out_size) len = out_size - 1;
  std::memcpy(out, v, len);
  out[len] = '\0';
}

}  // namespace

int fdx::tag_attr_val(const char *lt, const char *gt, std::string_view attr, char *out, size_t out_size) noexcept {
  out[0] = '\0';
  if (lt >= gt) return -1;
  // A NUL ends the text docx_attr_val searches; the name, '=' and '"' must
  // lie wholly before it and before the '>'.
  const char *nul = find_byte(lt, gt, '\0');
  const char *stop = nul ? nul : gt;
  const size_t n = attr.size();
  const char *v = nullptr;
  for (const char *p = lt; (p = find_byte(p, stop, attr[0])) && static_cast<size_t>(stop - p) >= n + 2; ++p) {
    if (has_prefix(p, attr) && p[n] == '=' && p[n + 1] == '"') {
      v = p + n + 2;
      break;
    }
  }
  if (!v) return -1;
  copy_attr_value(v, gt, out, out_size);
  return 0;
}

extern "C" {

const char *docx_find_tag(const char *start, const char *end, const char *name) {
  if (!start || !end || !name) {
    fdx::null_argument("docx_find_tag");
    return nullptr;
  }
  return fdx::find_tag(start, end, name);
}

const char *docx_find_close(const char *start, const char *end, const char *name) {
  if (!start || !end || !name) {
    fdx::null_argument("docx_find_close");
    return nullptr;
  }
  return fdx::find_close(start, end, name);
}

int docx_attr_val(const char *start, const char *end, const char *attr, char *out, size_t out_size) {
  if (!start || !end || !attr || !out || out_size == 0) return -1;
  const size_t alen = std::strlen(attr);
  if (alen + 4 > 127) return -1;
  char pat[128];
  std::memcpy(pat, attr, alen);
  pat[alen] = '=';
  pat[alen + 1] = '"';
  const std::string_view pattern(pat, alen + 2);
  out[0] = '\0';
  if (start >= end) return -1;
  const char *m = find_before(start, end, pattern);
  if (!m) return -1;
  const char *v = m + pattern.size();
  if (v >= end) return 0;
  copy_attr_value(v, end, out, out_size);
  return 0;
}

void docx_xml_escape(const char *text, docx_buf *buf) {
  if (text && buf) fdx::xml_escape(text, buf);
}

void docx_xml_decode_entities(const char *text, size_t n, docx_buf *buf) {
  if (!text || !buf) return;
  // The decoded text is never longer than n; room for it and a NUL must
  // not wrap.
  if (n >= SIZE_MAX - buf->len) {
    docx_set_error("out of memory");
    return;
  }
  if (n == 0 || docx_buf_reserve(buf, static_cast<size_t>(buf->len) + n + 1) != 0) return;
  buf->len += fdx::decode_into(text, n, buf->data + buf->len);
  buf->data[buf->len] = '\0';
}

char *docx_extract_body_inner(const char *xml, size_t len, size_t *out_len) {
  if (out_len) *out_len = 0;
  if (!xml || !out_len) {
    fdx::null_argument("docx_extract_body_inner");
    return nullptr;
  }
  const char *end = xml + len;
  const char *body = docx_find_tag(xml, end, "w:body");
  if (!body) {
    docx_set_error("no w:body in document");
    return nullptr;
  }
  const char *gt = find_byte(body, end, '>');
  if (!gt) return nullptr;
  const char *begin = gt + 1;
  const char *stop = nullptr;
  for (const char *s = begin; (s = docx_find_tag(s, end, "w:sectPr")); ++s) stop = s;
  if (!stop) stop = find_before(begin, end, "</w:body>");
  if (!stop) {
    docx_set_error("unclosed w:body");
    return nullptr;
  }
  const size_t n = static_cast<size_t>(stop - begin);
  char *out = static_cast<char *>(std::malloc(n + 1));
  if (!out) {
    docx_set_error("oom body extract");
    return nullptr;
  }
  std::memcpy(out, begin, n);
  out[n] = '\0';
  *out_len = n;
  return out;
}

}  // extern "C"
