// Building the automaton of many find strings.
//
// A template fill brings a thousand finds or more, and the automaton is
// built once per call, so its cost counts beside the pass over a small
// document. Everything is sized from the finds' total length (which bounds
// the number of nodes) before building starts: a flat table from (parent,
// byte) to child finds the existing edges while inserting, two counting
// passes lay out each node's children in byte order, and no node owns
// storage of its own.
#include "edit/find_many.h"

#include <cstring>
#include <new>

namespace fdx {

namespace {

// The trie while it is built: node k's parent and the byte of the edge
// into it (node 0, the root, has neither), and an open-addressed table of
// the edges, each slot holding a child (0: empty). A child is found by
// comparing its own parent and byte, so a slot needs no key.
class TrieBuilder {
 public:
  // Half as many slots again as nodes at most, so that a probe seldom goes
  // past its first slot while the table stays small: a small document's
  // whole pass touches few more pages than this.
  explicit TrieBuilder(size_t max_nodes) : parent_(max_nodes), via_(max_nodes) {
    table_.assign(max_nodes + max_nodes / 2 + 1, 0);
  }

  uint32_t nodes() const { return nodes_; }
  uint32_t parent(uint32_t n) const { return parent_[n]; }
  unsigned char via(uint32_t n) const { return via_[n]; }

  // The child of `node` by byte b, made when there is none yet.
  uint32_t child(uint32_t node, unsigned char b) {
    for (size_t s = slot(node, b);; s = s + 1 == table_.size() ? 0 : s + 1) {
      const uint32_t c = table_[s];
      if (c == 0) {
        const uint32_t made = nodes_++;
        parent_[made] = node;
        via_[made] = b;
        table_[s] = made;
        return made;
      }
      if (parent_[c] == node && via_[c] == b) return c;
    }
  }

 private:
  // The high 31 bits of a multiplicative hash, scaled to the table's size
  // (below 2^33 slots: nodes are fewer than 2^32), which keeps the product
  // within 64 bits.
  size_t slot(uint32_t node, unsigned char b) const {
    const uint64_t h = (uint64_t{node} << 8 | b) * 0x9E3779B97F4A7C15ULL >> 33;
    return static_cast<size_t>(h * table_.size() >> 31);
  }

  std::vector<uint32_t> table_;
  std::vector<uint32_t> parent_;  // room for max_nodes, the first nodes_ in use
  std::vector<unsigned char> via_;
  uint32_t nodes_ = 1;
};

}  // namespace

void FindMany::init(const char *const *finds, size_t count, bool match_case) {
  for (int b = 0; b < 256; ++b)
    fold_[b] = match_case ? static_cast<unsigned char>(b) : fold_ascii(static_cast<unsigned char>(b));
  std::vector<size_t> lens(count);
  size_t total = 0;
  for (size_t f = 0; f < count; ++f) total += lens[f] = std::strlen(finds[f]);
  // Node numbers are 32 bits wide.
  if (total >= UINT32_MAX) throw std::bad_alloc();

  // The trie of the reversed finds. A node's depth is its parent's plus
  // one: parents are made first.
  TrieBuilder trie(total + 1);
  std::vector<uint32_t> ends(count);  // the node where each find's reversal ends
  for (size_t f = 0; f < count; ++f) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(finds[f]);
    uint32_t node = 0;
    for (size_t i = lens[f]; i-- > 0;) node = trie.child(node, fold_[s[i]]);
    ends[f] = node;
  }
  const uint32_t n = trie.nodes();
  nodes_.assign(n, Node{0, 0, -1, 0, 0, 0});
  // Where two finds are equal, the first stands for both.
  for (size_t f = 0; f < count; ++f)
    if (ends[f] != 0 && nodes_[ends[f]].find < 0) nodes_[ends[f]].find = static_cast<int32_t>(f);
  for (uint32_t k = 1; k < n; ++k) {
    nodes_[k].depth = nodes_[trie.parent(k)].depth + 1;
    ++nodes_[trie.parent(k)].edge_end;  // for now, the number of children
  }
  // Each node's children in one stretch of edges_, in byte order: the
  // nodes are taken by byte (a counting sort) and each is put at the end
  // of its parent's stretch.
  uint32_t at = 0;
  for (Node &node : nodes_) {
    node.edge_begin = at;
    at += node.edge_end;
    node.edge_end = node.edge_begin;
  }
  uint32_t first[257] = {};
  for (uint32_t k = 1; k < n; ++k) ++first[trie.via(k) + 1];
  for (int b = 0; b < 256; ++b) first[b + 1] += first[b];
  std::vector<uint32_t> by_byte(n > 0 ? n - 1 : 0);
  for (uint32_t k = 1; k < n; ++k) by_byte[first[trie.via(k)]++] = k;
  edges_.assign(by_byte.size(), Edge{0, 0});
  for (const uint32_t k : by_byte) edges_[nodes_[trie.parent(k)].edge_end++] = Edge{trie.via(k), k};

  // The root's children by folded byte, the step most failure links end
  // with.
  uint32_t below_root[256] = {};
  for (uint32_t k = nodes_[0].edge_begin; k < nodes_[0].edge_end; ++k) below_root[edges_[k].byte] = edges_[k].child;

  // Failure and output links, breadth first: a node's links point to
  // shallower nodes, whose own are then known.
  // The queue holds each node but the root once: by_byte's storage, no
  // longer needed, has room for exactly that.
  uint32_t *const queue = by_byte.data();
  size_t tail = 0;
  for (uint32_t k = nodes_[0].edge_begin; k < nodes_[0].edge_end; ++k) queue[tail++] = edges_[k].child;
  for (size_t head = 0; head < tail; ++head) {
    const uint32_t u = queue[head];
    for (uint32_t k = nodes_[u].edge_begin; k < nodes_[u].edge_end; ++k) {
      const Edge e = edges_[k];
      uint32_t f = nodes_[u].fail, link = 0;
      for (; f != 0; f = nodes_[f].fail)
        if ((link = child(f, e.byte)) != 0) break;
      if (f == 0) link = below_root[e.byte];
      Node &v = nodes_[e.child];
      v.fail = link;
      v.dict = nodes_[link].find >= 0 ? link : nodes_[link].dict;
      queue[tail++] = e.child;
    }
  }
  for (int b = 0; b < 256; ++b) root_[b] = below_root[fold_[b]];
}

bool FindMany::occurs(const unsigned char *s, size_t n) const {
  uint32_t q = 0;
  for (size_t i = n; i-- > 0;) {
    q = step(q, s[i]);
    if (nodes_[q].find >= 0 || nodes_[q].dict) return true;
  }
  return false;
}

}  // namespace fdx
