// The forward tokenizer: one look at each byte, text found with memchr,
// tags read with their quoted attribute values so that a '>' inside a
// value does not end them.
#include "markup/xml_tokens.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fdx::xml {

namespace {

struct KnownNs {
  std::string_view uri;
  Ns ns;
  bool strict = false;  // the Strict edition's URI of the vocabulary
};

// Transitional URIs first (what nearly every document uses), then Strict.
constexpr KnownNs kKnown[] = {
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", Ns::w},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", Ns::r},
    {"http://schemas.openxmlformats.org/package/2006/relationships", Ns::rels},
    {"http://schemas.openxmlformats.org/markup-compatibility/2006", Ns::mc},
    {"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing", Ns::wp},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", Ns::a},
    {"http://schemas.openxmlformats.org/drawingml/2006/picture", Ns::pic},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingShape", Ns::wps},
    {"urn:schemas-microsoft-com:vml", Ns::v},
    {"urn:schemas-microsoft-com:office:office", Ns::o},
    {"http://www.w3.org/XML/1998/namespace", Ns::xml},
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", Ns::w, true},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", Ns::r, true},
    {"http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing", Ns::wp, true},
    {"http://purl.oclc.org/ooxml/drawingml/main", Ns::a, true},
    {"http://purl.oclc.org/ooxml/drawingml/picture", Ns::pic, true},
};

constexpr bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that may begin a name: letters, '_', ':' and any byte of a
// multi-byte UTF-8 sequence (names are not checked further).
constexpr bool starts_name(char c) noexcept {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

constexpr bool ends_name(char c) noexcept { return is_ws(c) || c == '>' || c == '/' || c == '='; }

const char *find(const char *p, const char *end, char c) noexcept {
  if (p >= end) return nullptr;
  return static_cast<const char *>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

// The first occurrence of s in [p, end), or null.
const char *find(const char *p, const char *end, std::string_view s) noexcept {
  while (p && end - p >= static_cast<ptrdiff_t>(s.size())) {
    p = find(p, end - s.size() + 1, s[0]);
    if (!p) return nullptr;
    if (std::memcmp(p, s.data(), s.size()) == 0) return p;
    ++p;
  }
  return nullptr;
}

// Tags are most of a Word document's bytes, so their two scans, for the
// name's end and for the '>' that closes the tag, look at 16 bytes at a
// time where that many remain, and finish byte by byte. Both loops keep
// one state, so a tag may straddle any number of 16-byte steps and the
// end of the vector part anywhere.
#if defined(__SSE2__)
constexpr ptrdiff_t kStep = 16;
constexpr unsigned kLanes = 16;

inline unsigned bytes_equal(__m128i v, char c) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}
#endif

// The first byte at or after p that ends a tag's name (or end); *colon is
// set to the first ':' before it when there is one and it is still null.
const char *name_end(const char *p, const char *end, const char **colon) noexcept {
#if defined(__SSE2__)
  while (end - p >= kStep) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const unsigned stop = bytes_equal(v, ' ') | bytes_equal(v, '\t') | bytes_equal(v, '\n') | bytes_equal(v, '\r') |
                          bytes_equal(v, '>') | bytes_equal(v, '/') | bytes_equal(v, '=');
    // The colons before the first stop (all of them when there is none).
    const unsigned colons = bytes_equal(v, ':') & ((stop & (0u - stop)) - 1u);
    if (colons && !*colon) *colon = p + __builtin_ctz(colons);
    if (stop) return p + __builtin_ctz(stop);
    p += kStep;
  }
#endif
  for (; p < end && !ends_name(*p); ++p) {
    if (*p == ':' && !*colon) *colon = p;
  }
  return p;
}

// Whether "xmlns" begins at p.
inline bool xmlns_at(const char *p, const char *end) noexcept {
  return end - p >= 5 && std::memcmp(p, "xmlns", 5) == 0;
}

#if defined(__SSE2__)
// Bit k set where an odd number of the bits 0..k of m are: the bytes from
// an opening quote up to (not including) its closing one.
constexpr unsigned prefix_xor(unsigned m) noexcept {
  m ^= m << 1;
  m ^= m << 2;
  m ^= m << 4;
  m ^= m << 8;
  return m & 0xFFFFu;
}
#endif

