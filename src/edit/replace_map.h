// Find and replace: the paragraph text map, and the walks over a
// paragraph's tags that fill it.
#ifndef FENNWICK_REPLACE_MAP_H
#define FENNWICK_REPLACE_MAP_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "edit/replace_pool.h"
#include "markup/markup.h"

namespace fdx::replace_detail {

inline constexpr std::string_view kEndT = "</w:t>";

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
inline constexpr uint32_t kNoText = UINT32_MAX;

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

inline size_t raw_length(const TextNode &n) { return n.raw_end - n.t_gt - 1; }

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
inline NodePlaces places(const char *base, const TextNode &n) {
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
inline Span raw_span(const TextNode &n, const ParagraphMap &m, size_t after, size_t i) {
  if (after == n.ref_begin) return {i, i + 1};
  const Reference &r = m.refs[after - 1];
  if (i < r.at + r.len) return {r.raw_from, r.raw_to};
  const size_t raw = r.raw_to + (i - (r.at + r.len));
  return {raw, raw + 1};
}

// The first occurrence of `pat` (not empty) in [q, end), found by hopping
// from one byte pat[0] to the next. Cheaper than a substring search where
// few such bytes come before the occurrence: an end tag nearly always
// stands at the next '<', and a paragraph holds few '&'.
inline const char *find_hopping(const char *q, const char *end, std::string_view pat) {
  for (const char *at; (at = find_byte(q, end, pat[0])); q = at + 1) {
    if (static_cast<size_t>(end - at) < pat.size()) return nullptr;
    if (std::memcmp(at, pat.data(), pat.size()) == 0) return at;
  }
  return nullptr;
}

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
int read_text_nodes(const char *p, const char *close, ParagraphMap *m);

// Completes the map of a paragraph that may change: the segment and the
// enclosing run of every node.
void map_segments_and_runs(const char *p, const char *close, ParagraphMap *m);

// Maps a paragraph of the common shape in one forward walk over its tags:
// the nodes read_text_nodes reads, with the segment and enclosing run that
// map_segments_and_runs gives each. The paragraph starts at p and the walk
// looks no further than `end`; it ends at the first paragraph end tag, and
// *close is set just past it: where find_close puts the paragraph's end,
// as no paragraph start tag stands before it (the walk gives up at one).
// 1 when mapped; 0 when the paragraph has some other shape, left to those
// two (m is then theirs to fill); -1 when memory ran out.
int map_regular_paragraph(const char *p, const char *end, ParagraphMap *m, const char **close);

}  // namespace fdx::replace_detail

#endif
