// Find and replace across the runs of a paragraph.
//
// One copying pass over word/document.xml. Each paragraph (w:p) is mapped
// into its text nodes: every w:t element with its decoded text, a map from
// each decoded byte back to the stored bytes that produced it, its
// enclosing run and its text segment. Occurrences of the find string are
// looked for in the decoded text of each segment and planned as edits in
// stored offsets; only the w:t elements they touch are written anew, so
// every other byte of the document is copied as stored.
//
// Cost is linear in the document: every scan below moves forward only, and
// the searches that the rules phrase as "the first X after Y" for many Y in
// turn are answered by one forward cursor each (ForwardFind, RunCursor).
// Memory beyond the output is one paragraph's nodes and one segment's text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fennwick_docx.h"
#include "markup.h"
#include "owners.h"

namespace {

using fdx::Buf;
using fdx::find_byte;
using fdx::find_str;
using fdx::MallocPtr;
using fdx::tag_is;

constexpr std::string_view kEndT = "</w:t>";
constexpr std::string_view kEndR = "</w:r>";
constexpr std::string_view kEndRPr = "</w:rPr>";
constexpr std::string_view kXmlSpace = "xml:space";
constexpr std::string_view kPreserve = " xml:space=\"preserve\"";

// Start tags that interrupt a paragraph's visible text: a match never runs
// across them. The paragraph name itself is tested before these.
constexpr std::string_view break_tags[] = {
    "w:instrText", "w:delText", "w:fldChar", "w:fldSimple", "w:drawing",
    "w:pict",      "w:object",  "w:tab",     "w:br",        "w:sym",
};

constexpr int32_t kFirstNodeSlots = 16;
constexpr int32_t kFirstEditSlots = 4;

// ---------------------------------------------------------------------------
// Paragraph text map
// ---------------------------------------------------------------------------

// One planned change of a node's stored content: bytes [from, to) of the raw
// content give way to `text` (the call's escaped replacement, not owned), or
// to nothing when `text` is null.
struct replace_edit {
  size_t from;
  size_t to;
  const char *text;
  size_t text_len;
};

// One w:t element of a paragraph. Positions point into the document text.
// Decoded byte i came from raw bytes [src_from[i], src_to[i]) counted from
// raw_begin. When every raw byte decodes to itself (no reference was
// decoded) the spans are the identity and the two arrays stay null; read
// them through span_from / span_to.
struct replace_node {
  const char *t_start;    // '<' of the start tag
  const char *t_gt;       // '>' closing the start tag
  const char *raw_begin;  // t_gt + 1
  const char *raw_end;    // '<' of "</w:t>"
  const char *t_end;      // just past "</w:t>"
  const char *run_start;  // '<' of the enclosing w:r, or null
  const char *run_end;    // just past its "</w:r>", or null
  int32_t run_simple;     // 1: the run holds only run properties and this element
  char *text;             // decoded content (owned), null when empty
  size_t text_len;
  size_t *src_from;       // owned, or null for identity spans
  size_t *src_to;
  int32_t segment;
  replace_edit *edits;    // owned, in increasing `from`
  int32_t edit_count;
  int32_t edit_cap;
};

size_t raw_length(const replace_node &n) { return static_cast<size_t>(n.raw_end - n.raw_begin); }
size_t span_from(const replace_node &n, size_t i) { return n.src_from ? n.src_from[i] : i; }
size_t span_to(const replace_node &n, size_t i) { return n.src_to ? n.src_to[i] : i + 1; }

void node_release(replace_node &n) {
  std::free(n.text);
  std::free(n.src_from);
  std::free(n.src_to);
  std::free(n.edits);
  n.text = nullptr;
  n.src_from = nullptr;
  n.src_to = nullptr;
  n.edits = nullptr;
}

void nodes_free(replace_node *nodes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) node_release(nodes[i]);
  std::free(nodes);
}

// A paragraph's nodes in document order; released with the paragraph.
struct NodeList {
  replace_node *nodes = nullptr;
  int32_t count = 0;
  int32_t cap = 0;
  NodeList() = default;
  NodeList(const NodeList &) = delete;
  NodeList &operator=(const NodeList &) = delete;
  ~NodeList() { nodes_free(nodes, count); }
};

