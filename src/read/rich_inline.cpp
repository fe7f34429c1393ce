// Writing a paragraph's pieces as GFM inline content (or as HTML).
//
// The emphasis rules follow GFM's delimiter runs: a run of '*' opens
// emphasis only when it is left-flanking (not followed by white space,
// and not followed by punctuation unless preceded by white space or
// punctuation), and closes only when right-flanking (the mirror image).
// White space is moved outside the markers first, so the only cases left
// are punctuation against letters, and two marked groups that touch; in
// those the markers are left out rather than written as literal
// asterisks.
#include "read/rich_inline.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fdx::rich {

namespace {

// The length of the UTF-8 white space or punctuation character at s[i]
// as GFM classes it, for the few multi-byte ones documents hold; 0 if it
// is neither. *punct tells which.
size_t unicode_class(std::string_view s, size_t i, bool *punct) noexcept {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == 0xC2 && i + 1 < s.size()) {
    const unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if (d == 0xA0) {
      *punct = false;
      return 2;  // no-break space
    }
    if (d >= 0xA1 && d <= 0xBF) {
      *punct = true;  // Latin-1 signs and punctuation
      return 2;
    }
  }
  if (c == 0xE2 && i + 2 < s.size()) {
    const unsigned char d = static_cast<unsigned char>(s[i + 1]);
    const unsigned char e = static_cast<unsigned char>(s[i + 2]);
    if (d == 0x80 && (e <= 0x8A || e == 0xAF)) {
      *punct = false;  // U+2000..U+200A, U+202F
      return 3;
    }
    if (d == 0x81 && e == 0x9F) {
      *punct = false;  // U+205F
      return 3;
    }
    if ((d == 0x80 && e >= 0x90) || (d == 0x81 && e <= 0x9E)) {
      *punct = true;  // general punctuation
      return 3;
    }
  }
  if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    *punct = static_cast<unsigned char>(s[i + 2]) != 0x80;  // U+3000 is space, the rest CJK punctuation
    return 3;
  }
  return 0;
}

