// Find and replace across the runs of a paragraph.
//
// One pass over word/document.xml. Each paragraph (w:p) is first read for
// its text nodes: every w:t element, with its content decoded into one text
// for the whole paragraph and the references that decoding resolved. An
// occurrence lies inside one segment of that text, and segments are slices
// of it, so a paragraph whose whole text holds no occurrence of the find
// string cannot change: it stays where it stands and reaches the output
// with the unchanged text around it, in one block. Only the others are
// mapped further, into the enclosing run of each node and the segments the
// paragraph's breaks divide it into; occurrences are looked for in each
// segment and planned as edits in stored offsets, and only the w:t elements
// they touch are written anew, so every other byte of the document is
// copied as stored. Most paragraphs of a document are not even read: one
// byte of the find string, as stored or through a reference, must stand in
// a paragraph that holds it (KeyScreen).
//
// Any number of find strings go through the same pass: one find is matched
// with its prefix table (Finder), several with a trie (FindMany), and the
// planner takes, wherever finds stand, the longest one that starts first
// and meets the rules. Every part of a package that holds paragraphs of
// runs (the body, headers, notes, comments) is replaced in the same way.
//
// Cost is linear in the document: every scan below moves forward only, and
// the searches that the rules phrase as "the first X after Y" for many Y in
// turn are answered by one forward cursor each (ForwardFind, RunCursor).
// Memory beyond the output is one paragraph's map, whose storage is kept
// from one paragraph to the next (but for a very long paragraph's, given
// back as soon as it is not needed); its records are small, as a paragraph
// may hold 200k runs.
#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "edit/docx_replace.h"
#include "edit/find_many.h"
#include "fennwick_docx.h"
#include "markup/markup.h"
#include "common/null_argument.h"
#include "common/owners.h"
#include "common/xml_text.h"
#include "package/deflate_parts.h"
#include "package/package.h"

namespace {

using fdx::Buf;
using fdx::find_byte;
using fdx::fold_ascii;
using fdx::fold_upper;
using fdx::kGoOn;
using fdx::kNextStart;
using fdx::kTaken;
using fdx::find_str;
using fdx::MallocPtr;
using fdx::tag_is;

constexpr std::string_view kEndT = "</w:t>";
constexpr std::string_view kEndR = "</w:r>";
constexpr std::string_view kEndRPr = "</w:rPr>";
constexpr std::string_view kXmlSpace = "xml:space";
constexpr std::string_view kPreserve = " xml:space=\"preserve\"";

// ---------------------------------------------------------------------------
// Storage kept across paragraphs
// ---------------------------------------------------------------------------

// A growable array of plain records. clear() keeps the storage, so a map
// reused for every paragraph allocates only while paragraphs grow. Growing
// reports failure instead of throwing; the caller names the error.
template <class T>
class Pool {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Pool() = default;
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;
  ~Pool() { std::free(items_); }

  // Room for n records in all; false when memory ran out.
  bool reserve(size_t n) {
    if (n <= cap_) return true;
    size_t cap = cap_ ? cap_ : kFirstSlots;
    while (cap < n) {
      if (cap > SIZE_MAX / 2 / sizeof(T)) return false;
      cap *= 2;
    }
    void *grown = std::realloc(items_, cap * sizeof(T));
    if (!grown) return false;
    items_ = static_cast<T *>(grown);
    cap_ = cap;
    return true;
  }
  bool push(const T &item) {
    if (size_ == cap_ && !reserve(size_ + 1)) return false;
    items_[size_++] = item;
    return true;
  }
  // Takes n records written by the caller into reserved room.
  void resize_within(size_t n) { size_ = n; }
  void clear() { size_ = 0; }
  // Gives the storage back when it holds more than `keep` bytes.
  void release_above(size_t keep) {
    if (cap_ * sizeof(T) <= keep) return;
    std::free(items_);
    items_ = nullptr;
    size_ = cap_ = 0;
  }

  T *data() { return items_; }
  const T *data() const { return items_; }
  size_t size() const { return size_; }
  T &operator[](size_t i) { return items_[i]; }
  const T &operator[](size_t i) const { return items_[i]; }

 private:
  static constexpr size_t kFirstSlots = 16;
  T *items_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// ---------------------------------------------------------------------------
// Paragraph text map
// ---------------------------------------------------------------------------

// A reference that decoding resolved: decoded bytes [at, at + len) of its
// node came from the raw bytes [raw_from, raw_to), '&' through ';'. Both
// counted from the node's start.
struct Reference {
  uint32_t at;
  uint32_t len;
  uint32_t raw_from;
  uint32_t raw_to;
};

// A reference that decoding keeps as it stands ('&', a name without '&',
// ';': one declared in a DOCTYPE, say): its bytes are in the paragraph text
// at [at, at + len), in the paragraph text's own offsets. It is one unit:
// an occurrence may hold it whole but may not begin or end inside it, so
// it is written back unchanged or replaced as a whole.
struct Unit {
  uint32_t at;
  uint32_t len;
};

// The map of a paragraph is the one piece of memory that grows with the
// paragraph rather than the document: a paragraph of 200k runs holds 200k
// nodes. So its records hold 32-bit offsets (a part is far below 4 GB;
// replace_part refuses a longer one) and are kept small.

// A planned change of a node's stored content names the replacement of the
// call that goes in (an index into its escaped replacements), or kNoText
// for nothing.
constexpr uint32_t kNoText = UINT32_MAX;

// One w:t element of a paragraph. Positions are offsets from the paragraph's
// '<' (ParagraphMap::base; NodePlaces gives them as pointers); the decoded
// text and references live in the paragraph's map.
struct TextNode {
  uint32_t t_start;    // '<' of the start tag
  uint32_t t_gt;       // '>' closing the start tag; the content follows it
  uint32_t raw_end;    // '<' of "</w:t>"
  uint32_t run_start;  // '<' of the enclosing w:r, when has_run
  uint32_t run_end;    //   and just past its "</w:r>"
  uint32_t text_at;    // its decoded text, up to the next node's (the map's text_end)
  uint32_t ref_begin;  // its references, up to the next node's (the map's ref_end)
  int32_t segment;
  bool has_run;
  bool run_simple;  // the run holds only run properties and this element
};

size_t raw_length(const TextNode &n) { return n.raw_end - n.t_gt - 1; }

// A node's places in the document text.
struct NodePlaces {
  const char *t_start;
  const char *t_gt;
  const char *raw_begin;  // t_gt + 1
  const char *raw_end;
  const char *t_end;      // just past "</w:t>"
  const char *run_start;  // null when the node has no enclosing run
  const char *run_end;
};
NodePlaces places(const char *base, const TextNode &n) {
  return {base + n.t_start,
          base + n.t_gt,
          base + n.t_gt + 1,
          base + n.raw_end,
          base + n.raw_end + kEndT.size(),
          n.has_run ? base + n.run_start : nullptr,
          n.has_run ? base + n.run_end : nullptr};
}

// One paragraph's nodes in document order, their decoded texts one after
// the other (so a run of consecutive nodes has its text in one slice), and
// the references of all of them, each node's in one stretch.
struct ParagraphMap {
  const char *base = nullptr;  // the paragraph's '<': node offsets count from it
  Pool<TextNode> nodes;
  Pool<char> text;
  Pool<Reference> refs;
  Pool<Unit> units;  // in text order

