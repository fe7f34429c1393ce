// Find and replace: planning the edits of a paragraph's occurrences, which
// are written as they are planned.
#ifndef FENNWICK_REPLACE_PLAN_H
#define FENNWICK_REPLACE_PLAN_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "edit/find_many.h"
#include "edit/replace_map.h"
#include "edit/replace_search.h"
#include "edit/replace_writer.h"
#include "fennwick_docx.h"

namespace fdx::replace_detail {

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

// Whether a boundary at `pos` of the paragraph text falls inside a unit
// (after its first byte, before its end).
inline bool inside_unit(const ParagraphMap &m, size_t pos) {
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

inline PlaceRules rules_of(const ParagraphMap &m, size_t first, size_t last, bool whole_word) {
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

// A find of at most this many bytes is looked for by its first byte, each
// place of it compared whole: at most kShortFind comparisons per byte of
// text, still linear, and far fewer than the prefix table's steps where
// occurrences stand close together.
inline constexpr size_t kShortFind = 16;

// match_segment for one find of at most kShortFind bytes, to the same
// edits: the same candidates in the same order under the same rules. The
// occurrences inside one node without references, nearly all of them, are
// written through one window on the node, the text between them moved in
// one copy each (densely by write_stretch where the rules allow); any
// other goes through plan_occurrence.
int match_segment_short(const ParagraphMap &m, size_t first, size_t last, const Finder &f, bool whole_word,
                        Tally *tally, PartWriter *w);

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

}  // namespace fdx::replace_detail

#endif