constexpr bool ascii_punct(char c) noexcept {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

constexpr bool ascii_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Characters escaped wherever they stand.
constexpr bool always_escaped(char c) noexcept {
  return c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']' || c == '|' || c == '~';
}

constexpr bool ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_alnum(char c) noexcept { return ascii_alpha(c) || (c >= '0' && c <= '9'); }

// Whether the character at s[i] would begin markup where it stands: '<'
// before what could open a tag or an autolink, '&' before what could be
// an entity or character reference ("&name;", "&#123;").
bool opens_markup(std::string_view s, size_t i) noexcept {
  const char c = s[i];
  if (always_escaped(c)) return true;
  if (c == '<') return i + 1 < s.size() && (ascii_alpha(s[i + 1]) || s[i + 1] == '/' || s[i + 1] == '!' || s[i + 1] == '?');
  if (c != '&') return false;
  size_t k = i + 1;
  if (k < s.size() && s[k] == '#') ++k;
  const size_t from = k;
  while (k < s.size() && k - from < 32 && ascii_alnum(s[k])) ++k;
  return k > from && k < s.size() && s[k] == ';';
}

// Length of the white space at the start (or, with `back`, the end) of s.
size_t space_run(std::string_view s, bool back) noexcept {
  size_t n = 0;
  while (n < s.size()) {
    if (!back) {
      if (ascii_space(s[n])) {
        ++n;
        continue;
      }
      bool punct = false;
      const size_t k = unicode_class(s, n, &punct);
      if (k && !punct) {
        n += k;
        continue;
      }
      break;
    }
    const size_t at = s.size() - n - 1;
    if (ascii_space(s[at])) {
      ++n;
      continue;
    }
    // A multi-byte space ends in a continuation byte: look back up to 3.
    bool matched = false;
    for (size_t len = 2; len <= 3 && len <= s.size() - n; ++len) {
      bool punct = false;
      if (unicode_class(s, s.size() - n - len, &punct) == len && !punct) {
        n += len;
        matched = true;
        break;
      }
    }
    if (!matched) break;
  }
  return n;
}

enum class Cls : uint8_t { space, punct, other };

Cls class_at_start(std::string_view s) noexcept {
  if (s.empty()) return Cls::space;
  if (ascii_space(s[0])) return Cls::space;
  if (ascii_punct(s[0])) return Cls::punct;
  bool punct = false;
  if (unicode_class(s, 0, &punct)) return punct ? Cls::punct : Cls::space;
  return Cls::other;
}

Cls class_at_end(std::string_view s) noexcept {
  if (s.empty()) return Cls::space;
  const char c = s.back();
  if (ascii_space(c)) return Cls::space;
  if (ascii_punct(c)) return Cls::punct;
  for (size_t len = 2; len <= 3 && len <= s.size(); ++len) {
    bool punct = false;
    if (unicode_class(s, s.size() - len, &punct) == len) return punct ? Cls::punct : Cls::space;
  }
  return Cls::other;
}

class Writer {
 public:
  Writer(Where where, std::string_view indent, const std::vector<std::string> &links, std::string &out)
      : where_(where), indent_(indent), links_(links), out_(out) {}

  void write(const Paragraph &p, size_t from, size_t to, std::string_view lead) {
    const std::vector<Piece> &ps = p.pieces;
    if (!lead.empty()) text(lead, Format{}, next_class(p, from, to, -1));
    for (size_t i = from; i < to; ++i) {
      const Piece &pc = ps[i];
      if (pc.kind == Piece::Kind::page_break) continue;
      if (pc.link != open_link_) {
        close_link();
        if (pc.link >= 0 && span_has_content(p, i, to)) open_link(pc.link);
      }
      switch (pc.kind) {
        case Piece::Kind::text: text(p.text(pc), pc.fmt, next_class(p, i + 1, to, pc.link)); break;
        case Piece::Kind::line_break: ++pending_breaks_; break;
        case Piece::Kind::note_ref:
          flush_breaks();
          if (where_ == Where::html) {
            put("<sup>");
            append_html_escaped(p.text(pc), out_);
            put("</sup>");
          } else {
            put("[^");
            out_ += p.text(pc);
            put("]");
          }
          break;
        case Piece::Kind::image: image(p.text(pc), p.target(pc)); break;
        case Piece::Kind::page_break: break;
      }
    }
    close_link();
  }

 private:
  void put(std::string_view s) {
    out_ += s;
    line_start_ = false;
    after_marker_ = false;
  }

  // Whether the link that piece i begins shows anything; a link around
  // nothing is left out.
  static bool span_has_content(const Paragraph &p, size_t i, size_t to) {
    const std::vector<Piece> &ps = p.pieces;
    const int link = ps[i].link;
    for (; i < to && ps[i].link == link; ++i) {
      const Piece &pc = ps[i];
      if (pc.kind == Piece::Kind::image) return true;
      if (pc.kind == Piece::Kind::text && space_run(p.text(pc), false) < pc.text_len) return true;
    }
    return false;
  }

  void open_link(int link) {
    flush_breaks();
    put(where_ == Where::html ? "<a href=\"" : "[");
    if (where_ == Where::html) {
      append_html_escaped(links_[static_cast<size_t>(link)], out_);
      put("\">");
    }
    open_link_ = link;
  }

  void close_link() {
    if (open_link_ < 0) return;
    if (where_ == Where::html) {
      put("</a>");
    } else {
      put("](");
      append_destination(links_[static_cast<size_t>(open_link_)], out_);
      put(")");
    }
    open_link_ = -1;
  }

  // The class of the first character written after piece i-1: what the
  // closing marker of a group will stand against.
  Cls next_class(const Paragraph &p, size_t i, size_t to, int link) const {
    if (i >= to) return Cls::space;
    const Piece &pc = p.pieces[i];
    if (pc.link != link) return Cls::punct;  // '[' or ']'
    if (pc.kind == Piece::Kind::line_break || pc.kind == Piece::Kind::page_break) return Cls::space;
    if (pc.kind != Piece::Kind::text) return Cls::punct;  // '!' or '['
    const Format &f = pc.fmt;
    if (f.bold || f.italic || f.strike || f.code || f.sup || f.sub) {
      return space_run(p.text(pc), false) > 0 ? Cls::space : Cls::punct;
    }
    return class_at_start(p.text(pc));
  }

  void flush_breaks() {
    for (; pending_breaks_ > 0; --pending_breaks_) {
      switch (where_) {
        case Where::block:
          out_ += "\\\n";
          out_ += indent_;
          line_start_ = true;
          after_marker_ = false;
          break;
        case Where::heading: put(" "); break;
        case Where::cell:
        case Where::html: put("<br>"); break;
      }
    }
  }

  // Bytes escaped() must look at: markup characters, line ends and
  // control bytes. Everything else is copied in runs.
  static constexpr char kMarkup[] = {'\\', '`', '*', '_', '[', ']', '|', '~', '<', '>', '&', '#'};
  static bool special(unsigned char c) noexcept {
    static constexpr auto kTable = [] {
      std::array<bool, 256> t{};
      for (int k = 0; k < 0x20; ++k) t[static_cast<size_t>(k)] = true;
      for (char c : kMarkup) t[static_cast<unsigned char>(c)] = true;
      return t;
    }();
    return kTable[c];
  }

  // The first special byte at or after k, or s.size(): 16 bytes at a time
  // where that many remain (text runs are mostly longer than that), then
  // byte by byte.
  static size_t plain_end(std::string_view s, size_t k) noexcept {
#if defined(__SSE2__)
    const __m128i control = _mm_set1_epi8(0x1F);
    for (; s.size() - k >= 16; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + k));
      // Bytes below 0x20, and each markup character (the list unrolled).
      const __m128i hit = [&]<size_t... I>(std::index_sequence<I...>) {
        return (_mm_cmpeq_epi8(_mm_max_epu8(v, control), control) | ... | _mm_cmpeq_epi8(v, _mm_set1_epi8(kMarkup[I])));
      }(std::make_index_sequence<sizeof kMarkup>{});
      if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit))) return k + static_cast<size_t>(__builtin_ctz(m));
    }