  void clear() {
    nodes.clear();
    text.clear();
    refs.clear();
    units.clear();
  }
  // Gives back the storage of a very long paragraph once it is written:
  // kept, it would stand beside the output while that is compressed.
  void release_large() {
    nodes.release_above(kKeptBytes);
    text.release_above(kKeptBytes);
    refs.release_above(kKeptBytes);
    units.release_above(kKeptBytes);
  }
  static constexpr size_t kKeptBytes = size_t{1} << 20;
  const unsigned char *text_of(const TextNode &n) const {
    return reinterpret_cast<const unsigned char *>(text.data()) + n.text_at;
  }
  // Where node k's decoded text and its references end: where the next
  // node's begin, as each node's are added after the one before.
  size_t text_end(size_t k) const { return k + 1 < nodes.size() ? nodes[k + 1].text_at : text.size(); }
  size_t text_len(size_t k) const { return text_end(k) - nodes[k].text_at; }
  size_t ref_end(size_t k) const { return k + 1 < nodes.size() ? nodes[k + 1].ref_begin : refs.size(); }
};

// The raw bytes [from, to) that decoded byte i of node n came from: a
// reference's whole span for the bytes it decoded to, and otherwise the one
// byte at the same distance from the last reference before it as i has
// from that reference's decoded bytes. `after` is the first of the node's
// references that starts past i (the caller's cursor finds it).
struct Span {
  size_t from;
  size_t to;
};
Span raw_span(const TextNode &n, const ParagraphMap &m, size_t after, size_t i) {
  if (after == n.ref_begin) return {i, i + 1};
  const Reference &r = m.refs[after - 1];
  if (i < r.at + r.len) return {r.raw_from, r.raw_to};
  const size_t raw = r.raw_to + (i - (r.at + r.len));
  return {raw, raw + 1};
}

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

// Decodes the node's raw content onto the end of the paragraph text and
// records the references it resolves. A reference is an '&' with a ';'
// among the next 16 bytes; each byte it decodes to carries the span of the
// whole reference. Decoding never lengthens the text, so room for the raw
// length is made up front.
int decode_node_text(TextNode *node, ParagraphMap *m) {
  const char *raw = m->base + node->t_gt + 1;
  const size_t n = raw_length(*node);
  node->text_at = static_cast<uint32_t>(m->text.size());
  node->ref_begin = static_cast<uint32_t>(m->refs.size());
  if (!m->text.reserve(node->text_at + n)) {
    docx_set_error("out of memory decoding run text");
    return -1;
  }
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

// The first occurrence of `pat` (not empty) in [q, end), found by hopping
// from one byte pat[0] to the next. Cheaper than a substring search where
// few such bytes come before the occurrence: an end tag nearly always
// stands at the next '<', and a paragraph holds few '&'.
const char *find_hopping(const char *q, const char *end, std::string_view pat) {
  for (const char *at; (at = find_byte(q, end, pat[0])); q = at + 1) {
    if (static_cast<size_t>(end - at) < pat.size()) return nullptr;
    if (std::memcmp(at, pat.data(), pat.size()) == 0) return at;
  }
  return nullptr;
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

// Reads the paragraph [p, close) (p its '<', close just past "</w:p>") for
// its text nodes and their decoded text, into m.
//
// The nodes are those of a walk from p that stops at every '<': each w:t
// start tag it meets with a "</w:t>" after it before close is a node, and
// the walk goes on past that end tag; past an empty w:t it goes on after
// the '>'. Once a w:t finds no "</w:t>", no later one can, so no more
// nodes follow. The walk takes the first w:t tag from where it stands, so
// a search for w:t tags finds the same nodes. A w:t tag without '>' ends
// the reading; only running out of memory fails.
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

// Completes the map of a paragraph that may change: the segment and the
// enclosing run of every node.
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

// decode_node_text for a node whose content holds no '&': the content is
// its text, as it stands.
int append_plain_text(TextNode *node, ParagraphMap *m) {
  const size_t n = raw_length(*node);
  node->text_at = static_cast<uint32_t>(m->text.size());
  node->ref_begin = static_cast<uint32_t>(m->refs.size());
  if (!m->text.reserve(node->text_at + n)) {
    docx_set_error("out of memory decoding run text");
    return -1;
  }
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

// Maps a paragraph of the common shape in one forward walk over its tags:
// the nodes read_text_nodes reads, with the segment and enclosing run that
// map_segments_and_runs gives each. The paragraph starts at p and the walk
// looks no further than `end`; it ends at the first paragraph end tag, and
// *close is set just past it: where find_close puts the paragraph's end,
// as no paragraph start tag stands before it (the walk gives up at one).
// 1 when mapped; 0 when the paragraph has some other shape, left to those
// two (m is then theirs to fill); -1 when memory ran out.
//
// The two readings search for different things ("</w:t>" after a w:t tag,
// "</w:r>" after a w:r tag, break tags between nodes, w:rPr elements in a
// run), each hopping from '<' to '<'. In a paragraph where every '<' opens
// a tag that ends at the next '>' before any other '<', every one of those
// searches stops at a tag of this walk, so the walk can answer them all as
// it meets the tags in order, provided that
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
    const char *lt = find_near(q, end, '<', '<');
    if (!lt || end - lt < 2) return 0;
    const char *gt = find_near(lt + 1, end, '<', '>');
    if (!gt || *gt != '>') return 0;
    q = gt + 1;
    const std::string_view tag(lt, static_cast<size_t>(q - lt));
    const char c = lt[1];
    if (c == '!' || c == '?') return 0;
    if (c == '/') {
      if (tag == kEndR) {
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
      if (in_properties && tag == kEndRPr) {
        in_properties = false;
        continue;
      }
      if (fdx::end_tag_is(lt, end, "w:p")) {
        *close = q;
        return run_open ? 0 : 1;
      }
    } else {
      // The names of nearly every run's tags are tried first; none of them
      // breaks a segment.
      const bool empty = gt[-1] == '/';
      const bool is_t = fdx::tag_is(lt, end, "w:t");
      const bool is_r = !is_t && fdx::tag_is(lt, end, "w:r");
      const bool is_rpr = !is_t && !is_r && fdx::tag_is(lt, end, "w:rPr");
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

// ---------------------------------------------------------------------------
// Writing the new document while it is planned
// ---------------------------------------------------------------------------

constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A start tag [t_start, t_gt) carries an xml:space attribute when the name
// stands in it with at least two bytes after it (room for a value).
bool has_xml_space(const NodePlaces &n) {
  const char *at = find_hopping(n.t_start, n.t_gt, kXmlSpace);
  return at && n.t_gt - (at + kXmlSpace.size()) >= 2;
}

// Copies n bytes to w and returns the end. The few bytes between close
// edits go in one 16-byte move where kCopyBlock bytes may be read at `from`
// (`readable` of them are) and written at w, cheaper than a call or a loop.
constexpr size_t kCopyBlock = 16;
inline char *copy_bytes(char *w, const char *from, size_t n, size_t readable) {
  if (n <= kCopyBlock && readable >= kCopyBlock) {
    std::memcpy(w, from, kCopyBlock);
    return w + n;
  }
  if (n > kCopyBlock) return static_cast<char *>(std::memcpy(w, from, n)) + n;
  for (size_t i = 0; i < n; ++i) w[i] = from[i];
  return w + n;
}

// The new text of a part, written while its occurrences are planned: each
// edit of a node (its raw bytes [from, to) giving way to a replacement or
// to nothing) is carried out as it comes, so no edit is stored. Edits come
// node after node in document order and, within a node, in increasing
// offset, as occurrences are planned in text order and never overlap; the
// writer holds them to that.
//
// Every byte from `copy` (the first not yet written) up to a node with
// edits is copied as stored, then the node's start tag and its new content.
// When the node is done: an element left empty disappears, and with it its
// run when the run holds nothing else; a new content beginning or ending in
// white space gets xml:space="preserve" unless the tag has an xml:space;
// and a node whose element, or whose run it would take along, begins
// before `copy` is left as already written. The node is written before
// that is known and cut back after, which the rare cases pay for.
class PartWriter {
 public:
  PartWriter(const char *xml, size_t len, const std::string_view *reps, docx_buf *out)
      : start_(xml), copy_(xml), end_(xml + len), first_room_(len + 1), reps_(reps), out_(out) {}

  // The paragraph whose nodes the next edits name.
  void set_map(const ParagraphMap *m) {
    m_ = m;
    open_ = kNone;
    next_ = 0;
  }

  // Raw bytes [from, to) of node k give way to replacement rep (kNoText:
  // to nothing). 0, or -1 with the error text set. Replacements are
  // followed by kCopyBlock readable bytes (append_escaped).
  [[gnu::always_inline]] int edit(size_t k, size_t from, size_t to, uint32_t rep) {
    if (k != open_ && begin(k) != 0) return -1;
    if (from < pos_ || to > raw_len_ || to < from) return overlap();
    if (!skip_) {
      const std::string_view r = replacement(rep);
      if (room(from - pos_ + r.size() + kCopyBlock) != 0) return -1;
      const char *src = raw_ + pos_;
      char *w = copy_bytes(out_->data + out_->len, src, from - pos_, static_cast<size_t>(end_ - src));
      w = copy_bytes(w, r.data(), r.size(), kCopyBlock);
      out_->len = static_cast<uint64_t>(w - out_->data);
    }
    pos_ = to;
    return 0;
  }

  // The replacement that rep names, followed by kCopyBlock readable bytes.
  std::string_view replacement(uint32_t rep) const {
    return rep == kNoText ? std::string_view(kNothing, 0) : reps_[rep];
  }

  // A run of edits of one node written through a window: the output's end
  // and the node's raw bytes held in the caller's locals, where edit()
  // must reload them from the output record after every byte it writes
  // (any char store may alias them). The caller's window must stay its
  // own (its address given to nothing the compiler cannot see through),
  // so windows go in and out by value. While one is open nothing else of
  // the writer is called; close_window hands its state back.
  struct Window {
    char *w = nullptr;          // where the next byte goes
    char *room_end = nullptr;   // w may move up to here (the terminator's byte beyond)
    const char *raw = nullptr;  // the node's raw content
    size_t readable = 0;        //   and the bytes readable from there, to the part's end
    size_t pos = 0;             // raw bytes before pos are written
  };
  // A window on node k, in *rc 1; 0 where the node is left as already
  // written (its edits then go through edit()), -1 on failure.
  Window open_window(size_t k, int *rc) {
    Window win;
    *rc = k != open_ && begin(k) != 0 ? -1 : skip_ ? 0 : 1;
    if (*rc != 1) return win;
    win.raw = raw_;
    win.readable = static_cast<size_t>(end_ - raw_);
    win.pos = pos_;
    return pointed(win);
  }
  void close_window(const Window &win) {
    out_->len = static_cast<uint64_t>(win.w - out_->data);
    pos_ = win.pos;
  }
  // edit() through the window: raw bytes [from, to) of its node give way
  // to r. The caller keeps the order edit() checks: from not before the
  // last edit's to, to within the node.
  [[gnu::always_inline]] int edit_in(Window &win, size_t from, size_t to, std::string_view r) {
    const size_t pos = win.pos;
    const size_t gap = from - pos;
    const size_t need = gap + r.size() + kCopyBlock;
    if (static_cast<size_t>(win.room_end - win.w) < need) {
      int rc = 0;
      win = grown(win, need, &rc);
      if (rc != 0) return -1;
    }
    char *o = copy_bytes(win.w, win.raw + pos, gap, win.readable - pos);
    win.w = copy_bytes(o, r.data(), r.size(), kCopyBlock);
    win.pos = to;
    return 0;
  }

  // Ends the node being written, if any.
  int finish() {
    if (open_ == kNone) return 0;
    open_ = kNone;
    if (skip_) return 0;
    if (room(raw_len_ - pos_ + kPreserve.size() + kEndT.size()) != 0) return -1;
    std::memcpy(out_->data + out_->len, raw_ + pos_, raw_len_ - pos_);
    out_->len += raw_len_ - pos_;
    const size_t content_len = out_->len - content_at_;
    if (content_len == 0) {
      const bool whole_run = node_.run_start && run_simple_;
      const char *region = whole_run ? node_.run_start : node_.t_start;
      if (region < start_copy_) {
        out_->len = start_len_;
        copy_ = start_copy_;
      } else {
        out_->len = start_len_ + static_cast<uint64_t>(region - start_copy_);
        copy_ = whole_run ? node_.run_end : node_.t_end;
      }
      out_->data[out_->len] = '\0';
      return 0;
    }
    char *content = out_->data + content_at_;
    if ((is_xml_space(content[0]) || is_xml_space(content[content_len - 1])) && !has_xml_space(node_)) {
      // In before the '>' that ends the start tag.
      std::memmove(content - 1 + kPreserve.size(), content - 1, content_len + 1);
      std::memcpy(content - 1, kPreserve.data(), kPreserve.size());
      out_->len += kPreserve.size();
    }
    std::memcpy(out_->data + out_->len, kEndT.data(), kEndT.size());
    out_->len += kEndT.size();
    out_->data[out_->len] = '\0';
    copy_ = node_.t_end;
    return 0;
  }

  // Whether anything of the part was written anew: every first change
  // moves `copy` on from the part's start.
  bool changed() const { return copy_ != start_; }
  // The rest of the part after the last change.
  int close_part() { return append_stored(end_); }
  // The part's bytes from `at` on are `rest`, written anew elsewhere: what
  // stands before `at` is copied as stored, then `rest`.
  int join(const char *at, std::string_view rest) {
    if (first_room_ && docx_buf_reserve(out_, first_room_) != 0) return -1;
    first_room_ = 0;
    if (append_stored(at) != 0 || room(rest.size()) != 0) return -1;
    std::memcpy(out_->data + out_->len, rest.data(), rest.size());
    out_->len += rest.size();
    out_->data[out_->len] = '\0';
    copy_ = end_;
    return 0;
  }
  const char *copy() const { return copy_; }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr char kNothing[kCopyBlock] = {};  // the empty replacement, readable as the others

  [[gnu::noinline]] int begin(size_t k) {
    if (finish() != 0) return -1;
    if (k < next_) return overlap();
    open_ = k;
    next_ = k + 1;
    const TextNode &n = m_->nodes[k];
    node_ = places(m_->base, n);
    raw_ = node_.raw_begin;
    raw_len_ = raw_length(n);
    run_simple_ = n.run_simple;
    pos_ = 0;
    skip_ = node_.t_start < copy_;
    if (skip_) return 0;
    // At the first change: the new text is the old one and a little,
    // nearly always.
    if (first_room_ && docx_buf_reserve(out_, first_room_) != 0) return -1;
    first_room_ = 0;
    start_len_ = static_cast<size_t>(out_->len);
    start_copy_ = copy_;
    if (append_stored(node_.t_gt) != 0 || room(1) != 0) return -1;
    out_->data[out_->len++] = '>';
    content_at_ = static_cast<size_t>(out_->len);
    return 0;
  }

  Window pointed(Window win) const {
    win.w = out_->data + out_->len;
    win.room_end = out_->data + out_->cap - 1;
    return win;
  }
  [[gnu::noinline]] Window grown(Window win, size_t n, int *rc) {
    close_window(win);
    *rc = room(n);
    return pointed(win);
  }

  // The stored bytes [copy, to) into the output.
  int append_stored(const char *to) {
    const size_t n = static_cast<size_t>(to - copy_);
    if (room(n) != 0) return -1;
    std::memcpy(out_->data + out_->len, copy_, n);
    out_->len += n;
    out_->data[out_->len] = '\0';
    copy_ = to;
    return 0;
  }

  // Room for n more bytes and the terminator.
  int room(size_t n) {
    if (out_->cap - out_->len > n) return 0;
    return docx_buf_reserve(out_, static_cast<size_t>(out_->len) + n + 1);
  }

  static int overlap() {
    docx_set_error("internal: overlapping replace edits");
    return -1;
  }

  const char *start_;
  const char *copy_;  // the first byte of the part not yet written
  const char *end_;
  size_t first_room_;  // reserved at the first change, then 0
  const std::string_view *reps_;
  docx_buf *out_;
  const ParagraphMap *m_ = nullptr;
  size_t open_ = kNone;  // the node being written, or none
  size_t next_ = 0;      // nodes before it are done
  NodePlaces node_{};
  const char *raw_ = nullptr;
  size_t raw_len_ = 0;
  bool run_simple_ = false;
  size_t pos_ = 0;          // its raw bytes before pos_ are written
  bool skip_ = false;       // it begins before copy: nothing of it is written
  size_t start_len_ = 0;    // the output's length before the node was begun
  const char *start_copy_ = nullptr;  //   and `copy` then
  size_t content_at_ = 0;   // where its new content starts in the output
};

// ---------------------------------------------------------------------------
// Matching and edit planning
// ---------------------------------------------------------------------------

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
// its prefix table, so that every occurrence in a text is found in one
// pass over the text whatever the find string looks like.
struct Finder {
  static constexpr size_t kNearBytes = 16;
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

  // The first i' >= i with s[i'] == pat[0], or n. Where finds stand close
  // together the next one is a few bytes on, nearer than a memchr call
  // costs: the next kNearBytes are looked at first, at once where the
  // processor can.
  size_t next_first(const unsigned char *s, size_t i, size_t n) const {
    const unsigned char c = pat.get()[0];
#if defined(__SSE2__)
    if (n - i >= kNearBytes) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(c)))));
      if (hits) return i + static_cast<size_t>(__builtin_ctz(hits));
      i += kNearBytes;
    }
#else
    for (const size_t near = n - i > kNearBytes ? i + kNearBytes : n; i < near; ++i)
      if (s[i] == c) return i;
#endif
    const void *next = i < n ? std::memchr(s + i, c, n - i) : nullptr;
    return next ? static_cast<size_t>(static_cast<const unsigned char *>(next) - s) : n;
  }

  // Calls on_match(start, len, 0) for every occurrence in s[0, n),
  // overlapping ones included, in increasing start. A result other than
  // kGoOn, kTaken or kNextStart ends the pass and is returned; 0 when the pass went
  // through. (Overlapping occurrences are left for the receiver to pass
  // over.)
  template <class OnMatch>
  int each_candidate(const unsigned char *s, size_t n, OnMatch &&on_match) const {
    if (n < len) return 0;
    const unsigned char *p = pat.get();
    const size_t *b = border.get();
    for (size_t i = 0, q = 0; i < n; ++i) {
      if (q == 0 && skip_to_first && s[i] != p[0]) {  // no match under way: jump to its first byte
        i = next_first(s, i + 1, n);
        if (i == n) break;
      }
      const unsigned char c = fold(s[i]);
      while (q > 0 && p[q] != c) q = b[q - 1];
      if (p[q] == c) ++q;
      if (q < len) continue;
      q = b[len - 1];
      const int r = on_match(i + 1 - len, len, size_t{0});
      if (r != kGoOn && r != kTaken && r != kNextStart) return r;
    }
    return 0;
  }

};

// Whether some find stands anywhere in s[0, n), boundaries aside.
constexpr int kFound = 3;
bool occurs_in(const Finder &f, const unsigned char *s, size_t n) {
  return f.each_candidate(s, n, [](size_t, size_t, size_t) { return kFound; }) == kFound;
}
bool occurs_in(const fdx::FindMany &f, const unsigned char *s, size_t n) { return f.occurs(s, n); }

// Bytes that a named reference decodes to.
constexpr bool named_reference_gives(unsigned char c) {
  return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

// The sample of the document that picks the key below: slices spread
// evenly over it, or the whole of a short one.
constexpr size_t kSampleSlices = 16;
constexpr size_t kSliceBytes = 4096;

// How often each (folded) byte stands in a sample of the document.
struct ByteCounts {
  size_t n[256] = {};
};
ByteCounts count_sample(const char *xml, size_t len, bool match_case) {
  // Counted in four tables, one per byte of each group of four, and folded
  // only when they are summed: a run of one byte (indentation, say) would
  // otherwise make each count wait on the one before. A sample is at most
  // kSampleSlices * kSliceBytes bytes, so 32 bits hold any count.
  static_assert(kSampleSlices * kSliceBytes <= UINT32_MAX);
  uint32_t part[4][256] = {};
  auto count = [&](size_t from, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(xml) + from;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      ++part[0][p[i]];
      ++part[1][p[i + 1]];
      ++part[2][p[i + 2]];
      ++part[3][p[i + 3]];
    }
    for (; i < n; ++i) ++part[0][p[i]];
  };
  if (len <= kSampleSlices * kSliceBytes) {
    count(0, len);
  } else {
    for (size_t k = 0; k < kSampleSlices; ++k) count(k * ((len - kSliceBytes) / (kSampleSlices - 1)), kSliceBytes);
  }
  ByteCounts counts;
  for (int c = 0; c < 256; ++c) {
    const unsigned char b = static_cast<unsigned char>(c);
    counts.n[match_case ? b : fold_ascii(b)] += size_t{part[0][c]} + part[1][c] + part[2][c] + part[3][c];
  }
  return counts;
}

// The byte of the (folded) find string pat[0, len) that is rarest in the
// sample, leaving out the bytes a named reference gives; -1 when the find
// string has no other.
int rarest_key(const unsigned char *pat, size_t len, const ByteCounts &counts) {
  int key = -1;
  for (size_t i = 0; i < len; ++i) {
    const unsigned char c = pat[i];
    if (named_reference_gives(c)) continue;
    if (key < 0 || counts.n[c] < counts.n[static_cast<unsigned char>(key)]) key = c;
  }
  return key;
}

constexpr std::string_view kNumericReference = "&#";

// Passes over most paragraphs without reading them. A paragraph's text can
// hold the find string only when its stored bytes hold the key, a byte of
// the find string, as stored or through a reference.
//
// A decoded byte is a stored byte standing for itself or comes from a
// reference: a named one gives one of & < > " ', a numeric one ("&#")
// any character. So a key other than those five stands in the paragraph's
// stored bytes (in either case when case is ignored), or "&#" does. The
// key is the find string's byte that is rarest in the document, so that
// most paragraphs hold neither and need no reading. The paragraph has just
// been searched for its end, so looking through it again is cheap.
class KeyScreen {
 public:
  KeyScreen(const Finder &f, const char *xml, size_t len)
      : key_(rarest_key(f.pat.get(), f.len, count_sample(xml, len, f.match_case))) {
    const unsigned char key = static_cast<unsigned char>(key_ < 0 ? 0 : key_);
    as_is_ = static_cast<char>(key);
    other_case_ = static_cast<char>(fold_upper(key));
    two_cases_ = !f.match_case && other_case_ != as_is_;
  }