// The '>' that closes a tag whose name ends at p: the first one outside a
// quoted value (end when there is none, an unterminated value running to
// the end). *declares is set when "xmlns" begins somewhere before it, in
// or out of a value: only then may the tag declare a namespace. `quote` is
// that of the value p lies in (0 outside values), for a walk taken up
// where another left off.
const char *tag_close(const char *p, const char *end, bool *declares, char quote = 0) noexcept {
#if defined(__SSE2__)
  while (end - p >= kStep) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const unsigned gts = bytes_equal(v, '>'), dquotes = bytes_equal(v, '"'), squotes = bytes_equal(v, '\'');
    unsigned xs = bytes_equal(v, 'x');
    unsigned k = kLanes;  // where the closing '>' is, kLanes while not found
    if (!squotes && quote != '\'') {
      // Double quotes alone (as every Word document writes): a byte lies in
      // a value when an odd number of quotes stand before it, counting the
      // value p began in.
      const unsigned inside = prefix_xor(dquotes) ^ (quote ? 0xFFFFu : 0u);
      if (const unsigned outside = gts & ~inside) k = static_cast<unsigned>(__builtin_ctz(outside));
      else quote = inside >> 15 ? '"' : 0;
    } else {
      // Both kinds: each quote walked to the one that closes it.
      unsigned left = 0xFFFFu;  // bits of the bytes not yet walked past
      for (;;) {
        const unsigned m = left & (quote == 0 ? gts | dquotes | squotes : quote == '"' ? dquotes : squotes);
        if (!m) break;
        const unsigned b = static_cast<unsigned>(__builtin_ctz(m));
        left = (0xFFFEu << b) & 0xFFFFu;
        if (quote) {
          quote = 0;
        } else if (gts >> b & 1u) {
          k = b;
          break;
        } else {
          quote = p[b];
        }
      }
    }
    if (k < kLanes) xs &= (1u << k) - 1u;
    for (; xs && !*declares; xs &= xs - 1u) *declares = xmlns_at(p + __builtin_ctz(xs), end);
    if (k < kLanes) return p + k;
    p += kStep;
  }
#endif
  for (; p < end; ++p) {
    const char c = *p;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      break;
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
    if (c == 'x' && !*declares) *declares = xmlns_at(p, end);
  }
  return p;
}

#if defined(__SSE2__)
// The name's end, its colon and the '>' that closes the tag, as name_end
// and tag_close find them, from one look at the 16 bytes at the name: two
// of every three tags of a Word body close within them, and of the others
// tag_close takes up the walk after them. Null, with nothing set, when
// these bytes do not settle the name and the quoting (fewer than 16 left, a
// longer name, a single quote after the name): the caller then takes both
// walks.
inline const char *tag_end(const char *name, const char *end, const char **colon, const char **name_stop,
                           bool *declares) noexcept {
  if (end - name < kStep) return nullptr;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(name));
  // The comparisons are joined as vectors, one mask taken of them.
  const auto eq = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i gts = eq('>');
  const unsigned stop = static_cast<unsigned>(
      _mm_movemask_epi8(eq(' ') | eq('\t') | eq('\n') | eq('\r') | gts | eq('/') | eq('=')));
  if (!stop) return nullptr;
  const unsigned in_name = (stop & (0u - stop)) - 1u;
  const unsigned colons = bytes_equal(v, ':') & in_name;
  const unsigned first = static_cast<unsigned>(__builtin_ctz(stop));
  *colon = colons ? name + __builtin_ctz(colons) : nullptr;
  *name_stop = name + first;
  // A tag without attributes, as end tags and most of a body's start and
  // empty tags are, closes at its name's end or one byte after ("/>"):
  // nothing after the name bears on that.
  if (name[first] == '>') return name + first;
  if (name[first] == '/' && first + 1 < kLanes && name[first + 1] == '>') return name + first + 1;
  const unsigned after = ~in_name & 0xFFFFu;  // from the name's end on, where tag_close starts outside a value
  if (bytes_equal(v, '\'') & after) {
    *colon = *name_stop = nullptr;  // nothing set, as the caller expects
    return nullptr;
  }
  const unsigned inside = prefix_xor(bytes_equal(v, '"') & after);
  const unsigned outside = static_cast<unsigned>(_mm_movemask_epi8(gts)) & after & ~inside;
  const unsigned k = outside ? static_cast<unsigned>(__builtin_ctz(outside)) : kLanes;
  for (unsigned xs = bytes_equal(v, 'x') & after & ((1u << k) - 1u); xs && !*declares; xs &= xs - 1u)
    *declares = xmlns_at(name + __builtin_ctz(xs), end);
  if (k < kLanes) return name + k;
  // Past these bytes inside a value when an odd number of quotes stand in them.
  return tag_close(name + kStep, end, declares, inside >> 15 ? '"' : 0);
}
#endif

