// The six markup primitives. The library has no XML parser: every reader,
// writer and the editor walk raw WordprocessingML with these forward scans,
// so their exact matching rules decide which constructs are recognised.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fennwick_docx.h"
#include "markup.h"

namespace fdx {

BodyStatus locate_body(const char *xml, size_t len, BodyRange *out) noexcept {
  const char *end = xml + len;
  const char *tag = docx_find_tag(xml, end, "w:body");
  if (!tag) return BodyStatus::no_body_tag;
  const char *gt = find_byte(tag, end, '>');
  if (!gt) return BodyStatus::no_gt;
  out->begin = gt + 1;
  const char *close = find_str(out->begin, end, "</w:body>");
  out->end = close ? close : end;
  return BodyStatus::ok;
}

int xml_escape(std::string_view text, docx_buf *buf) noexcept {
  const char *run = text.data();  // start of the pending run of plain bytes
  const char *p = run;
  const char *end = run + text.size();
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const char *rep = nullptr;
    switch (c) {
      case '"': rep = "&quot;"; break;
      case '&': rep = "&amp;"; break;
      case '\'': rep = "&apos;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      default:
        if (!escape_drops(c)) continue;
        break;
    }
    if (docx_buf_append(buf, run, static_cast<size_t>(p - run)) != 0) return -1;
    if (rep && docx_buf_append_cstr(buf, rep) != 0) return -1;
    run = p + 1;
  }
  return docx_buf_append(buf, run, static_cast<size_t>(p - run));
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

// Appends the UTF-8 form of a code point 1..65535 (surrogates included, as
// three bytes); anything else appends nothing.
void append_utf8(docx_buf *buf, unsigned long v) {
  char u[3];
  size_t n = 0;
  if (v == 0 || v > 0xFFFF) return;
  if (v < 0x80) {
    u[n++] = static_cast<char>(v);
  } else if (v < 0x800) {
    u[n++] = static_cast<char>(0xC0 | (v >> 6));
    u[n++] = static_cast<char>(0x80 | (v & 0x3F));
  } else {
    u[n++] = static_cast<char>(0xE0 | (v >> 12));
    u[n++] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    u[n++] = static_cast<char>(0x80 | (v & 0x3F));
  }
  docx_buf_append(buf, u, n);
}

}  // namespace

extern "C" {

const char *docx_find_tag(const char *start, const char *end, const char *name) {
  if (!start || start >= end) return nullptr;
  std::string_view nm(name);
  for (const char *p = start; (p = find_byte(p, end, '<')); ++p) {
    if (fdx::tag_is(p, end, nm)) return p;
  }
  return nullptr;
}

const char *docx_find_close(const char *start, const char *end, const char *name) {
  if (start >= end) return nullptr;
  const size_t l = std::strlen(name);
  auto name_end_ok = [](char c) { return c == '>' || fdx::is_space6(static_cast<unsigned char>(c)); };
  int depth = 1;
  for (const char *p = start; (p = find_byte(p, end, '<')); ++p) {
    const size_t r = static_cast<size_t>(end - p);
    if (r < 2) break;
    if (p[1] == '/' && r > l + 2) {
      if (std::memcmp(p + 2, name, l) == 0 && name_end_ok(p[2 + l]) && --depth == 0) {
        const char *gt = find_byte(p, end, '>');
        return gt ? gt + 1 : nullptr;
      }
      continue;
    }
    if (r > l + 1 && p[1] != '!' && p[1] != '/' && std::memcmp(p + 1, name, l) == 0 &&
        (name_end_ok(p[1 + l]) || p[1 + l] == '/')) {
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
  const char *q = find_byte(v, end, '"');
  size_t n = static_cast<size_t>((q ? q : end) - v);
  if (n >= out_size) n = out_size - 1;
  std::memcpy(out, v, n);
  out[n] = '\0';
  return 0;
}

void docx_xml_escape(const char *text, docx_buf *buf) {
  if (text) fdx::xml_escape(text, buf);
}

void docx_xml_decode_entities(const char *text, size_t n, docx_buf *buf) {
  const char *p = text;
  const char *end = text + n;
  while (p < end) {
    const char *amp = find_byte(p, end, '&');
    if (!amp) {
      docx_buf_append(buf, p, static_cast<size_t>(end - p));
      return;
    }
    docx_buf_append(buf, p, static_cast<size_t>(amp - p));
    // The ';' must lie among the next 16 bytes and before the end.
    const char *lim = amp + 17 < end ? amp + 17 : end;
    const char *semi = find_byte(amp + 1, lim, ';');
    if (!semi) {
      docx_buf_append(buf, amp, 1);
      p = amp + 1;
      continue;
    }
    const std::string_view ref(amp, static_cast<size_t>(semi - amp + 1));
    char named = 0;
    if (ref == "&amp;") named = '&';
    else if (ref == "&lt;") named = '<';
    else if (ref == "&gt;") named = '>';
    else if (ref == "&quot;") named = '"';
    else if (ref == "&apos;") named = '\'';
    if (named) {
      docx_buf_append(buf, &named, 1);
    } else if (amp[1] == '#') {
      // strtoul stops at the ';' at the latest, so it stays inside the text.
      const bool hex = amp[2] == 'x' || amp[2] == 'X';
      append_utf8(buf, std::strtoul(amp + (hex ? 3 : 2), nullptr, hex ? 16 : 10));
    } else {
      docx_buf_append(buf, amp, 1);
      p = amp + 1;
      continue;
    }
    p = semi + 1;
  }
}

char *docx_extract_body_inner(const char *xml, size_t len, size_t *out_len) {
  *out_len = 0;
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