  // Whether the paragraph [p, close) may hold the find string.
  bool may_hold(const char *p, const char *close) const {
    if (key_ < 0) return true;
    return find_byte(p, close, as_is_) || (two_cases_ && find_byte(p, close, other_case_)) ||
           find_hopping(p, close, kNumericReference);
  }

 private:
  int key_;
  char as_is_ = 0;
  char other_case_ = 0;  // its capital, when it is a letter
  bool two_cases_ = false;
};

// The screen of many finds: a paragraph may hold one of them only when its
// stored bytes hold one of their keys, each find's rarest byte, or "&#".
// Keys are looked for in one pass over the paragraph.
class KeySetScreen {
 public:
  KeySetScreen(const char *const *finds, size_t count, bool match_case, const char *xml, size_t len) {
    const ByteCounts counts = count_sample(xml, len, match_case);
    std::string folded;
    for (size_t f = 0; f < count && !always_; ++f) {
      folded.assign(finds[f]);
      if (folded.empty()) continue;
      if (!match_case)
        for (char &c : folded) c = static_cast<char>(fold_ascii(static_cast<unsigned char>(c)));
      const int key = rarest_key(reinterpret_cast<const unsigned char *>(folded.data()), folded.size(), counts);
      if (key < 0) {
        always_ = true;
        break;
      }
      add_key(static_cast<unsigned char>(key));
      if (!match_case) add_key(fold_upper(static_cast<unsigned char>(key)));
    }
  }