void split_name(std::string_view name, std::string_view &prefix, std::string_view &local) noexcept {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    prefix = {};
    local = name;
  } else {
    prefix = name.substr(0, colon);
    local = name.substr(colon + 1);
  }
}

size_t put_utf8(uint32_t cp, char *out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Characters XML 1.0 can hold.
constexpr bool xml_char(uint32_t cp) noexcept {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The character one of the five named entities stands for, 0 for any
// other name. Compared byte by byte rather than against a table of names:
// every reference of a text comes here, and the names would be string
// constants wherever the linker merged them, often a page that nothing else
// of a reading touches.
constexpr char named_entity(std::string_view b) noexcept {
  switch (b.size()) {
    case 2:
      if (b[1] != 't') return 0;
      return b[0] == 'l' ? '<' : b[0] == 'g' ? '>' : 0;
    case 3:
      return b[0] == 'a' && b[1] == 'm' && b[2] == 'p' ? '&' : 0;
    case 4:
      if (b[0] == 'q' && b[1] == 'u' && b[2] == 'o' && b[3] == 't') return '"';
      return b[0] == 'a' && b[1] == 'p' && b[2] == 'o' && b[3] == 's' ? '\'' : 0;
    default:
      return 0;
  }
}

// The longest reference body read; real ones are far shorter, and the
// bound keeps a stray '&' from searching a long text for its ';'.
constexpr size_t kMaxReference = 32;

}  // namespace

Ns namespace_of(std::string_view uri) noexcept {
  for (const KnownNs &k : kKnown) {
    if (k.uri == uri) return k.ns;
  }
  return Ns::other;
}

bool is_strict(std::string_view uri) noexcept {
  for (const KnownNs &k : kKnown) {
    if (k.uri == uri) return k.strict;
  }
  return false;
}

std::string_view uri_of(Ns ns, bool strict) noexcept {
  for (const KnownNs &k : kKnown) {
    if (k.ns == ns && k.strict == strict) return k.uri;
  }
  return {};
}

size_t decode_reference(std::string_view body, char *out) noexcept {
  if (body.size() >= 2 && body[0] == '#') {
    uint32_t cp = 0;
    const bool hex = body[1] == 'x';
    size_t k = hex ? 2 : 1;
    if (k >= body.size()) return 0;
    for (; k < body.size(); ++k) {
      const char c = body[k];
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else return 0;
      cp = cp * (hex ? 16 : 10) + d;
      if (cp > 0x10FFFF) return 0;
    }
    return xml_char(cp) ? put_utf8(cp, out) : 0;
  }
  const char c = named_entity(body);
  if (c) out[0] = c;
  return c ? 1 : 0;
}

void append_decoded(std::string_view raw, std::string &out) {
  size_t at = 0;
  while (at < raw.size()) {
    const size_t amp = raw.find('&', at);
    if (amp == std::string_view::npos) break;
    out.append(raw.data() + at, amp - at);
    const size_t semi = raw.find(';', amp + 1);
    char value[4];
    size_t n = 0;
    if (semi != std::string_view::npos && semi - amp - 1 <= kMaxReference)
      n = decode_reference(raw.substr(amp + 1, semi - amp - 1), value);
    if (n) {
      out.append(value, n);
      at = semi + 1;
    } else {
      out.push_back('&');
      at = amp + 1;
    }
  }
  out.append(raw.data() + at, raw.size() - at);
}

std::string decoded(std::string_view raw) {
  std::string s;
  append_decoded(raw, s);
  return s;
}

bool AttrCursor::next(Attr &out) noexcept {
  while (p_ < end_ && (is_ws(*p_) || *p_ == '/')) ++p_;
  if (p_ >= end_) return false;
  const char *name = p_;
  while (p_ < end_ && !ends_name(*p_)) ++p_;
  out.name = std::string_view(name, static_cast<size_t>(p_ - name));
  while (p_ < end_ && is_ws(*p_)) ++p_;
  if (out.name.empty() || p_ >= end_ || *p_ != '=') {
    p_ = end_;
    return false;
  }
  ++p_;
  while (p_ < end_ && is_ws(*p_)) ++p_;
  if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) {
    p_ = end_;
    return false;
  }
  const char q = *p_++;
  const char *close = find(p_, end_, q);
  const char *vend = close ? close : end_;
  out.value = std::string_view(p_, static_cast<size_t>(vend - p_));
  p_ = close ? close + 1 : end_;
  split_name(out.name, out.prefix, out.local);
  return true;
}

