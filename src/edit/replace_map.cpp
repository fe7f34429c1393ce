// Find and replace: reading a paragraph into its text map.
#include "edit/replace_map.h"

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fennwick_docx.h"
#include "markup/markup.h"

namespace fdx::replace_detail {
namespace {

constexpr std::string_view kEndR = "</w:r>";
constexpr std::string_view kEndRPr = "</w:rPr>";

// Decodes one reference `ref` ('&' through ';') into out (room for 3
// bytes). Returns the decoded length, or 0 when the reference is kept as
// literal text: unknown names, and numeric values 0 or above 65535.
size_t decode_reference(std::string_view ref, char *out) {
  const char named = fdx::named_reference(ref);
  if (named) {
    out[0] = named;
    return 1;
  }
  if (ref.size() < 3 || ref[1] != '#') return 0;
  // strtoul stops at the ';' at the latest, so it stays inside the reference.
  const bool hex = ref[2] == 'x' || ref[2] == 'X';
  return fdx::put_utf8(std::strtoul(ref.data() + (hex ? 3 : 2), nullptr, hex ? 16 : 10), out);
}

// Starts the node's text at the end of the paragraph text, with room for
// n bytes: the most its raw content of n bytes can decode to. False, with
// the error set, when there is no memory for it.
[[gnu::always_inline]] inline bool begin_node_text(TextNode *node, ParagraphMap *m, size_t n) {
  node->text_at = static_cast<uint32_t>(m->text.size());
  node->ref_begin = static_cast<uint32_t>(m->refs.size());
  if (m->text.reserve(node->text_at + n)) return true;
  docx_set_error("out of memory decoding run text");
  return false;
}

// Decodes the node's raw content onto the end of the paragraph text and
// records the references it resolves. A reference is an '&' with a ';'
// among the next 16 bytes; each byte it decodes to carries the span of the
// whole reference. Decoding never lengthens the text, so room for the raw
// length is made up front.
int decode_node_text(TextNode *node, ParagraphMap *m) {
  const char *raw = m->base + node->t_gt + 1;
  const size_t n = raw_length(*node);
  if (!begin_node_text(node, m, n)) return -1;
  char *out = m->text.data() + node->text_at;
  size_t k = 0;
  size_t i = 0;
  while (i < n) {
    const char *amp = static_cast<const char *>(std::memchr(raw + i, '&', n - i));
    const size_t plain_end = amp ? static_cast<size_t>(amp - raw) : n;
    std::memcpy(out + k, raw + i, plain_end - i);
    k += plain_end - i;
    i = plain_end;
    if (!amp) break;
    // i is at the '&'. Its ';' must lie within i+1 .. i+16 and before n.
    const size_t reach = n - i - 1 < 16 ? n - i - 1 : 16;
    const char *semi = static_cast<const char *>(std::memchr(raw + i + 1, ';', reach));
    char dec[3];
    const size_t dn =
        semi ? decode_reference(std::string_view(raw + i, static_cast<size_t>(semi - raw) - i + 1), dec) : 0;
    if (dn == 0) {  // kept as literal text
      const size_t unit = semi ? static_cast<size_t>(semi - raw) + 1 - i : 0;
      if (unit == 0 || std::memchr(raw + i + 1, '&', unit - 2)) {
        // No reference, or one holding another '&', whose own reference
        // is then read: the '&' alone stands for itself.
        out[k++] = raw[i++];
        continue;
      }
      if (!m->units.push(Unit{static_cast<uint32_t>(node->text_at + k), static_cast<uint32_t>(unit)})) {
        docx_set_error("out of memory decoding run text");
        return -1;
      }
      std::memcpy(out + k, raw + i, unit);
      k += unit;
      i += unit;
      continue;
    }
    const size_t j = static_cast<size_t>(semi - raw);
    if (!m->refs.push(Reference{static_cast<uint32_t>(k), static_cast<uint32_t>(dn), static_cast<uint32_t>(i),
                                static_cast<uint32_t>(j + 1)})) {
      docx_set_error("out of memory decoding run text");
      return -1;
    }
    std::memcpy(out + k, dec, dn);
    k += dn;
    i = j + 1;
  }
  m->text.resize_within(node->text_at + k);
  return 0;
}

// find_tag's answer, the first '<' in [q, end) that opens a start tag
// named `name`, for the short stretches between a paragraph's tags: hopping
// from one '<' to the next costs less there than setting up the filtered
// search.
const char *find_tag_near(const char *q, const char *end, std::string_view name) {
  for (const char *lt; (lt = find_byte(q, end, '<')); q = lt + 1)
    if (tag_is(lt, end, name)) return lt;
  return nullptr;
}

// The first occurrence of a pattern in [q, end) for positions q that only
// move forward. The answer for one q stands for every later q up to it, so
// each byte of the range is searched at most once.
class ForwardFind {
 public:
  ForwardFind(const char *end, std::string_view pat) : end_(end), pat_(pat) {}
  const char *from(const char *q) {
    if (exhausted_) return nullptr;
    if (hit_ && hit_ >= q) return hit_;
    hit_ = find_hopping(q, end_, pat_);
    if (!hit_) exhausted_ = true;
    return hit_;
  }