#endif
    while (k < s.size() && !special(static_cast<unsigned char>(s[k]))) ++k;
    return k;
  }

  // Escaped Markdown text; at a line start, white space is dropped and
  // what would begin a block is escaped.
  void escaped(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (!line_start_) {
        const size_t k = plain_end(s, i);
        out_.append(s.data() + i, k - i);
        if (k == s.size()) break;
        i = k;
      }
      char c = s[i];
      if (c == '\r' || c == '\n') c = ' ';
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') continue;
      if (line_start_) {
        if (c == ' ' || c == '\t') continue;
        line_start_ = false;
        if (c == '#' || c == '=' || c == '+' || c == '-' || c == '>') {
          out_ += '\\';
        } else if (c >= '0' && c <= '9') {
          size_t k = i;
          while (k < s.size() && k - i < 10 && s[k] >= '0' && s[k] <= '9') ++k;
          out_.append(s.data() + i, k - i);
          i = k - 1;
          if (k < s.size() && (s[k] == '.' || s[k] == ')')) {
            out_ += '\\';
            out_ += s[k];
            i = k;
          }
          continue;
        }
      }
      // At the end of a piece, what follows is not known here: '<' and
      // '&' are escaped there in any case.
      const bool last = i + 1 == s.size() && (c == '<' || c == '&');
      if (last || opens_markup(s, i) || (c == '#' && where_ == Where::heading)) out_ += '\\';
      out_ += c;
    }
    after_marker_ = false;
  }

  void code_span(std::string_view s) {
    size_t longest = 0, run = 0;
    for (char c : s) {
      run = c == '`' ? run + 1 : 0;
      if (run > longest) longest = run;
    }
    const std::string fence(longest + 1, '`');
    const bool pad = s.front() == '`' || s.back() == '`';
    put(fence);
    if (pad) out_ += ' ';
    for (char c : s) {
      if (c == '\r' || c == '\n') c = ' ';
      if (c == '|' && where_ == Where::cell) out_ += '\\';
      if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out_ += c;
    }
    if (pad) out_ += ' ';
    out_ += fence;
  }

  void text(std::string_view s, const Format &f, Cls next) {
    const size_t lead = space_run(s, false);
    if (lead == s.size()) {
      // White space alone: written plain, unless it would begin a line.
      if (!s.empty()) flush_breaks();
      if (!line_start_) {
        for (char c : s) out_ += (c == '\n' || c == '\r') ? ' ' : c;
        after_marker_ = false;
      }
      return;
    }
    flush_breaks();
    const size_t trail = space_run(s, true);
    const std::string_view head = s.substr(0, lead);
    const std::string_view core = s.substr(lead, s.size() - lead - trail);
    const std::string_view tail = s.substr(s.size() - trail);
    if (!line_start_) {
      for (char c : head) out_ += (c == '\n' || c == '\r') ? ' ' : c;
      if (!head.empty()) after_marker_ = false;
    }
    if (where_ == Where::html) {
      html_text(core, f);
    } else {
      md_text(core, f, next, !tail.empty());
    }
    for (char c : tail) out_ += (c == '\n' || c == '\r') ? ' ' : c;
    if (!tail.empty()) after_marker_ = false;
  }

  void md_text(std::string_view core, const Format &f, Cls next, bool spaced_after) {
    std::string marks;
    if (f.strike) marks += "~~";
    if (f.bold && f.italic) marks += "***";
    else if (f.bold) marks += "**";
    else if (f.italic) marks += "*";
    if (!marks.empty()) {
      // What the markers will stand against on either side.
      const Cls before = line_start_ ? Cls::space : class_at_end(out_);
      const bool escapes_first = opens_markup(core, 0) || core.front() == '#' || core.front() == '>';
      const Cls first = (f.code || f.sup || f.sub || escapes_first) ? Cls::punct : class_at_start(core);
      const Cls last = (f.code || f.sup || f.sub || always_escaped(core.back())) ? Cls::punct : class_at_end(core);
      const Cls after = spaced_after ? Cls::space : next;
      const bool opens = first != Cls::punct || before != Cls::other;
      const bool closes = last != Cls::punct || after != Cls::other;
      const bool touches = after_marker_ && !line_start_;
      if (!opens || !closes || touches) marks.clear();
    }
    if (!marks.empty()) put(marks);
    if (f.sup || f.sub) put(f.sup ? "<sup>" : "<sub>");
    if (f.code) {
      code_span(core);
      line_start_ = false;
    } else {
      escaped(core);
    }
    if (f.sup || f.sub) put(f.sup ? "</sup>" : "</sub>");
    if (!marks.empty()) {
      // Closing order mirrors the opening: emphasis first, then strike.
      std::string close(marks.rbegin(), marks.rend());
      put(close);
      after_marker_ = true;
    }
  }

  void html_text(std::string_view core, const Format &f) {
    static constexpr struct {
      bool Format::*on;
      const char *open, *close;
    } kTags[] = {{&Format::strike, "<del>", "</del>"}, {&Format::bold, "<strong>", "</strong>"},
                 {&Format::italic, "<em>", "</em>"},   {&Format::code, "<code>", "</code>"},
                 {&Format::sup, "<sup>", "</sup>"},    {&Format::sub, "<sub>", "</sub>"}};
    for (const auto &t : kTags) {
      if (f.*t.on) put(t.open);
    }
    append_html_escaped(core, out_);
    line_start_ = false;
    for (size_t k = std::size(kTags); k-- > 0;) {
      if (f.*kTags[k].on) put(kTags[k].close);
    }
  }

  void image(std::string_view alt, std::string_view target) {
    flush_breaks();
    if (where_ == Where::html) {
      put("<img src=\"");
      append_html_escaped(target, out_);
      put("\" alt=\"");
      append_html_escaped(alt, out_);
      put("\">");
      return;
    }
    put("![");
    escaped(alt);
    put("](");
    append_destination(target, out_);
    put(")");
  }

  Where where_;
  std::string_view indent_;
  const std::vector<std::string> &links_;
  std::string &out_;
  bool line_start_ = true;
  bool after_marker_ = false;
  int open_link_ = -1;
  int pending_breaks_ = 0;
};

}  // namespace