  bool may_hold(const char *p, const char *close) const {
    if (always_) return true;
    return holds_key(p, close) || find_hopping(p, close, kNumericReference);
  }

 private:
  void add_key(unsigned char c) {
    if (!is_key_[c] && few_ < kFew) few_keys_[few_] = static_cast<char>(c);
    if (!is_key_[c]) ++few_;
    is_key_[c] = true;
  }

  // A few keys are searched for one after the other, as fast as memchr
  // goes; more are looked up byte by byte, eight at a time.
  bool holds_key(const char *p, const char *close) const {
    if (few_ <= kFew) {
      for (size_t k = 0; k < few_; ++k)
        if (find_byte(p, close, few_keys_[k])) return true;
      return false;
    }
    const unsigned char *q = reinterpret_cast<const unsigned char *>(p);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(close);
    for (; end - q >= 8; q += 8)
      if (is_key_[q[0]] | is_key_[q[1]] | is_key_[q[2]] | is_key_[q[3]] | is_key_[q[4]] | is_key_[q[5]] |
          is_key_[q[6]] | is_key_[q[7]])
        return true;
    for (; q < end; ++q)
      if (is_key_[*q]) return true;
    return false;
  }

  static constexpr size_t kFew = 3;
  bool always_ = false;  // a find of none but the bytes references give
  bool is_key_[256] = {};
  char few_keys_[kFew] = {};
  size_t few_ = 0;  // distinct keys
};

// Where a scan that steps over whole UTF-8 characters of s, standing at u,
// first stands at or past `to`. ASCII bytes are single steps, so eight of
// them in a row are passed at once.
size_t step_characters(const unsigned char *s, size_t u, size_t to) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  while (u < to) {
    uint64_t eight;
    for (; to - u >= sizeof eight; u += sizeof eight) {
      std::memcpy(&eight, s + u, sizeof eight);
      if (eight & kHighBits) break;
    }
    if (u >= to) break;
    u += utf8_step(s[u]);
  }
  return u;
}

// step_characters, answered at once where the bytes from u (or from three
// before `to`) up to `to` are all ASCII: no step from there passes over
// `to`, and none from before them reaches past it (a step is at most four
// bytes), so the scan stands at `to`.
inline size_t steps_to(const unsigned char *s, size_t u, size_t to) {
  if (u > to) return u;
  const size_t from = to - u > 3 ? to - 3 : u;
  unsigned char high = 0;
  for (size_t i = from; i < to; ++i) high |= s[i];
  return high < 0x80 ? to : step_characters(s, u, to);
}

// Whether s[0, n) is all ASCII: then every byte is a step of its own.
bool all_ascii(const unsigned char *s, size_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  uint64_t high = 0;
  size_t i = 0;
  for (uint64_t eight; n - i >= sizeof eight; i += sizeof eight) {
    std::memcpy(&eight, s + i, sizeof eight);
    high |= eight;
  }
  for (; i < n; ++i) high |= s[i];
  return (high & kHighBits) == 0;
}

// The node of a segment holding a position that only moves forward, and
// the raw bytes of a decoded byte there. Positions met move forward within
// a node too, so the first reference past one is found by a cursor rather
// than a search per position.
struct NodeCursor {
  const ParagraphMap *m;
  size_t k;                            // node index in the paragraph
  size_t base = 0;                     // segment offset of node k's first decoded byte
  size_t end = m->text_len(k);         //   and of the byte after its last
  size_t ref = m->nodes[k].ref_begin;  // node k's first reference not before the last position
  size_t ref_end = m->ref_end(k);      //   and the end of its references
  bool plain = ref == ref_end;         // node k has none: decoded offsets are raw ones
  // Moves to the node that holds decoded byte `pos`; returns its offset
  // there.
  size_t seek(size_t pos) {
    while (end <= pos) {
      base = end;
      end += m->text_len(++k);
      ref = m->nodes[k].ref_begin;
      ref_end = m->ref_end(k);
      plain = ref == ref_end;
    }
    return pos - base;
  }
  // raw_span of offset i of node k, for i not before the last one asked.
  Span span(size_t i) {
    while (ref < ref_end && m->refs[ref].at <= i) ++ref;
    return raw_span(m->nodes[k], *m, ref, i);
  }
};

// Edits for the occurrence [u, v) of the segment: the replacement goes over
// the occurrence's part of its first node, and the rest of the occurrence
// is cut out of the nodes that follow.
// Most occurrences lie in one node, planned inline; one across nodes is
// finished by plan_spanning.
int plan_spanning(const ParagraphMap &m, PartWriter *w, size_t k1, size_t k2, size_t from, size_t to, uint32_t rep);

[[gnu::always_inline]] inline int plan_occurrence(NodeCursor *at, PartWriter *w, size_t u, size_t v, uint32_t rep) {
  const size_t i1 = at->seek(u);
  // Wholly inside a node without references, as most are: the raw span of
  // each decoded byte is that byte.
  if (at->plain && v <= at->end) return w->edit(at->k, i1, v - at->base, rep);
  const size_t k1 = at->k;
  const size_t from = at->span(i1).from;
  const size_t i2 = at->seek(v - 1);
  const size_t k2 = at->k;
  const size_t to = at->span(i2).to;
  if (k1 == k2) return w->edit(k1, from, to, rep);
  return plan_spanning(*at->m, w, k1, k2, from, to, rep);
}

int plan_spanning(const ParagraphMap &m, PartWriter *w, size_t k1, size_t k2, size_t from, size_t to, uint32_t rep) {
  const TextNode *nodes = m.nodes.data();
  if (w->edit(k1, from, raw_length(nodes[k1]), rep) != 0) return -1;
  for (size_t k = k1 + 1; k < k2; ++k) {
    if (raw_length(nodes[k]) == 0 && m.text_len(k) == 0) continue;
    if (w->edit(k, 0, raw_length(nodes[k]), kNoText) != 0) return -1;
  }
  return w->edit(k2, 0, to, kNoText);
}

// Whether a boundary at `pos` of the paragraph text falls inside a unit
// (after its first byte, before its end).
bool inside_unit(const ParagraphMap &m, size_t pos) {
  const Unit *first = m.units.data();
  const Unit *last = first + m.units.size();
  const Unit *u = std::upper_bound(first, last, pos, [](size_t p, const Unit &x) { return p < x.at + x.len; });
  return u != last && u->at < pos;
}

// What one pass replaces and where its counts go: the replacement index of
// each find (kNoText for one that deletes), the number replaced in all,
// and (when not null) the number per find.
struct Tally {
  const uint32_t *rep_of;
  int32_t *per_find;
  int32_t total = 0;
};

// The rules of a place in the text of one segment, s[0, total), with
// where a scan stepping over whole UTF-8 characters from the segment's
// start stands (u): an occurrence begins only where that scan stands, and
// after one is taken the scan resumes at its end, so occurrences never
// overlap. Places are asked in increasing order.
struct PlaceRules {
  const ParagraphMap &m;
  const unsigned char *s;
  size_t total;
  size_t text_at;  // the segment's offset in the paragraph text
  bool ascii;      // every byte a step of its own
  bool units;      // the paragraph holds references kept as they stand
  bool whole_word;
  size_t u = 0;