 private:
  const char *end_;
  std::string_view pat_;
  const char *hit_ = nullptr;
  bool exhausted_ = false;
};

}  // namespace

int read_text_nodes(const char *p, const char *close, ParagraphMap *m) {
  m->clear();
  m->base = p;
  ForwardFind end_t(close, kEndT);
  for (const char *cur = p, *lt; (lt = find_tag_near(cur, close, "w:t"));) {
    const char *gt = find_byte(lt, close, '>');
    if (!gt) break;
    cur = gt + 1;
    if (gt[-1] == '/') continue;  // an empty w:t holds no text
    const char *end_tag = end_t.from(gt + 1);
    if (!end_tag) break;
    TextNode node{};
    node.t_start = static_cast<uint32_t>(lt - p);
    node.t_gt = static_cast<uint32_t>(gt - p);
    node.raw_end = static_cast<uint32_t>(end_tag - p);
    if (decode_node_text(&node, m) != 0) return -1;
    if (!m->nodes.push(node)) {
      docx_set_error("out of memory");
      return -1;
    }
    cur = end_tag + kEndT.size();
  }
  return 0;
}

namespace {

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
    const char *end_tag = find_hopping(gt + 1, run_close, kEndRPr);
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
  // p is the paragraph's '<', the base of node offsets.
  RunCursor(const char *p, const char *close) : base_(p), pos_(p), close_(close), end_r_(close, kEndR) {}

  // Sets node->has_run, run_start, run_end and run_simple.
  void enclose(TextNode *node) {
    node->has_run = false;
    node->run_simple = false;
    const NodePlaces at = places(base_, *node);
    for (;;) {
      if (!have_ && !next()) return;
      if (gt_ >= at.t_start) return;  // starts after the element: keep for later
      if (end_tag_ && end_tag_ >= at.t_end) break;
      have_ = false;  // ends too early for this element and every later one
    }
    node->has_run = true;
    node->run_start = static_cast<uint32_t>(start_ - base_);
    node->run_end = static_cast<uint32_t>(end_tag_ + kEndR.size() - base_);
    node->run_simple = is_simple(at);
  }

