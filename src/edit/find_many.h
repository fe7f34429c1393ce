// Many find strings looked for in one pass: the finds of a template fill
// stand in a trie, and at each position of a text the trie is walked as
// far as the text follows one of them. Every find standing at that
// position is then offered, longest first.
//
// A walk stops at the first byte no find continues with, so a position
// costs one table look-up unless the text there begins some find; a text
// costs at most its length times the longest find, and about its length
// for finds that, like placeholders, rarely share long beginnings with the
// text. The trie is built once per call and only read afterwards.
#ifndef FENNWICK_FIND_MANY_H
#define FENNWICK_FIND_MANY_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fdx {

constexpr unsigned char fold_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
constexpr unsigned char fold_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// What the receiver of a candidate answers: kGoOn passes it over (the next
// shorter find at the same position is offered), kTaken takes it (the
// search goes on after its end); any other value ends the search and is
// returned.
constexpr int kGoOn = 0;
constexpr int kTaken = 1;

class FindMany {
 public:
  // finds[0..count), NUL-terminated; empty ones never match. Where two
  // finds are equal (after folding), the first one stands for both.
  // Without match_case ASCII letters are folded on both sides. Throws
  // std::bad_alloc when memory runs out.
  void init(const char *const *finds, size_t count, bool match_case);

  bool match_case() const { return match_case_; }

  // Offers on(start, length, find index) for every find standing at each
  // position of s[0, n), positions in increasing order and, at one
  // position, longest first. See kGoOn and kTaken; 0 when the search went
  // through.
  template <class On>
  int each_candidate(const unsigned char *s, size_t n, On &&on) const {
    for (size_t i = 0; i < n; ++i) {
      if (single_first_ >= 0) {  // every find begins with one byte: jump to it
        const void *next = std::memchr(s + i, single_first_, n - i);
        if (!next) break;
        i = static_cast<size_t>(static_cast<const unsigned char *>(next) - s);
      }
      uint32_t node = root_[s[i]];
      if (!node) continue;
      uint32_t deepest = 0;
      for (size_t j = i + 1;; ++j) {
        if (nodes_[node].find >= 0) deepest = node;
        if (j == n || !(node = child(node, fold_[s[j]]))) break;
      }
      for (uint32_t t = deepest; t; t = nodes_[t].shorter) {
        const int r = on(i, size_t{nodes_[t].depth}, static_cast<size_t>(nodes_[t].find));
        if (r == kGoOn) continue;
        if (r != kTaken) return r;
        i += nodes_[t].depth - 1;
        break;
      }
    }
    return 0;
  }

 private:
  struct Node {
    uint32_t edge_begin;  // its children: edges_[edge_begin, edge_end), by byte
    uint32_t edge_end;
    int32_t find;         // the find that ends here, or -1
    uint32_t shorter;     // the deepest node above that ends a find, or 0
    uint32_t depth;       // bytes from the root
  };
  struct Edge {
    unsigned char byte;
    uint32_t child;
  };

  uint32_t child(uint32_t node, unsigned char b) const {
    const Edge *e = edges_.data() + nodes_[node].edge_begin;
    const Edge *end = edges_.data() + nodes_[node].edge_end;
    if (end - e > 8) {  // many children: halve
      while (e < end) {
        const Edge *mid = e + (end - e) / 2;
        if (mid->byte < b) e = mid + 1;
        else end = mid;
      }
      return e < edges_.data() + nodes_[node].edge_end && e->byte == b ? e->child : 0;
    }
    for (; e < end; ++e)
      if (e->byte == b) return e->child;
    return 0;
  }

  bool match_case_ = true;
  int single_first_ = -1;  // the one stored byte every find begins with, or -1
  unsigned char fold_[256] = {};
  uint32_t root_[256] = {};  // child of the root for each stored byte (0: none)
  std::vector<Node> nodes_;  // nodes_[0] is the root
  std::vector<Edge> edges_;
};

}  // namespace fdx

#endif