  // kNextStart when no find may begin at `start`, kGoOn when none may end
  // at `end`, kTaken when [start, end) may be taken.
  int check(size_t start, size_t end) {
    u = ascii ? (u > start ? u : start) : steps_to(s, u, start);
    // What rules out the place rules out every find standing there.
    if (u != start) return kNextStart;  // inside a character, or inside a taken occurrence
    if ((whole_word && start > 0 && is_word_byte(s[start - 1])) || (units && inside_unit(m, text_at + start)))
      return kNextStart;
    if ((whole_word && end < total && is_word_byte(s[end])) || (units && inside_unit(m, text_at + end)))
      return kGoOn;
    return kTaken;
  }
  void taken(size_t end) { u = end; }
};

PlaceRules rules_of(const ParagraphMap &m, size_t first, size_t last, bool whole_word) {
  const TextNode &head = m.nodes[first];
  const unsigned char *s = m.text_of(head);
  const size_t total = m.text_end(last - 1) - head.text_at;
  return PlaceRules{m, s, total, head.text_at, all_ascii(s, total), m.units.size() != 0, whole_word};
}

// Finds every occurrence in the text of one segment (nodes [first, last))
// and writes its edits, counting them in the tally. Of the finds standing
// at one place the longest that is accepted is taken. Every candidate
// comes from one pass of the search.
template <class Search>
int match_segment(const ParagraphMap &m, size_t first, size_t last, const Search &f, bool whole_word, Tally *tally,
                  PartWriter *w) {
  PlaceRules rules = rules_of(m, first, last, whole_word);
  const uint32_t *rep_of = tally->rep_of;
  int32_t *per_find = tally->per_find;
  int32_t taken = tally->total;
  NodeCursor cursor{&m, first};
  const int rc = f.each_candidate(rules.s, rules.total, [&](size_t start, size_t len, size_t find) {
    const size_t end = start + len;
    const int r = rules.check(start, end);
    if (r != kTaken) return r;
    if (taken == INT32_MAX) {
      docx_set_error("too many replacements");
      return -1;
    }
    if (plan_occurrence(&cursor, w, start, end, rep_of[find]) != 0) return -1;
    ++taken;
    if (per_find) ++per_find[find];
    rules.taken(end);
    return kTaken;
  });
  tally->total = taken;
  return rc;
}

// The places in s[at, at + 16) below `limit` (at < limit <= n, s[0, n)
// readable) whose byte is the find's first, as stored or (without
// match_case) in the other case: bit i for s[at + i].
class FirstByte {
 public:
  explicit FirstByte(const Finder &f)
      : as_is_(f.pat.get()[0]), other_(f.match_case ? as_is_ : fold_upper(as_is_)) {}

  unsigned at(const unsigned char *s, size_t at, size_t limit, size_t n) const {
    unsigned char tail[kBlock] = {};
    const unsigned char *block = s + at;
    if (n - at < kBlock) block = static_cast<const unsigned char *>(std::memcpy(tail, s + at, n - at));
    unsigned hits = 0;
#if defined(__SSE2__)
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(as_is_))),
        _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(other_))))));
#else
    for (size_t i = 0; i < kBlock; ++i) hits |= unsigned{block[i] == as_is_ || block[i] == other_} << i;
#endif
    return limit - at >= kBlock ? hits : hits & ((1u << (limit - at)) - 1);
  }
  static constexpr size_t kBlock = 16;

 private:
  unsigned char as_is_;
  unsigned char other_;
};

// A find of at most this many bytes is looked for by its first byte, each
// place of it compared whole: at most kShortFind comparisons per byte of
// text, still linear, and far fewer than the prefix table's steps where
// occurrences stand close together.
constexpr size_t kShortFind = 16;

// Where a stretch of match_segment_short stands: the next place to look
// at, the place no occurrence may start before (the end of the last one),
// the output's end, the node's raw bytes written, and the count.
struct Stretch {
  size_t at;
  size_t u;
  char *o;
  size_t pos;
  int32_t taken;
};