 private:
  // Moves to the next candidate run; false when there is none.
  bool next() {
    if (done_) return false;
    for (const char *lt; (lt = find_tag_near(pos_, close_, "w:r"));) {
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
  bool is_simple(const NodePlaces &node) {
    if (!first_child_known_) {
      first_child_ = skip_run_properties(gt_ + 1, end_tag_);
      first_child_known_ = true;
    }
    return first_child_ == node.t_start && skip_run_properties(node.t_end, end_tag_) == end_tag_;
  }

  const char *base_;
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
// for the dozen names a segment walk tests at every tag.
std::string_view start_tag_name(const char *lt, const char *close) {
  const char *q = lt + 1;
  while (q < close && !fdx::ends_tag_name(*q)) ++q;
  if (q == close) return {};
  return std::string_view(lt + 1, static_cast<size_t>(q - lt - 1));
}

// Start tags that interrupt a paragraph's visible text, a match never
// running across them: a paragraph's own (w:p, the start of a nested one),
// and w:instrText, w:delText, w:fldChar, w:fldSimple, w:drawing, w:pict,
// w:object, w:tab, w:br and w:sym. Every tag of a paragraph is tested, most
// of them w:r, w:t or w:rPr, so the names are told apart by length first.
bool breaks_segment(std::string_view name) {
  if (name.size() < 3 || name[0] != 'w' || name[1] != ':') return false;
  switch (name.size()) {
    case 3: return name[2] == 'p';
    case 4: return name == "w:br";
    case 5: return name == "w:tab" || name == "w:sym";
    case 6: return name == "w:pict";
    case 8: return name == "w:object";
    case 9: return name == "w:delText" || name == "w:fldChar" || name == "w:drawing";
    case 11: return name == "w:instrText" || name == "w:fldSimple";
    default: return false;
  }
}

// The segment breaks that the walk of read_text_nodes meets on its way
// from cur to the node starting at stop: each end of a nested paragraph
// and each break start tag counts one, and the walk goes on inside the
// element. A w:t tag met on the way is one that reading passed over (an
// empty one), and the walk goes on past its '>' as the reading did. Tags
// are read up to close, as the walk reads them.
int32_t breaks_before(const char *cur, const char *stop, const char *close) {
  int32_t breaks = 0;
  for (const char *lt; (lt = find_byte(cur, stop, '<'));) {
    cur = lt + 1;
    if (close - lt < 2) break;
    const char c = lt[1];
    if (c == '/') {
      if (closes_paragraph(lt, close)) ++breaks;
      continue;
    }
    if (c == '!' || c == '?') continue;
    const std::string_view name = start_tag_name(lt, close);
    if (breaks_segment(name)) {
      ++breaks;
      continue;
    }
    if (name != "w:t") continue;
    const char *gt = find_byte(lt, close, '>');
    if (!gt) break;
    cur = gt + 1;
  }
  return breaks;
}

}  // namespace

void map_segments_and_runs(const char *p, const char *close, ParagraphMap *m) {
  RunCursor runs(p, close);
  int32_t segment = 0;
  const char *cur = p;
  for (size_t i = 0; i < m->nodes.size(); ++i) {
    TextNode &node = m->nodes[i];
    const NodePlaces at = places(p, node);
    segment += breaks_before(cur, at.t_start, close);
    node.segment = segment;
    runs.enclose(&node);
    cur = at.t_end;
  }
}

namespace {

// decode_node_text for a node whose content holds no '&': the content is
// its text, as it stands.
int append_plain_text(TextNode *node, ParagraphMap *m) {
  const size_t n = raw_length(*node);
  if (!begin_node_text(node, m, n)) return -1;
  if (n) std::memcpy(m->text.data() + node->text_at, m->base + node->t_gt + 1, n);  // an empty pool has no storage
  m->text.resize_within(node->text_at + n);
  return 0;
}

// The first of bytes a or b in [q, end), or null. The tags of a paragraph
// stand a few bytes apart, nearer than a library call's setup costs: 16
// bytes are looked at at once where the processor can.
inline const char *find_near(const char *q, const char *end, char a, char b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  for (; end - q >= 16; q += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    const unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb))));
    if (hits) return q + __builtin_ctz(hits);
  }
#endif
  for (; q < end; ++q)
    if (*q == a || *q == b) return q;
  return nullptr;
}

// The start tags a run is made of, as map_regular_paragraph tells them
// apart: w:t, w:r, w:rPr, or any other. What tag_is answers for each of
// the three names, read from the bytes once: lt is a '<' that opens a
// start tag (not "</", "<!" or "<?") closed by a '>' further on, so each
// byte looked at after a name's matching bytes lies at or before that '>'.
enum class RunTag { t, r, rpr, other };
inline RunTag run_tag(const char *lt) {
  if (lt[1] != 'w' || lt[2] != ':') return RunTag::other;
  if (lt[3] == 't') return fdx::ends_tag_name(lt[4]) ? RunTag::t : RunTag::other;
  if (lt[3] != 'r') return RunTag::other;
  if (fdx::ends_tag_name(lt[4])) return RunTag::r;
  return lt[4] == 'P' && lt[5] == 'r' && fdx::ends_tag_name(lt[6]) ? RunTag::rpr : RunTag::other;
}

// Whether the tag [lt, lt + n) is `want`, one of the constant end tags:
// inlined, the compare of a known length is a few loads, where a string
// comparison is a call.
[[gnu::always_inline]] inline bool tag_equals(const char *lt, size_t n, std::string_view want) {
  return n == want.size() && std::memcmp(lt, want.data(), want.size()) == 0;
}

}  // namespace