// Takes ownership of the node's arrays, also on failure ("out of memory").
int nodes_push(NodeList *list, replace_node &node) {
  if (list->count == list->cap) {
    if (list->cap > INT32_MAX / 2) {
      node_release(node);
      docx_set_error("out of memory");
      return -1;
    }
    const int32_t cap = list->cap ? list->cap * 2 : kFirstNodeSlots;
    void *grown = std::realloc(list->nodes, static_cast<size_t>(cap) * sizeof(replace_node));
    if (!grown) {
      node_release(node);
      docx_set_error("out of memory");
      return -1;
    }
    list->nodes = static_cast<replace_node *>(grown);
    list->cap = cap;
  }
  list->nodes[list->count++] = node;
  return 0;
}

// Appends the UTF-8 form of a code point 1..65535 to out and returns its
// length; 0 (nothing written) for any other value.
size_t put_utf8(unsigned long v, char *out) {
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

// Decodes one reference `ref` ('&' through ';') into out (room for 3
// bytes). Returns the decoded length, or 0 when the reference is kept as
// literal text: unknown names, and numeric values 0 or above 65535.
size_t decode_reference(std::string_view ref, char *out) {
  char named = 0;
  if (ref == "&amp;") named = '&';
  else if (ref == "&lt;") named = '<';
  else if (ref == "&gt;") named = '>';
  else if (ref == "&quot;") named = '"';
  else if (ref == "&apos;") named = '\'';
  if (named) {
    out[0] = named;
    return 1;
  }
  if (ref.size() < 3 || ref[1] != '#') return 0;
  // strtoul stops at the ';' at the latest, so it stays inside the reference.
  const bool hex = ref[2] == 'x' || ref[2] == 'X';
  return put_utf8(std::strtoul(ref.data() + (hex ? 3 : 2), nullptr, hex ? 16 : 10), out);
}

// Decodes the n raw bytes of a w:t element into node->text and its spans.
// A reference is an '&' with a ';' among the next 16 bytes; each byte it
// decodes to carries the span of the whole reference. Decoding never
// lengthens the text, so every array is sized by n up front.
int decode_run_text(const char *raw, size_t n, replace_node *node) {
  node->text = nullptr;
  node->text_len = 0;
  node->src_from = nullptr;
  node->src_to = nullptr;
  if (n == 0) return 0;
  MallocPtr<char> text(static_cast<char *>(std::malloc(n + 1)));
  if (!text) {
    docx_set_error("out of memory decoding run text");
    return -1;
  }
  MallocPtr<size_t> from, to;  // allocated at the first decoded reference
  size_t k = 0;
  size_t i = 0;
  while (i < n) {
    const char *amp = static_cast<const char *>(std::memchr(raw + i, '&', n - i));
    const size_t plain_end = amp ? static_cast<size_t>(amp - raw) : n;
    std::memcpy(text.get() + k, raw + i, plain_end - i);
    for (; from && i < plain_end; ++i, ++k) {
      from.get()[k] = i;
      to.get()[k] = i + 1;
    }
    k += plain_end - i;
    i = plain_end;
    if (!amp) break;
    // i is at the '&'. Its ';' must lie within i+1 .. i+16 and before n.
    const size_t reach = n - i - 1 < 16 ? n - i - 1 : 16;
    const char *semi = static_cast<const char *>(std::memchr(raw + i + 1, ';', reach));
    char dec[3];
    const size_t dn =
        semi ? decode_reference(std::string_view(raw + i, static_cast<size_t>(semi - raw) - i + 1), dec) : 0;
    if (dn == 0) {  // kept as literal text, one byte at a time
      text.get()[k] = raw[i];
      if (from) {
        from.get()[k] = i;
        to.get()[k] = i + 1;
      }
      ++i;
      ++k;
      continue;
    }
    if (!from) {
      from.reset(static_cast<size_t *>(std::malloc(n * sizeof(size_t))));
      to.reset(static_cast<size_t *>(std::malloc(n * sizeof(size_t))));
      if (!from || !to) {
        docx_set_error("out of memory decoding run text");
        return -1;
      }
      for (size_t q = 0; q < k; ++q) {  // the bytes so far decoded to themselves
        from.get()[q] = q;
        to.get()[q] = q + 1;
      }
    }
    const size_t j = static_cast<size_t>(semi - raw);
    for (size_t b = 0; b < dn; ++b, ++k) {
      text.get()[k] = dec[b];
      from.get()[k] = i;
      to.get()[k] = j + 1;
    }
    i = j + 1;
  }
  text.get()[k] = '\0';
  node->text = text.release();
  node->text_len = k;
  node->src_from = from.release();
  node->src_to = to.release();
  return 0;
}

// The first occurrence of the end tag `pat` (it begins with '<') in
// [q, end), found by hopping from '<' to '<': an end tag is nearly always at
// the next '<', where a general substring search would still pay its setup.
const char *find_end_tag(const char *q, const char *end, std::string_view pat) {
  for (const char *lt; (lt = find_byte(q, end, '<')); q = lt + 1) {
    if (static_cast<size_t>(end - lt) < pat.size()) return nullptr;
    if (std::memcmp(lt, pat.data(), pat.size()) == 0) return lt;
  }
  return nullptr;
}

// The first occurrence of an end tag in [q, end) for positions q that
// only move forward. The answer for one q stands for every later q up to
// it, so each byte of the range is searched at most once.
class ForwardFind {
 public:
  ForwardFind(const char *end, std::string_view pat) : end_(end), pat_(pat) {}
  const char *from(const char *q) {
    if (exhausted_) return nullptr;
    if (hit_ && hit_ >= q) return hit_;
    hit_ = find_end_tag(q, end_, pat_);
    if (!hit_) exhausted_ = true;
    return hit_;
  }

 private:
  const char *end_;
  std::string_view pat_;
  const char *hit_ = nullptr;
  bool exhausted_ = false;
};

// Past the run properties (w:rPr elements, empty or not) that start at q
// inside a run whose "</w:r>" begins at run_close. Returns the '<' of the
// first other markup, run_close when nothing else follows, or null when a
// properties element is cut short (no '>', or no "</w:rPr>" before the
// run's end). Text between tags is ignored.
const char *skip_run_properties(const char *q, const char *run_close) {
  for (const char *lt; (lt = find_byte(q, run_close, '<'));) {
    if (!tag_is(lt, run_close, "w:rPr")) return lt;
    const char *gt = find_byte(lt, run_close, '>');
    if (!gt) return nullptr;
    if (gt[-1] == '/') {
      q = gt + 1;
      continue;
    }
    const char *end_tag = find_end_tag(gt + 1, run_close, kEndRPr);
    if (!end_tag) return nullptr;
    q = end_tag + kEndRPr.size();
  }
  return run_close;
}

// The enclosing run of each text element of one paragraph.
//
// The rule: search the paragraph from its start for w:r start tags (empty
// ones skipped); a run's end is the first "</w:r>" after its start tag; the
// run taken is the first whose start tag ends before the element and whose
// end tag begins at or after the element's end. Every element meets the
// same sequence of candidate runs, in which start tags and end tags both
// move forward. Elements come in document order, so a candidate whose end
// tag lies before one element's end is too short for every later element,
// and a candidate that starts after an element may still serve a later one:
// one cursor over the candidates answers every element, linearly.
class RunCursor {
 public:
  RunCursor(const char *p, const char *close) : pos_(p), close_(close), end_r_(close, kEndR) {}

  // Sets node->run_start, run_end and run_simple.
  void enclose(replace_node *node) {
    node->run_start = nullptr;
    node->run_end = nullptr;
    node->run_simple = 0;
    for (;;) {
      if (!have_ && !next()) return;
      if (gt_ >= node->t_start) return;  // starts after the element: keep for later
      if (end_tag_ && end_tag_ >= node->t_end) break;
      have_ = false;  // ends too early for this element and every later one
    }
    node->run_start = start_;
    node->run_end = end_tag_ + kEndR.size();
    node->run_simple = is_simple(*node) ? 1 : 0;
  }

 private:
  // Moves to the next candidate run; false when there is none.
  bool next() {
    if (done_) return false;
    for (const char *lt; (lt = find_byte(pos_, close_, '<'));) {
      if (!tag_is(lt, close_, "w:r")) {
        pos_ = lt + 1;
        continue;
      }
      const char *gt = find_byte(lt, close_, '>');
      if (!gt) break;
      pos_ = gt + 1;
      if (gt[-1] == '/') continue;
      start_ = lt;
      gt_ = gt;
      end_tag_ = end_r_.from(gt + 1);
      first_child_known_ = false;
      have_ = true;
      return true;
    }
    done_ = true;
    return false;
  }

  // A run is simple for an element when its content is run properties,
  // that element, and run properties again. The first part is the same for
  // every element of the run and is walked once.
  bool is_simple(const replace_node &node) {
    if (!first_child_known_) {
      first_child_ = skip_run_properties(gt_ + 1, end_tag_);
      first_child_known_ = true;
    }
    return first_child_ == node.t_start && skip_run_properties(node.t_end, end_tag_) == end_tag_;
  }

  const char *pos_;
  const char *close_;
  ForwardFind end_r_;
  bool done_ = false;
  bool have_ = false;
  const char *start_ = nullptr;
  const char *gt_ = nullptr;
  const char *end_tag_ = nullptr;  // '<' of the run's "</w:r>", or null
  bool first_child_known_ = false;
  const char *first_child_ = nullptr;
};

// "</w:p" followed by '>' or white space (the end of a nested paragraph).
bool closes_paragraph(const char *lt, const char *close) {
  if (close - lt < 6 || std::memcmp(lt, "</w:p", 5) != 0) return false;
  const char c = lt[5];
  return c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The element name of the start tag at lt: the bytes after the '<' up to
// the first byte that may end a name, which must come before close. Empty
// when there is none. Comparing it with a name is exactly tag_is, read once
// for the dozen names a paragraph scan tests at every tag.
std::string_view start_tag_name(const char *lt, const char *close) {
  const char *q = lt + 1;
  while (q < close && !fdx::ends_tag_name(*q)) ++q;
  if (q == close) return {};
  return std::string_view(lt + 1, static_cast<size_t>(q - lt - 1));
}

bool breaks_segment(std::string_view name) {
  if (name == "w:p") return true;
  for (std::string_view b : break_tags) {
    if (name == b) return true;
  }
  return false;
}

// Maps the paragraph [p, close) (p its '<', close just past "</w:p>") into
// its text nodes. Malformed markup ends the scan or drops the element; only
// running out of memory fails.
int scan_paragraph(const char *p, const char *close, NodeList *list) {
  RunCursor runs(p, close);
  ForwardFind end_t(close, kEndT);
  int32_t segment = 0;
  for (const char *cur = p; cur < close;) {
    const char *lt = find_byte(cur, close, '<');
    if (!lt || close - lt < 2) break;
    cur = lt + 1;
    const char c = lt[1];
    if (c == '/') {
      if (closes_paragraph(lt, close)) ++segment;
      continue;
    }
    if (c == '!' || c == '?') continue;
    const std::string_view name = start_tag_name(lt, close);
    if (breaks_segment(name)) {
      ++segment;  // and the scan goes on inside the element
      continue;
    }
    if (name != "w:t") continue;
    const char *gt = find_byte(lt, close, '>');
    if (!gt) break;
    cur = gt + 1;
    if (gt[-1] == '/') continue;  // an empty w:t holds no text
    const char *end_tag = end_t.from(gt + 1);
    if (!end_tag) continue;
    replace_node node{};
    node.t_start = lt;
    node.t_gt = gt;
    node.raw_begin = gt + 1;
    node.raw_end = end_tag;
    node.t_end = end_tag + kEndT.size();
    node.segment = segment;
    if (decode_run_text(node.raw_begin, raw_length(node), &node) != 0) return -1;
    runs.enclose(&node);
    if (nodes_push(list, node) != 0) return -1;
    cur = node.t_end;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Matching and edit planning
// ---------------------------------------------------------------------------

int node_add_edit(replace_node *node, size_t from, size_t to, const char *text, size_t text_len) {
  if (node->edit_count == node->edit_cap) {
    if (node->edit_cap > INT32_MAX / 2) return -1;
    const int32_t cap = node->edit_cap ? node->edit_cap * 2 : kFirstEditSlots;
    void *grown = std::realloc(node->edits, static_cast<size_t>(cap) * sizeof(replace_edit));
    if (!grown) return -1;
    node->edits = static_cast<replace_edit *>(grown);
    node->edit_cap = cap;
  }
  node->edits[node->edit_count++] = replace_edit{from, to, text, text_len};
  return 0;
}

constexpr unsigned char fold_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
constexpr unsigned char fold_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// Word bytes for whole-word matching: ASCII letters and digits, and every
// byte of a multi-byte UTF-8 character.
constexpr bool is_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// Length of the UTF-8 sequence that lead byte c begins; 1 for ASCII,
// continuation bytes and bytes that begin no sequence.
constexpr size_t utf8_step(unsigned char c) {
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

// The find string prepared once per call: folded when case is ignored, with
// its prefix table, so that every occurrence in a segment is found in one
// pass over the segment whatever the find string looks like.
struct Finder {
  MallocPtr<unsigned char> pat;
  MallocPtr<size_t> border;  // border[q]: longest proper border of pat[0..q]
  size_t len = 0;
  bool match_case = true;
  bool whole_word = false;
  bool skip_to_first = false;  // the first byte matches only itself

  int init(const char *find, bool case_sensitive, bool whole) {
    len = std::strlen(find);
    match_case = case_sensitive;
    whole_word = whole;
    if (len == 0) return 0;
    pat.reset(static_cast<unsigned char *>(std::malloc(len)));
    border.reset(static_cast<size_t *>(std::malloc(len * sizeof(size_t))));
    if (!pat || !border) {
      docx_set_error("out of memory");
      return -1;
    }
    for (size_t i = 0; i < len; ++i) pat.get()[i] = fold(static_cast<unsigned char>(find[i]));
    skip_to_first = match_case || fold_ascii(pat.get()[0]) == fold_upper(pat.get()[0]);
    const unsigned char *s = pat.get();
    size_t *b = border.get();
    b[0] = 0;
    for (size_t i = 1, q = 0; i < len; ++i) {
      while (q > 0 && s[i] != s[q]) q = b[q - 1];
      if (s[i] == s[q]) ++q;
      b[i] = q;
    }
    return 0;
  }

  unsigned char fold(unsigned char c) const { return match_case ? c : fold_ascii(c); }
};

// The segment's node holding a position that only moves forward.
struct NodeCursor {
  replace_node *nodes;
  size_t k = 0;     // node index within the segment
  size_t base = 0;  // segment offset of node k's first decoded byte
  // Moves to the node that holds decoded byte `pos`; returns its offset
  // there.
  size_t seek(size_t pos) {
    while (base + nodes[k].text_len <= pos) base += nodes[k++].text_len;
    return pos - base;
  }
};

// Edits for the occurrence [u, v) of the segment: the replacement goes over
// the occurrence's part of its first node, and the rest of the occurrence
// is cut out of the nodes that follow.
int plan_occurrence(NodeCursor *at, size_t u, size_t v, std::string_view rep) {
  replace_node *nodes = at->nodes;
  const size_t i1 = at->seek(u);
  const size_t k1 = at->k;
  const size_t i2 = at->seek(v - 1);
  const size_t k2 = at->k;
  const char *text = rep.empty() ? nullptr : rep.data();
  if (k1 == k2) return node_add_edit(&nodes[k1], span_from(nodes[k1], i1), span_to(nodes[k1], i2), text, rep.size());
  if (node_add_edit(&nodes[k1], span_from(nodes[k1], i1), raw_length(nodes[k1]), text, rep.size()) != 0) return -1;
  for (size_t k = k1 + 1; k < k2; ++k) {
    if (raw_length(nodes[k]) == 0 && nodes[k].text_len == 0) continue;
    if (node_add_edit(&nodes[k], 0, raw_length(nodes[k]), nullptr, 0) != 0) return -1;
  }
  return node_add_edit(&nodes[k2], 0, span_to(nodes[k2], i2), nullptr, 0);
}

// Finds every occurrence in the text of one segment (nodes[0..n)) and
// plans its edits, adding the number found to *count.
//
// Occurrences begin only where a scan stepping over whole UTF-8 characters
// from the segment's start would stand, and never overlap: after one is
// taken the scan resumes at its end. Every candidate is produced by one
// prefix-table pass, and the character-boundary position is carried along.
int match_segment(replace_node *nodes, size_t n, const Finder &f, std::string_view rep, int32_t *count) {
  size_t total = 0;
  for (size_t k = 0; k < n; ++k) total += nodes[k].text_len;
  if (total == 0 || total < f.len) return 0;
  MallocPtr<unsigned char> seg(static_cast<unsigned char *>(std::malloc(total + 1)));
  if (!seg) {
    docx_set_error("out of memory");
    return -1;
  }
  unsigned char *s = seg.get();
  for (size_t k = 0, at = 0; k < n; at += nodes[k++].text_len) {
    if (nodes[k].text_len) std::memcpy(s + at, nodes[k].text, nodes[k].text_len);
  }
  s[total] = '\0';

  NodeCursor cursor{nodes};
  const unsigned char *pat = f.pat.get();
  const size_t m = f.len;
  size_t u = 0;  // where the stepping scan stands
  for (size_t i = 0, q = 0; i < total; ++i) {
    if (q == 0 && f.skip_to_first) {  // no match under way: jump to its first byte
      const void *next = std::memchr(s + i, pat[0], total - i);
      if (!next) break;
      i = static_cast<size_t>(static_cast<const unsigned char *>(next) - s);
    }
    const unsigned char c = f.fold(s[i]);
    while (q > 0 && pat[q] != c) q = f.border.get()[q - 1];
    if (pat[q] == c) ++q;
    if (q < m) continue;
    q = f.border.get()[m - 1];
    const size_t start = i + 1 - m;
    while (u < start) u += utf8_step(s[u]);
    if (u != start) continue;  // inside a character, or inside a taken occurrence
    const size_t end = start + m;
    if (f.whole_word && ((start > 0 && is_word_byte(s[start - 1])) || (end < total && is_word_byte(s[end]))))
      continue;
    if (*count == INT32_MAX) {
      docx_set_error("too many replacements");
      return -1;
    }
    if (plan_occurrence(&cursor, start, end, rep) != 0) {
      docx_set_error("out of memory");
      return -1;
    }
    ++*count;
    u = end;
  }
  return 0;
}

// Plans the edits of every segment of a paragraph.
int plan_paragraph(NodeList *list, const Finder &f, std::string_view rep, int32_t *count) {
  for (int32_t i = 0; i < list->count;) {
    int32_t j = i + 1;
    while (j < list->count && list->nodes[j].segment == list->nodes[i].segment) ++j;
    if (match_segment(list->nodes + i, static_cast<size_t>(j - i), f, rep, count) != 0) return -1;
    i = j;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Rewriting and the document pass
// ---------------------------------------------------------------------------

constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A start tag [t_start, t_gt) carries an xml:space attribute when the name
// stands in it with at least two bytes after it (room for a value).
bool has_xml_space(const replace_node &n) {
  const char *at = find_str(n.t_start, n.t_gt, kXmlSpace);
  return at && n.t_gt - (at + kXmlSpace.size()) >= 2;
}

// The node's raw content with its edits carried out, into out.
int apply_edits(const replace_node &n, docx_buf *out) {
  docx_buf_clear(out);
  const size_t raw_len = raw_length(n);
  size_t pos = 0;
  for (int32_t e = 0; e < n.edit_count; ++e) {
    const replace_edit &ed = n.edits[e];
    if (ed.from < pos || ed.to > raw_len || ed.to < ed.from ||
        docx_buf_append(out, n.raw_begin + pos, ed.from - pos) != 0 ||
        (ed.text && docx_buf_append(out, ed.text, ed.text_len) != 0)) {
      docx_set_error("internal: overlapping replace edits");
      return -1;
    }
    pos = ed.to;
  }
  if (docx_buf_append(out, n.raw_begin + pos, raw_len - pos) != 0) {
    docx_set_error("internal: overlapping replace edits");
    return -1;
  }
  return 0;
}

int append_range(docx_buf *out, const char *from, const char *to) {
  return docx_buf_append(out, from, static_cast<size_t>(to - from));
}

// Writes the paragraph [p, close) anew into out: each node with edits gets
// its new content in a fresh copy of its start tag; an element left empty
// disappears, and with it its run when the run held nothing else.
int rewrite_paragraph(const char *p, const char *close, const NodeList &list, docx_buf *out, docx_buf *scratch) {
  const char *copy = p;
  for (int32_t i = 0; i < list.count; ++i) {
    const replace_node &n = list.nodes[i];
    if (n.edit_count == 0) continue;
    if (apply_edits(n, scratch) != 0) return -1;
    const std::string_view content(scratch->data ? scratch->data : "", static_cast<size_t>(scratch->len));
    const bool whole_run = content.empty() && n.run_simple;
    const char *region = whole_run ? n.run_start : n.t_start;
    if (region < copy) continue;
    if (append_range(out, copy, region) != 0) return -1;
    if (content.empty()) {
      copy = whole_run ? n.run_end : n.t_end;
      continue;
    }
    const bool preserve = (is_xml_space(content.front()) || is_xml_space(content.back())) && !has_xml_space(n);
    if (append_range(out, n.t_start, n.t_gt) != 0 ||
        (preserve && docx_buf_append(out, kPreserve.data(), kPreserve.size()) != 0) ||
        docx_buf_append(out, ">", 1) != 0 || docx_buf_append(out, content.data(), content.size()) != 0 ||
        docx_buf_append(out, kEndT.data(), kEndT.size()) != 0)
      return -1;
    copy = n.t_end;
  }
  return append_range(out, copy, close);
}

// The replacement as it is written: escaped once for the whole call. The
// escaper reports no failure of its own and would leave a shortened text,
// so room for its longest result (no byte becomes more than six) is
// reserved first; with it no append inside the escaper can fail.
constexpr size_t kMaxEscapedBytes = 6;

int escape_replacement(const char *replace, docx_buf *esc) {
  if (!replace || !*replace) return 0;
  const size_t n = std::strlen(replace);
  if (n > (SIZE_MAX - 1) / kMaxEscapedBytes) {
    docx_set_error("out of memory");
    return -1;
  }
  if (docx_buf_reserve(esc, n * kMaxEscapedBytes + 1) != 0) return -1;
  docx_xml_escape(replace, esc);
  return 0;
}

// One paragraph [p, close): mapped, matched and written to out.
int replace_in_paragraph(const char *p, const char *close, const Finder &f, std::string_view rep, docx_buf *out,
                         docx_buf *scratch, int32_t *count) {
  NodeList list;
  if (scan_paragraph(p, close, &list) != 0) return -1;
  if (list.count == 0) return append_range(out, p, close);
  if (plan_paragraph(&list, f, rep, count) != 0) return -1;
  return rewrite_paragraph(p, close, list, out, scratch);
}

// The new document text. Text outside paragraphs is copied as it stands; a
// paragraph start tag without '>' or an unclosed paragraph ends the pass
// and everything from there is copied unchanged.
int replace_document(const char *xml, size_t len, const Finder &f, std::string_view rep, docx_buf *out,
                     int32_t *count) {
  const char *end = xml + len;
  if (docx_buf_reserve(out, len + 1) != 0) return -1;
  Buf scratch;
  const char *cur = xml;
  while (cur < end) {
    const char *p = fdx::find_tag(cur, end, "w:p");
    const char *gt = p ? find_byte(p, end, '>') : nullptr;
    if (!gt) break;
    if (append_range(out, cur, p) != 0) return -1;
    if (gt[-1] == '/') {  // an empty paragraph
      if (append_range(out, p, gt + 1) != 0) return -1;
      cur = gt + 1;
      continue;
    }
    const char *close = fdx::find_close(p + 1, end, "w:p");
    if (!close) {
      cur = p;
      break;
    }
    if (replace_in_paragraph(p, close, f, rep, out, scratch.get(), count) != 0) return -1;
    cur = close;
  }
  return append_range(out, cur, end);
}

}  // namespace

extern "C" int docx_replace_impl(const docx_doc *doc, const char *find, const char *replace, const char *out_path,
                                 int *out_count, int match_case, int whole_word) {
  Buf esc;
  if (escape_replacement(replace, esc.get()) != 0) return -1;
  Finder f;
  if (f.init(find, match_case != 0, whole_word != 0) != 0) return -1;
  Buf out;
  int32_t count = 0;
  const char *xml = doc->doc_xml ? doc->doc_xml : "";
  const size_t len = doc->doc_xml ? static_cast<size_t>(doc->doc_xml_len) : 0;
  // An empty find string matches nothing: the document goes out as held.
  std::string_view result(xml, len);
  if (f.len > 0) {
    if (replace_document(xml, len, f, std::string_view(esc.data(), esc.size()), out.get(), &count) != 0)
      return -1;
    result = std::string_view(out.data(), out.size());
  }
  if (docx_zip_rewrite_document(doc->zip_data, static_cast<size_t>(doc->zip_len), result.data(), result.size(),
                                out_path) != 0)
    return -1;
  *out_count = count;
  return 0;
}