Tokenizer::Tokenizer(std::string_view input) noexcept
    : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

Tokenizer::Tokenizer(std::string_view input, std::string_view scope_attrs) : Tokenizer(input) {
  declare(scope_attrs, 0);
}

namespace {

// Short names compared without a library call.
inline bool same(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

}  // namespace

Ns Tokenizer::resolve_in_scope(std::string_view prefix) const noexcept {
  Ns ns = prefix.empty() ? Ns::none : Ns::unbound;
  if (same(prefix, "xml")) {
    ns = Ns::xml;
  } else {
    for (size_t k = scope_.size(); k-- > 0;) {
      if (same(scope_[k].prefix, prefix)) {
        ns = scope_[k].ns;
        break;
      }
    }
  }
  cached_prefix_ = prefix;
  cached_ns_ = ns;
  cached_ = true;
  return ns;
}

void Tokenizer::declare(std::string_view attrs, int depth) {
  // Most tags declare nothing: look for the word before walking them.
  if (attrs.size() < 5 || !find(attrs.data(), attrs.data() + attrs.size(), std::string_view("xmlns"))) return;
  AttrCursor c(attrs);
  Attr a;
  cached_ = false;
  while (c.next(a)) {
    if (a.name == "xmlns") {
      // An empty URI undeclares the default namespace.
      scope_.push_back({{}, a.value.empty() ? Ns::none : namespace_of(a.value), depth});
    } else if (a.prefix == "xmlns" && !a.local.empty()) {
      scope_.push_back({a.local, a.value.empty() ? Ns::unbound : namespace_of(a.value), depth});
    }
  }
}

void Tokenizer::pop_to(int depth) noexcept {
  while (!scope_.empty() && scope_.back().depth > depth) {
    scope_.pop_back();
    cached_ = false;
  }
}

std::string_view Tokenizer::attr(const Token &t, Ns ns, std::string_view local, bool *found) const noexcept {
  if (found) *found = false;
  AttrCursor c(t.attrs);
  Attr a;
  while (c.next(a)) {
    if (a.local != local) continue;
    const Ns got = a.prefix.empty() ? Ns::none : resolve(a.prefix);
    if (got == ns && a.prefix != "xmlns") {
      if (found) *found = true;
      return a.value;
    }
  }
  return {};
}

__attribute__((always_inline)) inline void Tokenizer::tag(const char *lt, Token &t) {
  const char *p = lt + 1;
  const bool closing = *p == '/';
  if (closing) ++p;
  const char *name = p;
  const char *colon = nullptr;
  bool maybe_declares = false;
  const char *gt = nullptr;  // the closing '>', or end_ when the tag never closes
#if defined(__SSE2__)
  gt = tag_end(name, end_, &colon, &p, &maybe_declares);
#endif
  if (!gt) {
    p = name_end(name, end_, &colon);
    gt = tag_close(p, end_, &maybe_declares);
  }
  t.name = std::string_view(name, static_cast<size_t>(p - name));
  const char *attrs = p;
  const bool empty = !closing && gt > attrs && gt[-1] == '/' && gt < end_;
  t.attrs = std::string_view(attrs, static_cast<size_t>((empty ? gt - 1 : gt) - attrs));
  p_ = gt < end_ ? gt + 1 : end_;
  t.raw = std::string_view(lt, static_cast<size_t>(p_ - lt));
  std::string_view prefix;
  if (colon) {
    prefix = std::string_view(name, static_cast<size_t>(colon - name));
    t.local = std::string_view(colon + 1, t.name.size() - prefix.size() - 1);
  } else {
    t.local = t.name;
  }
  if (closing) {
    t.kind = Kind::end;
    depth_ = open_ > 0 ? open_ : 0;
    pop_after_ = true;
  } else {
    ++open_;
    depth_ = open_;
    if (maybe_declares) declare(t.attrs, open_);
    t.kind = empty ? Kind::empty : Kind::start;
    pop_after_ = empty;
  }
  t.ns = resolve(prefix);
  t.text_ = {};
  t.value_len_ = 0;
}

bool Tokenizer::next(Token &t) {
  if (pop_after_) {
    pop_after_ = false;
    if (open_ > 0) --open_;
    pop_to(open_);
  }
  depth_ = open_;
  // Tags first, before a token of another kind is made: most tokens are tags.
  if (end_ - p_ >= 2 && *p_ == '<' && (p_[1] == '/' || starts_name(p_[1]))) {
    tag(p_, t);
    return true;
  }
  // Any other token: every field set afresh.
  t = Token{};
  if (p_ >= end_) return false;
  const char *start = p_;
  if (*p_ == '<' && end_ - p_ >= 2) {
    const char c = p_[1];
    if (c == '?') {
      const char *close = find(p_ + 2, end_, std::string_view("?>"));
      t.kind = Kind::pi;
      t.text_ = std::string_view(p_ + 2, static_cast<size_t>((close ? close : end_) - (p_ + 2)));
      p_ = close ? close + 2 : end_;
      t.raw = std::string_view(start, static_cast<size_t>(p_ - start));
      return true;
    }
    if (c == '!') {
      const std::string_view rest(p_, static_cast<size_t>(end_ - p_));
      if (rest.substr(0, 4) == "<!--") {
        const char *close = find(p_ + 4, end_, std::string_view("-->"));
        t.kind = Kind::comment;
        t.text_ = std::string_view(p_ + 4, static_cast<size_t>((close ? close : end_) - (p_ + 4)));
        p_ = close ? close + 3 : end_;
      } else if (rest.substr(0, 9) == "<![CDATA[") {
        const char *close = find(p_ + 9, end_, std::string_view("]]>"));
        t.kind = Kind::cdata;
        t.text_ = std::string_view(p_ + 9, static_cast<size_t>((close ? close : end_) - (p_ + 9)));
        p_ = close ? close + 3 : end_;
      } else {
        // A declaration, with an internal subset in brackets.
        int brackets = 0;
        const char *q = p_ + 2;
        for (; q < end_; ++q) {
          if (*q == '[') ++brackets;
          else if (*q == ']' && brackets > 0) --brackets;
          else if (*q == '>' && brackets == 0) break;
        }
        t.kind = Kind::decl;
        t.text_ = std::string_view(p_ + 2, static_cast<size_t>(q - (p_ + 2)));
        p_ = q < end_ ? q + 1 : end_;
      }
      t.raw = std::string_view(start, static_cast<size_t>(p_ - start));
      return true;
    }
  }
  if (*p_ == '&') {
    const char *limit = end_ - p_ > static_cast<ptrdiff_t>(kMaxReference + 2) ? p_ + kMaxReference + 2 : end_;
    const char *semi = find(p_ + 1, limit, ';');
    const char *lt = semi ? find(p_ + 1, semi, '<') : nullptr;
    if (semi && !lt && semi > p_ + 1) {
      t.kind = Kind::ref;
      t.value_len_ = static_cast<uint8_t>(
          decode_reference(std::string_view(p_ + 1, static_cast<size_t>(semi - p_ - 1)), t.value_));
      p_ = semi + 1;
      t.raw = std::string_view(start, static_cast<size_t>(p_ - start));
      t.text_ = t.raw;
      return true;
    }
  }
  // Character data up to the next '<' or '&' (a stray one of either, met
  // first, is text of its own).
  const char *q = p_ + 1;
  const char *lt = find(q, end_, '<');
  const char *stop = lt ? lt : end_;
  const char *amp = find(q, stop, '&');
  p_ = amp ? amp : stop;
  t.kind = Kind::text;
  t.raw = std::string_view(start, static_cast<size_t>(p_ - start));
  t.text_ = t.raw;
  return true;
}

Token Tokenizer::next() {
  Token t;
  next(t);
  return t;
}

std::string_view Tokenizer::skip(const Token &start) {
  if (start.kind != Kind::start) return {};
  const int d = depth_;
  const char *from = p_;
  const char *to = p_;
  Token t;
  for (;;) {
    const char *at = p_;
    if (!next(t)) {
      to = end_;
      break;
    }
    if (t.kind == Kind::end && depth_ == d) {
      to = at;
      break;
    }
  }
  return std::string_view(from, static_cast<size_t>(to - from));
}

}  // namespace fdx::xml