// The two readings (read_text_nodes, map_segments_and_runs) search for
// different things ("</w:t>" after a w:t tag, "</w:r>" after a w:r tag,
// break tags between nodes, w:rPr elements in a run), each hopping from
// '<' to '<'. In a paragraph where every '<' opens a tag that ends at the
// next '>' before any other '<', every one of those searches stops at a
// tag of this walk, so the walk can answer them all as it meets the tags
// in order, provided that
//   - no tag is a comment, CDATA section, declaration or processing
//     instruction, and no paragraph end or start stands inside;
//   - the next '<' after a w:t start tag begins "</w:t>" (a node holds
//     text, no markup) and no w:t start tag stands inside run properties;
//   - runs do not nest: a w:r start tag comes only while no run is open,
//     its "</w:r>" only outside run properties, and the walk ends with no
//     run open.
// Anything else gives 0. Under these, a node's run is the run open when
// its w:t tag is met, and the run is simple for it when the node is the
// run's one child besides w:rPr elements (skip_run_properties passes over
// those, and over text, and stops at any other tag, end tags included).
int map_regular_paragraph(const char *p, const char *end, ParagraphMap *m, const char **close) {
  m->clear();
  m->base = p;
  int32_t segment = 0;
  bool run_open = false;
  bool in_properties = false;  // inside a w:rPr element of the open run
  const char *run_lt = nullptr;
  size_t run_first = 0;     // the open run's first node
  size_t run_children = 0;  //   and its children other than w:rPr elements
  for (const char *q = p;;) {
    // Tags mostly follow one another with nothing between.
    const char *lt = q < end && *q == '<' ? q : find_near(q, end, '<', '<');
    if (!lt || end - lt < 2) return 0;
    const char *gt = find_near(lt + 1, end, '<', '>');
    if (!gt || *gt != '>') return 0;
    q = gt + 1;
    const size_t tag_len = static_cast<size_t>(q - lt);
    const char c = lt[1];
    if (c == '/') {
      if (tag_equals(lt, tag_len, kEndR)) {
        if (!run_open || in_properties) return 0;
        const bool simple = run_children == 1 && m->nodes.size() == run_first + 1;
        for (size_t k = run_first; k < m->nodes.size(); ++k) {
          TextNode &node = m->nodes[k];
          node.has_run = true;
          node.run_start = static_cast<uint32_t>(run_lt - p);
          node.run_end = static_cast<uint32_t>(q - p);
          node.run_simple = simple;
        }
        run_open = false;
        continue;
      }
      if (in_properties && tag_equals(lt, tag_len, kEndRPr)) {
        in_properties = false;
        continue;
      }
      if (fdx::end_tag_is(lt, end, "w:p")) {
        *close = q;
        return run_open ? 0 : 1;
      }
    } else if (c == '!' || c == '?') {
      return 0;
    } else {
      // The names of nearly every run's tags are tried first; none of them
      // breaks a segment.
      const bool empty = gt[-1] == '/';
      const RunTag kind = run_tag(lt);
      const bool is_t = kind == RunTag::t;
      const bool is_r = kind == RunTag::r;
      const bool is_rpr = kind == RunTag::rpr;
      if (!is_t && !is_r && !is_rpr) {
        // A paragraph start tag as find_close counts one, but the first.
        if (lt != p && gt - lt >= 4 && fdx::has_prefix(lt + 1, "w:p") &&
            (lt[4] == '/' || lt[4] == '>' || fdx::is_space6(static_cast<unsigned char>(lt[4]))))
          return 0;
        if (breaks_segment(start_tag_name(lt, end))) ++segment;
      } else if (is_t && !empty) {
        if (in_properties) return 0;
        // The content's end, and whether a reference comes before it.
        const char *end_tag = find_near(q, end, '<', '&');
        const bool plain = end_tag && *end_tag == '<';
        if (end_tag && !plain) end_tag = find_near(end_tag, end, '<', '<');
        if (!end_tag || static_cast<size_t>(end - end_tag) < kEndT.size() ||
            std::memcmp(end_tag, kEndT.data(), kEndT.size()) != 0)
          return 0;
        TextNode node{};
        node.t_start = static_cast<uint32_t>(lt - p);
        node.t_gt = static_cast<uint32_t>(gt - p);
        node.raw_end = static_cast<uint32_t>(end_tag - p);
        node.segment = segment;
        if ((plain ? append_plain_text(&node, m) : decode_node_text(&node, m)) != 0) return -1;
        if (!m->nodes.push(node)) {
          docx_set_error("out of memory");
          return -1;
        }
        run_children += run_open;
        q = end_tag + kEndT.size();
        continue;
      } else if (is_r && !empty) {
        if (run_open) return 0;
        run_open = true;
        run_lt = lt;
        run_first = m->nodes.size();
        run_children = 0;
        continue;
      } else if (run_open && !in_properties && is_rpr) {
        in_properties = !empty;
        continue;
      }
    }
    // Any other tag: inside the open run, a child other than its properties.
    if (run_open && !in_properties) ++run_children;
  }
}

}  // namespace fdx::replace_detail