// The dense stretch of match_segment_short, where nearly all the time of
// a find that stands every few bytes goes: every occurrence starting in
// [at, stop) lies inside the node of an open window, the text is ASCII,
// no rule applies but the one against overlaps, and the replacement is at
// most kCopyBlock bytes. With only locals in the loop, an occurrence costs
// the bit that finds it, two 16-byte moves (the text since the last one,
// and the replacement held in a register) and a few sums. Stops early, at
// the start of a block it leaves to the caller, where the output may need
// more room or the count may fill; and at once where the node's bytes
// cannot be read 16 at a time up to the stretch's end (near the part's
// end).
[[gnu::always_inline]] inline Stretch write_stretch(Stretch st, size_t stop, const unsigned char *s, size_t total,
                                                    const Finder &f, const FirstByte &first_byte,
                                                    const PartWriter::Window &win, size_t win_base,
                                                    std::string_view r) {
  const size_t len = f.len;
  const unsigned char *pat = f.pat.get();
  const size_t rep_len = r.size();
  if (rep_len > kCopyBlock || win.readable < stop - win_base + kCopyBlock) return st;
  unsigned char rep[kCopyBlock];
  std::memcpy(rep, r.data(), kCopyBlock);
  // In the node's raw bytes, which are its text (it holds no reference):
  // the place of segment offset j is raw + (j - win_base), and the last
  // occurrence ended at src (st.u and st.pos say the same).
  const char *const raw = win.raw;
  char *const room_end = win.room_end;
  const char *src = raw + st.pos;
  char *o = st.o;
  int32_t taken = st.taken;
  size_t stopped = stop;
  for (size_t at = st.at; at < stop; at += FirstByte::kBlock) {
    unsigned hits = first_byte.at(s, at, stop, total);
    if (!hits) continue;
    const char *block = raw + (at - win_base);
    // Room and count for the most the block can take: its occurrences
    // copy the node's bytes up to the block's end at most, and a
    // replacement each, every move kCopyBlock bytes at most past its end.
    const size_t most = static_cast<size_t>(block + FirstByte::kBlock - src) + FirstByte::kBlock * rep_len +
                        kCopyBlock;
    if (INT32_MAX - taken < static_cast<int32_t>(FirstByte::kBlock) || static_cast<size_t>(room_end - o) < most) {
      stopped = at;
      break;
    }
    for (; hits; hits &= hits - 1) {
      const char *place = block + __builtin_ctz(hits);
      if (place < src) continue;  // inside the last occurrence
      size_t t = 1;
      while (t < len && f.fold(static_cast<unsigned char>(place[t])) == pat[t]) ++t;
      if (t < len) continue;
      const size_t gap = static_cast<size_t>(place - src);
      if (gap <= kCopyBlock) std::memcpy(o, src, kCopyBlock);
      else std::memcpy(o, src, gap);
      o += gap;
      std::memcpy(o, rep, kCopyBlock);
      o += rep_len;
      src = place + len;
      ++taken;
    }
  }
  const size_t pos = static_cast<size_t>(src - raw);
  return {stopped, win_base + pos, o, pos, taken};
}

// write_stretch where the replacement is as long as the find: the output
// is then the node's bytes with the replacement over each occurrence, at
// the same offsets, so the rest of the stretch goes out in one copy first
// and each occurrence costs one 16-byte store (the replacement and the
// node's bytes after it: a later occurrence, met later, is stored over
// them in turn). Nothing is written and st comes back as it was where room
// or the count could run short, or the node's bytes cannot be read 16 at
// a time up to the stretch's end; write_stretch then takes it.
[[gnu::always_inline]] inline Stretch overwrite_stretch(Stretch st, size_t stop, const unsigned char *s,
                                                        size_t total, const Finder &f, const FirstByte &first_byte,
                                                        const PartWriter::Window &win, size_t win_base,
                                                        std::string_view r) {
  const size_t len = f.len;
  const unsigned char *pat = f.pat.get();
  const char *const raw = win.raw;
  // The stretch's bytes: up to the end of an occurrence at its last place.
  const size_t span = stop - 1 + len - win_base - st.pos;
  if (r.size() != len || win.readable < stop - win_base + kCopyBlock ||
      static_cast<size_t>(INT32_MAX - st.taken) < stop - st.at ||
      static_cast<size_t>(win.room_end - st.o) < span + kCopyBlock)
    return st;
  const char *const src0 = raw + st.pos;
  char *const o0 = st.o;
  std::memcpy(o0, src0, span);
#if defined(__SSE2__)
  // The replacement's bytes, and a mask of the lanes past it.
  const __m128i rep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r.data()));
  alignas(16) unsigned char past[kCopyBlock];
  for (size_t i = 0; i < kCopyBlock; ++i) past[i] = i < len ? 0 : 0xFF;
  const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i *>(past));
#endif
  const char *src = src0;
  int32_t taken = st.taken;
  for (size_t at = st.at; at < stop; at += FirstByte::kBlock) {
    const char *block = raw + (at - win_base);
    unsigned hits = first_byte.at(s, at, stop, total);
    if (len == 1 && hits) {
      // One byte for one: every place of the byte is an occurrence, and
      // none can overlap another.
      char *out = o0 + (block - src0);
      const char byte = r[0];
      src = block + (31 - __builtin_clz(hits)) + 1;
      for (; hits; hits &= hits - 1) {
        out[__builtin_ctz(hits)] = byte;
        ++taken;
      }
      continue;
    }
    for (; hits; hits &= hits - 1) {
      const char *place = block + __builtin_ctz(hits);
      if (place < src) continue;  // inside the last occurrence
      size_t t = 1;
      while (t < len && f.fold(static_cast<unsigned char>(place[t])) == pat[t]) ++t;
      if (t < len) continue;
      char *dst = o0 + (place - src0);
#if defined(__SSE2__)
      const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(place));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_or_si128(_mm_and_si128(after, keep), rep));
#else
      std::memcpy(dst, r.data(), len);
#endif
      src = place + len;
      ++taken;
    }
  }
  const size_t pos = static_cast<size_t>(src - raw);
  return {stop, win_base + pos, o0 + (src - src0), pos, taken};
}

// match_segment for one find of at most kShortFind bytes, to the same
// edits: the same candidates in the same order under the same rules. The
// occurrences inside one node without references, nearly all of them, are
// written through one window on the node, the text between them moved in
// one copy each (densely by write_stretch where the rules allow); any
// other goes through plan_occurrence.
int match_segment_short(const ParagraphMap &m, size_t first, size_t last, const Finder &f, bool whole_word,
                        Tally *tally, PartWriter *w) {
  PlaceRules rules = rules_of(m, first, last, whole_word);
  const unsigned char *s = rules.s;
  const size_t total = rules.total;
  const size_t len = f.len;
  if (total < len) return 0;
  const unsigned char *pat = f.pat.get();
  const uint32_t rep = tally->rep_of[0];
  const std::string_view r = w->replacement(rep);
  const FirstByte first_byte(f);
  const bool plain_rules = rules.ascii && !rules.units && !whole_word;
  const size_t limit = total - len + 1;  // places where the find fits
  int32_t taken = tally->total;
  const int32_t before = taken;
  NodeCursor cursor{&m, first};
  PartWriter::Window win;
  bool open = false;
  size_t win_base = 0, win_end = 0;  // the window's node, in segment offsets
  int rc = 0;
  for (size_t at = 0; at < limit && rc == 0;) {
    size_t next = at + FirstByte::kBlock;
    for (unsigned hits = first_byte.at(s, at, limit, total); hits; hits &= hits - 1) {
      const size_t j = at + static_cast<size_t>(__builtin_ctz(hits));
      size_t t = 1;
      while (t < len && f.fold(s[j + t]) == pat[t]) ++t;
      if (t < len) continue;
      // In ASCII text without the other rules, the only one left is that
      // occurrences do not overlap.
      if (plain_rules ? j < rules.u : rules.check(j, j + len) != kTaken) continue;
      if (taken == INT32_MAX) {
        docx_set_error("too many replacements");
        rc = -1;
        break;
      }
      if (!open || j + len > win_end) {
        if (open) w->close_window(win);
        open = false;
        cursor.seek(j);
        if (cursor.plain && j + len <= cursor.end) {
          int o = 0;
          win = w->open_window(cursor.k, &o);
          if (o < 0) {
            rc = -1;
            break;
          }
          open = o == 1;
          win_base = cursor.base;
          win_end = cursor.end;
        }
      }
      if (open ? w->edit_in(win, j - win_base, j + len - win_base, r) != 0
               : plan_occurrence(&cursor, w, j, j + len, rep) != 0) {
        open = false;
        rc = -1;
        break;
      }
      ++taken;
      rules.taken(j + len);
      // The rest of the node, densely where the rules allow; the scan
      // resumes where that stopped.
      const size_t stop = open ? std::min(limit, win_end - len + 1) : 0;
      if (plain_rules && j + len < stop) {
        Stretch st = overwrite_stretch({j + len, rules.u, win.w, win.pos, taken}, stop, s, total, f, first_byte,
                                       win, win_base, r);
        if (st.at == j + len) st = write_stretch(st, stop, s, total, f, first_byte, win, win_base, r);
        win.w = st.o;
        win.pos = st.pos;
        rules.u = st.u;
        taken = st.taken;
        next = st.at;
        break;
      }
    }
    at = next;
  }
  if (open) w->close_window(win);
  tally->total = taken;
  if (tally->per_find) tally->per_find[0] += taken - before;
  return rc;
}

