#include "write/gfm_pieces.h"

#include <cstdint>
#include <cstring>

namespace fdx {
namespace {

using std::string_view;

// Lines end at "\n", "\r\n" or a lone "\r", as cmark-gfm reads them; a
// text without '\r' is cut into lines by memchr.
struct LineCursor {
  string_view text;
  bool has_cr = text.find('\r') != string_view::npos;
  size_t at = 0;
  bool done() const { return at >= text.size(); }
  // The next line without its ending; `at` moves past the ending.
  string_view next() {
    size_t end;
    if (!has_cr) {
      const void *lf = std::memchr(text.data() + at, '\n', text.size() - at);
      end = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text.data()) : text.size();
    } else {
      end = text.find_first_of("\r\n", at);
      if (end == string_view::npos) end = text.size();
    }
    const string_view line = text.substr(at, end - at);
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    at = end;
    return line;
  }
};

// The column the line's first other character stands in (tabs to stops
// of four), and that character's offset.
struct Indent {
  size_t column = 0, offset = 0;
};

Indent indent_of(string_view line) {
  Indent in;
  for (; in.offset < line.size(); ++in.offset) {
    if (line[in.offset] == ' ') ++in.column;
    else if (line[in.offset] == '\t') in.column += 4 - in.column % 4;
    else break;
  }
  return in;
}

bool is_blank(string_view line) { return indent_of(line).offset == line.size(); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_nocase(string_view s, string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != prefix[i]) return false;
  return true;
}

bool contains_nocase(string_view s, string_view needle) {
  for (size_t i = 0; i + needle.size() <= s.size(); ++i)
    if (starts_nocase(s.substr(i), needle)) return true;
  return false;
}

size_t run_of(string_view s, char c) {
  size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  return n;
}

// A code fence: its character and length.
struct Fence {
  char c = 0;
  size_t length = 0;
};

// The fence `rest` (a line from its first non-space) opens, if any: three
// or more backticks with none after them, or three or more tildes.
Fence opening_fence(string_view rest) {
  if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return {};
  const size_t n = run_of(rest, rest[0]);
  if (n < 3) return {};
  if (rest[0] == '`' && rest.find('`', n) != string_view::npos) return {};
  return {rest[0], n};
}

bool closes_fence(string_view line, Fence f) {
  const Indent in = indent_of(line);
  if (in.column > 3) return false;
  const string_view rest = line.substr(in.offset);
  const size_t n = run_of(rest, f.c);
  return n >= f.length && is_blank(rest.substr(n));
}

// The HTML blocks that only their end marker ends, by the opening `rest`
// starts with; `unsure` for tags that cmark-gfm's releases disagree on.
enum class Html { none, unsure, raw, comment, instruction, declaration, cdata };

Html html_opening(string_view rest) {
  if (rest.empty() || rest[0] != '<') return Html::none;
  if (rest.substr(0, 4) == "<!--") return Html::comment;
  if (rest.substr(0, 2) == "<?") return Html::instruction;
  if (rest.substr(0, 9) == "<![CDATA[") return Html::cdata;
  if (rest.size() > 2 && rest[1] == '!') {
    if (rest[2] >= 'A' && rest[2] <= 'Z') return Html::declaration;
    if (rest[2] >= 'a' && rest[2] <= 'z') return Html::unsure;  // a declaration in later releases
    return Html::none;
  }
  if (starts_nocase(rest.substr(1), "textarea")) return Html::unsure;  // raw in later releases
  for (string_view tag : {string_view("script"), string_view("pre"), string_view("style")}) {
    if (!starts_nocase(rest.substr(1), tag)) continue;
    const string_view after = rest.substr(1 + tag.size());
    if (after.empty() || after[0] == '>' || after[0] == ' ' || after[0] == '\t' || after[0] == '\v' ||
        after[0] == '\f')
      return Html::raw;
  }
  return Html::none;
}

bool ends_html(string_view line, Html kind) {
  switch (kind) {
    case Html::raw:
      return contains_nocase(line, "</script>") || contains_nocase(line, "</pre>") ||
             contains_nocase(line, "</style>");
    case Html::comment: return line.find("-->") != string_view::npos;
    case Html::instruction: return line.find("?>") != string_view::npos;
    case Html::declaration: return line.find('>') != string_view::npos;
    case Html::cdata: return line.find("]]>") != string_view::npos;
    default: return true;
  }
}

// Whether a line starting with `line` opens a top-level block of its own
// and can continue none before a blank line: see the header.
bool starts_own_block(string_view line) {
  if (line.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(line[0]);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#' || c == '_' || c == '[' || c == '|')
    return true;
  if (c >= '0' && c <= '9') {
    const size_t n = line.find_first_not_of("0123456789");
    return n != string_view::npos && line[n] != '.' && line[n] != ')';
  }
  // A byte order mark starting a piece would be dropped as the text's own.
  return c >= 0x80 && line.substr(0, 3) != "\xEF\xBB\xBF";
}

}  // namespace

std::vector<size_t> markdown_piece_ends(string_view text, size_t target) {
  std::vector<size_t> ends;
  // A text no longer than a piece has no line to cut before.
  if (text.size() > target && text.find("]:") == string_view::npos) {
    enum class State { outside, fence, html } state = State::outside;
    Fence fence;
    Html html = Html::none;
    // The line before left nothing open that could take in this one: the
    // text's start, a blank line outside any block followed here, or the
    // closing line of one.
    bool clean = true;
    size_t piece_start = 0;
    for (LineCursor lines{text}; !lines.done();) {
      const size_t line_start = lines.at;
      const string_view line = lines.next();
      if (state == State::fence) {
        if (closes_fence(line, fence)) state = State::outside, clean = true;
        continue;
      }
      if (state == State::html) {
        if (ends_html(line, html)) state = State::outside, clean = true;
        continue;
      }
      if (clean && !is_blank(line) && line_start - piece_start >= target && line_start > 0 &&
          starts_own_block(line)) {
        ends.push_back(line_start);
        piece_start = line_start;
      }
      // Only a line that starts with white space, a fence or a tag can
      // open a block that a blank line leaves open.
      const char first = line.empty() ? ' ' : line[0];
      if (first != ' ' && first != '\t' && first != '`' && first != '~' && first != '<') {
        clean = false;
        continue;
      }
      const Indent in = indent_of(line);
      const string_view rest = line.substr(in.offset);
      const Fence opens = in.column <= 3 ? opening_fence(rest) : Fence{};
      const Html kind = in.column <= 3 ? html_opening(rest) : Html::none;
      if (opens.c || kind != Html::none) {
        // Only an opening in the first column on a clean line is certain.
        if (in.column != 0 || !clean || kind == Html::unsure) break;
        if (opens.c) {
          state = State::fence, fence = opens;
        } else if (ends_html(rest, kind)) {
          clean = true;
        } else {
          state = State::html, html = kind;
        }
        continue;
      }
      clean = is_blank(line);
    }
  }
  ends.push_back(text.size());
  return ends;
}

}  // namespace fdx