bool Paragraph::has_content() const noexcept {
  for (const Piece &p : pieces) {
    if (p.kind == Piece::Kind::image || p.kind == Piece::Kind::note_ref) return true;
    if (p.kind == Piece::Kind::text && space_run(text(p), false) < p.text_len) return true;
  }
  return false;
}

void Paragraph::add_text(std::string_view s, const Format &f, int link) {
  if (s.empty()) return;
  if (!pieces.empty()) {
    Piece &last = pieces.back();
    if (last.kind == Piece::Kind::text && last.fmt == f && last.link == link) {
      // The last piece's text ends chars unless set_text gave another
      // piece a text since; then it moves to the end first.
      if (last.text_at + last.text_len != chars.size()) {
        const size_t at = chars.size();
        chars.append(chars, last.text_at, last.text_len);
        last.text_at = at;
      }
      chars += s;
      last.text_len += s.size();
      return;
    }
  }
  add(Piece::Kind::text, link, s);
  pieces.back().fmt = f;
}

void Paragraph::add(Piece::Kind kind, int link, std::string_view text, std::string_view target) {
  Piece &p = pieces.emplace_back();
  p.kind = kind;
  p.link = link;
  set_text(p, text);
  p.target_at = chars.size();
  p.target_len = target.size();
  chars += target;
}

void Paragraph::set_text(Piece &p, std::string_view s) {
  p.text_at = chars.size();
  p.text_len = s.size();
  chars += s;
}

void write_inline(const Paragraph &p, size_t from, size_t to, Where where, std::string_view indent,
                  const std::vector<std::string> &links, std::string &out, std::string_view lead) {
  Writer(where, indent, links, out).write(p, from, to, lead);
}

void append_html_escaped(std::string_view s, std::string &out) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n':
      case '\r': out += ' '; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
}

void append_destination(std::string_view url, std::string &out) {
  bool angle = url.empty();
  for (char c : url) {
    if (c == ' ' || c == '(' || c == ')' || c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20) angle = true;
  }
  if (angle) out += '<';
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (c == '\\' || (angle && (c == '<' || c == '>')) || (!angle && (c == '(' || c == ')'))) out += '\\';
    out += c;
  }
  if (angle) out += '>';
}

}  // namespace fdx::rich