// Writes the edits of every segment of a paragraph; `fast` lets one short
// find take match_segment_short.
template <class Search>
int plan_paragraph(const ParagraphMap &m, const Search &f, bool whole_word, bool fast, Tally *tally,
                   PartWriter *w) {
  const size_t n = m.nodes.size();
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && m.nodes[j].segment == m.nodes[i].segment) ++j;
    int rc;
    if constexpr (std::is_same_v<Search, Finder>) {
      rc = fast && f.len <= kShortFind ? match_segment_short(m, i, j, f, whole_word, tally, w)
                                       : match_segment(m, i, j, f, whole_word, tally, w);
    } else {
      rc = match_segment(m, i, j, f, whole_word, tally, w);
    }
    if (rc != 0) return -1;
    i = j;
  }
  return w->finish();
}

// ---------------------------------------------------------------------------
// The document pass
// ---------------------------------------------------------------------------

// The replacements as they are written: escaped once for the whole call,
// one after the other in one block (a template fill brings a thousand).
// The escaper reports no failure of its own and would leave a shortened
// text, so room for its longest result (no byte becomes more than six) is
// reserved first; with it no append inside the escaper can fail. The
// writer copies a short replacement in one block: kCopyBlock zero bytes
// follow each. The escaped bytes of this one are [*at, *at + *len) of esc.
constexpr size_t kMaxEscapedBytes = 6;

int append_escaped(const char *replace, docx_buf *esc, size_t *at, size_t *len) {
  *at = static_cast<size_t>(esc->len);
  *len = 0;
  if (!replace || !*replace) return 0;
  const size_t n = std::strlen(replace);
  if (n > (SIZE_MAX - 1 - kCopyBlock - static_cast<size_t>(esc->len)) / kMaxEscapedBytes) {
    docx_set_error("out of memory");
    return -1;
  }
  if (docx_buf_reserve(esc, static_cast<size_t>(esc->len) + n * kMaxEscapedBytes + 1 + kCopyBlock) != 0) return -1;
  docx_xml_escape(replace, esc);
  *len = static_cast<size_t>(esc->len) - *at;
  std::memset(esc->data + esc->len, 0, kCopyBlock);
  esc->len += kCopyBlock;
  return 0;
}

// What a pass over a part's paragraphs shares: the search, its screen and
// the rules, read only, so that two passes may run at once. Without `fast`
// every paragraph is read and planned the general way
// (map_regular_paragraph and match_segment_short are not taken): the
// checks that hold those to the general way's result run both.
template <class Search, class Screen>
struct PassRules {
  const Search &f;
  const Screen &screen;
  bool whole_word;
  bool fast;
};

// How far map_regular_paragraph went with a paragraph before it reaches
// replace_paragraph: not tried, mapped, or tried and left to the general
// way.
enum class Walked { untried, mapped, irregular };

// Maps the paragraph [p, close) and writes its edits, unless the screen
// rules it out or its whole text holds no occurrence. 0, or -1 on failure;
// *read tells whether it was read (the screen let it through).
template <class Search, class Screen>
int replace_paragraph(const char *p, const char *close, Walked walked, const PassRules<Search, Screen> &rules,
                      ParagraphMap *m, Tally *tally, PartWriter *w, bool *read) {
  *read = false;
  if (walked != Walked::mapped && !rules.screen.may_hold(p, close)) return 0;
  *read = true;
  if (walked == Walked::untried && rules.fast) {
    const char *found = nullptr;
    const int rc = map_regular_paragraph(p, close, m, &found);
    if (rc < 0) return -1;
    walked = rc == 1 && found == close ? Walked::mapped : Walked::irregular;
  }
  const bool regular = walked == Walked::mapped;
  if (!regular && read_text_nodes(p, close, m) != 0) return -1;
  if (!occurs_in(rules.f, reinterpret_cast<const unsigned char *>(m->text.data()), m->text.size())) return 0;
  if (!regular) map_segments_and_runs(p, close, m);
  w->set_map(m);
  if (plan_paragraph(*m, rules.f, rules.whole_word, rules.fast, tally, w) != 0) return -1;
  m->release_large();
  return 0;
}

// The pass over the paragraphs from *cur to end. Text outside paragraphs
// is left to the writer to copy as it stands; a paragraph start tag without
// '>' or an unclosed paragraph ends the pass, and everything from there is
// copied unchanged. With `stop`, the pass stops before the first paragraph
// that starts at or after it: 1, *cur where the pass stands and *next that
// paragraph's start. 0 at the end, -1 on failure.
//
// Where the last paragraph was read, the next one likely is too (a find
// that stands in most paragraphs), and its own walk finds its end, which
// spares the search for it (find_close); where most paragraphs are passed
// over, the end is searched for and the screen looks at the paragraph
// before anything reads it. Either way the result is the same.
template <class Search, class Screen>
int replace_paragraphs(const char **cur, const char *end, const char *stop, const PassRules<Search, Screen> &rules,
                       ParagraphMap *map, Tally *tally, PartWriter *writer, const char **next) {
  bool read = false;
  while (*cur < end) {
    // The next paragraph most often starts where the last one ended: what
    // find_tag would find first.
    const char *p = fdx::tag_is(*cur, end, "w:p") ? *cur : fdx::find_tag(*cur, end, "w:p");
    const char *gt = p ? find_byte(p, end, '>') : nullptr;
    if (!gt) break;
    if (stop && p >= stop) {
      *next = p;
      return 1;
    }
    if (gt[-1] == '/') {  // an empty paragraph
      *cur = gt + 1;
      continue;
    }
    const char *close = nullptr;
    Walked walked = Walked::untried;
    if (read && rules.fast) {
      const int rc = map_regular_paragraph(p, end, map, &close);
      if (rc < 0) return -1;
      walked = rc == 1 ? Walked::mapped : Walked::irregular;
    }
    if (walked != Walked::mapped) close = fdx::find_close(p + 1, end, "w:p");
    if (!close) break;
    if (replace_paragraph(p, close, walked, rules, map, tally, writer, &read) != 0) return -1;
    *cur = close;
  }
  return 0;
}

// The paragraphs from `from` to the end of a part, replaced on a helper
// thread into an output of their own while the caller replaces those
// before. The pass's only state between paragraphs is where it stands, so
// once the caller's pass meets `from` as the start of its next paragraph,
// this pass is the rest of the caller's, and its output, counts and
// changes are the rest of the part's. Otherwise (from lies inside one of
// the caller's paragraphs, or the caller's pass broke off) it is dropped.
//
// Everything the helper writes lies in lines of its own (the alignment),
// the count of its one find included: state of the two passes side by side
// in one cache line would have each thread's writes stall the other's.
template <class Search, class Screen>
struct alignas(64) LaterParagraphs {
  LaterParagraphs(const PassRules<Search, Screen> &r, const char *begin, const char *part_end,
                  const std::string_view *reps, const uint32_t *rep_of, bool counted)
      : rules(r), from(begin), end(part_end), writer(begin, static_cast<size_t>(part_end - begin), reps, out.get()),
        tally{rep_of, counted ? &found : nullptr} {}

  static void run(void *arg) noexcept {
    auto *h = static_cast<LaterParagraphs *>(arg);
    const char *cur = h->from;
    h->rc = replace_paragraphs(&cur, h->end, nullptr, h->rules, &h->map, &h->tally, &h->writer, &cur);
    h->changed = h->rc == 0 && h->writer.changed();
    if (h->changed) h->rc = h->writer.close_part();
  }

  const PassRules<Search, Screen> &rules;
  const char *from;
  const char *end;
  ParagraphMap map;
  Buf out;
  PartWriter writer;
  Tally tally;
  int32_t found = 0;  // the find's count, when counted
  bool changed = false;
  int rc = -1;
};

