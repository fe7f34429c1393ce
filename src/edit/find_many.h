// Many find strings looked for in one pass, in time linear in the text.
//
// The finds are stored reversed in an Aho-Corasick automaton, which reads
// the text from its end to its start. Standing before byte i, its state is
// the longest reversed find prefix that the bytes from i on begin with, and
// the state's output chain lists every find that starts at i, longest
// first. So one backward pass notes the positions where some find starts,
// and the finds standing at each are then offered in text order, longest
// first: what the planner needs to take the first that starts, then the
// longest, among those its rules accept.
//
// Each byte costs one transition, amortised (a missing edge falls back
// along the failure links, which a pass can only climb as far as it went
// down). Offering costs one step per find offered: the planner stops at
// the first it accepts, and at once where the place itself is ruled out
// (so with whole words, only finds that start a word and end inside it are
// passed over one by one).
#ifndef FENNWICK_FIND_MANY_H
#define FENNWICK_FIND_MANY_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fdx {

constexpr unsigned char fold_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
constexpr unsigned char fold_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// What the receiver of a candidate answers: kGoOn passes it over (the next
// shorter find at the same position is offered), kNextStart passes over
// every find at that position, kTaken takes it (the search goes on after
// its end); any other value ends the search and is returned.
constexpr int kGoOn = 0;
constexpr int kTaken = 1;
constexpr int kNextStart = 2;

class FindMany {
 public:
  // finds[0..count), NUL-terminated; empty ones never match. Where two
  // finds are equal (after folding), the first one stands for both.
  // Without match_case ASCII letters are folded on both sides. Throws
  // std::bad_alloc when memory runs out.
  void init(const char *const *finds, size_t count, bool match_case);

  // Whether some find stands anywhere in s[0, n).
  bool occurs(const unsigned char *s, size_t n) const;

  // Offers on(start, length, find index) for every find standing at each
  // position of s[0, n), positions in increasing order and, at one
  // position, longest first. See kGoOn and kTaken; 0 when the search went
  // through. Keeps scratch storage in the object: one search at a time.
  template <class On>
  int each_candidate(const unsigned char *s, size_t n, On &&on) const {
    starts_.clear();
    uint32_t q = 0;
    for (size_t i = n; i-- > 0;) {
      q = step(q, s[i]);
      const uint32_t out = nodes_[q].find >= 0 ? q : nodes_[q].dict;
      if (out) starts_.push_back(Start{static_cast<uint32_t>(i), out});
    }
    size_t skip_to = 0;  // the end of the last occurrence taken
    for (size_t k = starts_.size(); k-- > 0;) {
      const size_t i = starts_[k].at;
      if (i < skip_to) continue;
      for (uint32_t t = starts_[k].out; t; t = nodes_[t].dict) {
        const int r = on(i, size_t{nodes_[t].depth}, static_cast<size_t>(nodes_[t].find));
        if (r == kGoOn) continue;
        if (r == kNextStart) break;
        if (r != kTaken) return r;
        skip_to = i + nodes_[t].depth;
        break;
      }
    }
    return 0;
  }

 private:
  struct Node {
    uint32_t edge_begin;  // its children: edges_[edge_begin, edge_end), by byte
    uint32_t edge_end;
    int32_t find;         // the find whose reversal ends here, or -1
    uint32_t fail;        // the longest proper suffix that is a node
    uint32_t dict;        // the nearest node on the failure chain that ends a find, or 0
    uint32_t depth;       // bytes from the root
  };
  struct Edge {
    unsigned char byte;
    uint32_t child;
  };
  // A place where some find starts. Callers search texts shorter than
  // 4 GiB (parts are held up to DOCX_MAX_PART), so a place fits 32 bits.
  struct Start {
    uint32_t at;
    uint32_t out;  // the longest find starting there
  };

  uint32_t child(uint32_t node, unsigned char b) const {
    const Edge *e = edges_.data() + nodes_[node].edge_begin;
    const Edge *end = edges_.data() + nodes_[node].edge_end;
    if (end - e > 8) {  // many children: halve
      const Edge *last = end;
      while (e < end) {
        const Edge *mid = e + (end - e) / 2;
        if (mid->byte < b) e = mid + 1;
        else end = mid;
      }
      return e < last && e->byte == b ? e->child : 0;
    }
    for (; e < end; ++e)
      if (e->byte == b) return e->child;
    return 0;
  }

  // The state after reading stored byte c from state q.
  uint32_t step(uint32_t q, unsigned char c) const {
    const unsigned char b = fold_[c];
    for (;;) {
      if (q == 0) return root_[c];
      if (const uint32_t next = child(q, b)) return next;
      q = nodes_[q].fail;
    }
  }

  unsigned char fold_[256] = {};
  uint32_t root_[256] = {};  // child of the root for each stored byte (0: none)
  std::vector<Node> nodes_;  // nodes_[0] is the root
  std::vector<Edge> edges_;
  mutable std::vector<Start> starts_;
};

}  // namespace fdx

#endif