// A part shorter than this is replaced in one pass: the thread's start and
// the join cost more than half the pass saves.
constexpr size_t kSplitReplaceMin = fdx::kSplitDeflateMin;

// Whether two passes may search with one Search at once: the one-find
// search only reads itself; the many-find search keeps a list of starts
// per search, so its passes stay one.
template <class Search>
constexpr bool kSearchShared = std::is_same_v<Search, Finder>;

// The new document text into out, or *changed false (and out untouched)
// when no paragraph changes. Bytes that stay as stored are written in one
// block when the next change is met, or at the end. With a helper, on a
// large part, the paragraphs from the first one that starts in the second
// half are replaced on the helper at the same time (LaterParagraphs).
template <class Search, class Screen>
int replace_document(const char *xml, size_t len, const PassRules<Search, Screen> &rules, ParagraphMap &map,
                     const std::string_view *reps, docx_buf *out, Tally *tally, const fdx::HelperThread *helper,
                     bool *changed) {
  const char *end = xml + len;
  PartWriter writer(xml, len, reps, out);
  const char *cur = xml;
  const char *later = kSearchShared<Search> && helper && len >= kSplitReplaceMin && fdx::may_run_two_at_once()
                          ? fdx::find_tag(xml + len / 2, end, "w:p")
                          : nullptr;
  int rc = 0;
  if (later) {
    // Only the one-find search is shared (kSearchShared): one count.
    LaterParagraphs<Search, Screen> rest(rules, later, end, reps, tally->rep_of, tally->per_find != nullptr);
    helper->start(helper->context, &LaterParagraphs<Search, Screen>::run, &rest);
    const char *next = nullptr;
    rc = replace_paragraphs(&cur, end, later, rules, &map, tally, &writer, &next);
    helper->wait(helper->context);
    if (rc < 0) return -1;
    if (rc == 1 && next == later && rest.rc == 0) {
      if (static_cast<int64_t>(tally->total) + rest.tally.total > INT32_MAX) {
        docx_set_error("too many replacements");
        return -1;
      }
      tally->total += rest.tally.total;
      if (tally->per_find) tally->per_find[0] += rest.found;
      if (rest.changed && writer.join(later, std::string_view(rest.out.data(), rest.out.size())) != 0) return -1;
      *changed = writer.changed();
      return *changed ? writer.close_part() : 0;
    }
    // The helper's pass began inside one of this pass's paragraphs, or this
    // pass broke off before it: this one goes on alone.
    rc = rc == 1 ? replace_paragraphs(&cur, end, nullptr, rules, &map, tally, &writer, &next) : 0;
  } else {
    rc = replace_paragraphs(&cur, end, nullptr, rules, &map, tally, &writer, &cur);
  }
  if (rc < 0) return -1;
  *changed = writer.changed();
  return *changed ? writer.close_part() : 0;
}

// A replacement is held to the rule of every text a document stores, as
// the writer's text is: control bytes are refused too rather than dropped
// by the escaper, so what is written is what the caller gave.
bool check_replacement(const char *replace) { return fdx::check_document_text(replace, "replacement"); }

}  // namespace

// One find is searched for with its own matcher and screen; several with
// the trie and a screen of their keys. Both go through the same planner.
struct fdx::PairReplacer::Impl {
  const char *const *finds = nullptr;
  size_t count = 0;
  bool match_case = true;
  bool whole_word = false;
  bool general_only = false;
  Finder one;
  FindMany many;
  Buf escaped;  // every replacement, escaped (append_escaped)
  std::vector<std::string_view> reps;
  std::vector<uint32_t> rep_of;  // each find's index into reps, kNoText when it deletes
  // Written at every match: in cache lines of their own, so that a helper's
  // pass reading the search and replacements allocated beside them is not
  // stalled by those writes.
  MallocPtr<int32_t> counts;
  int32_t total = 0;
  ParagraphMap map;  // storage kept from one paragraph, and part, to the next
};

fdx::PairReplacer::PairReplacer() : impl_(new Impl) {}
fdx::PairReplacer::~PairReplacer() = default;

int fdx::PairReplacer::init(const char *const *finds, const char *const *reps, size_t count, bool match_case,
                            bool whole_word) {
  Impl &r = *impl_;
  r.finds = finds;
  r.count = count;
  r.match_case = match_case;
  r.whole_word = whole_word;
  for (size_t i = 0; i < count; ++i)
    if (reps[i] && !check_replacement(reps[i])) return -1;
  r.reps.resize(count);
  r.rep_of.resize(count);
  constexpr size_t kLine = 64;
  const size_t count_bytes = ((count ? count : 1) * sizeof(int32_t) + kLine - 1) / kLine * kLine;
  r.counts.reset(static_cast<int32_t *>(std::aligned_alloc(kLine, count_bytes)));
  if (!r.counts) {
    docx_set_error("out of memory");
    return -1;
  }
  std::memset(r.counts.get(), 0, count_bytes);
  // Offsets first: the block may move while it grows.
  r.escaped->len = 0;
  std::vector<std::pair<size_t, size_t>> spans(count);
  for (size_t i = 0; i < count; ++i)
    if (append_escaped(reps[i], r.escaped.get(), &spans[i].first, &spans[i].second) != 0) return -1;
  for (size_t i = 0; i < count; ++i) {
    r.reps[i] = std::string_view(r.escaped.data() + spans[i].first, spans[i].second);
    r.rep_of[i] = r.reps[i].empty() ? kNoText : static_cast<uint32_t>(i);
  }
  if (count == 1) return r.one.init(finds[0], match_case, whole_word);
  r.many.init(finds, count, match_case);
  return 0;
}

int fdx::PairReplacer::replace_part(const char *xml, size_t len, docx_buf *out, bool *changed,
                                    const HelperThread *helper) {
  Impl &r = *impl_;
  *changed = false;
  if (r.count == 0 || (r.count == 1 && r.one.len == 0)) return 0;
  // The paragraph map and the many-find search count places in 32 bits; a
  // held part is far smaller (DOCX_MAX_PART), a record built by hand need
  // not be.
  if (len > UINT32_MAX) {
    docx_set_error("out of memory");
    return -1;
  }
  Tally tally{r.rep_of.data(), r.counts.get()};
  tally.total = r.total;
  int rc;
  if (r.count == 1) {
    const KeyScreen screen(r.one, xml, len);
    const PassRules<Finder, KeyScreen> rules{r.one, screen, r.whole_word, !r.general_only};
    rc = replace_document(xml, len, rules, r.map, r.reps.data(), out, &tally, helper, changed);
  } else {
    const KeySetScreen screen(r.finds, r.count, r.match_case, xml, len);
    const PassRules<fdx::FindMany, KeySetScreen> rules{r.many, screen, r.whole_word, !r.general_only};
    rc = replace_document(xml, len, rules, r.map, r.reps.data(), out, &tally, helper, changed);
  }
  if (rc != 0) return -1;
  r.total = tally.total;
  return 0;
}

void fdx::PairReplacer::use_general_paths_only() { impl_->general_only = true; }
int32_t fdx::PairReplacer::total() const { return impl_->total; }
const int32_t *fdx::PairReplacer::counts() const { return impl_->counts.get(); }

int fdx::replace_text(const docx_doc *doc, const char *find, const char *replace, const char *out_path,
                      int *out_count, int match_case, int whole_word, const HelperThread *helper) {
  PairReplacer pairs;
  if (pairs.init(&find, &replace, 1, match_case != 0, whole_word != 0) != 0) return -1;
  const char *xml = doc->doc_xml ? doc->doc_xml : "";
  const size_t len = doc->doc_xml ? static_cast<size_t>(doc->doc_xml_len) : 0;
  // A document in which nothing is found goes out as held.
  Buf out;
  bool changed = false;
  if (pairs.replace_part(xml, len, out.get(), &changed, helper) != 0) return -1;
  const std::string_view result = changed ? std::string_view(out.data(), out.size()) : std::string_view(xml, len);
  if (fdx::zip_rewrite_document(doc->zip_data, static_cast<size_t>(doc->zip_len), result.data(), result.size(),
                                out_path, helper) != 0)
    return -1;
  *out_count = pairs.total();
  return 0;
}

extern "C" int docx_replace_impl(const docx_doc *doc, const char *find, const char *replace, const char *out_path,
                                 int *out_count, int match_case, int whole_word) {
  // A null replace deletes; every other pointer is needed.
  if (!doc || !doc->doc_xml || !find || !out_path || !out_count) return fdx::null_argument("docx_replace_impl");
  return fdx::replace_text(doc, find, replace, out_path, out_count, match_case, whole_word, nullptr);
}
