// Building the automaton of many find strings.
#include "edit/find_many.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fdx {

void FindMany::init(const char *const *finds, size_t count, bool match_case) {
  for (int b = 0; b < 256; ++b)
    fold_[b] = match_case ? static_cast<unsigned char>(b) : fold_ascii(static_cast<unsigned char>(b));
  // The trie of the reversed finds. Children are gathered per node while
  // inserting; a child is always made after its parent.
  std::vector<std::vector<std::pair<unsigned char, uint32_t>>> kids(1);
  nodes_.assign(1, Node{0, 0, -1, 0, 0, 0});
  for (size_t f = 0; f < count; ++f) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(finds[f]);
    uint32_t node = 0;
    for (size_t i = std::strlen(finds[f]); i-- > 0;) {
      const unsigned char b = fold_[s[i]];
      uint32_t next = 0;
      for (const auto &k : kids[node])
        if (k.first == b) next = k.second;
      if (!next) {
        next = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(Node{0, 0, -1, 0, 0, nodes_[node].depth + 1});
        kids.emplace_back();
        kids[node].emplace_back(b, next);
      }
      node = next;
    }
    if (node != 0 && nodes_[node].find < 0) nodes_[node].find = static_cast<int32_t>(f);
  }
  edges_.clear();
  for (uint32_t n = 0; n < nodes_.size(); ++n) {
    std::sort(kids[n].begin(), kids[n].end());
    nodes_[n].edge_begin = static_cast<uint32_t>(edges_.size());
    for (const auto &k : kids[n]) edges_.push_back(Edge{k.first, k.second});
    nodes_[n].edge_end = static_cast<uint32_t>(edges_.size());
  }
  // Failure and output links, breadth first: a node's links point to
  // shallower nodes, whose own are then known.
  std::vector<uint32_t> queue;
  for (uint32_t k = nodes_[0].edge_begin; k < nodes_[0].edge_end; ++k) queue.push_back(edges_[k].child);
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t u = queue[head];
    for (uint32_t k = nodes_[u].edge_begin; k < nodes_[u].edge_end; ++k) {
      const Edge e = edges_[k];
      uint32_t f = nodes_[u].fail, link = 0;
      for (;;) {
        if (const uint32_t c = child(f, e.byte)) {
          link = c;
          break;
        }
        if (f == 0) break;
        f = nodes_[f].fail;
      }
      Node &v = nodes_[e.child];
      v.fail = link;
      v.dict = nodes_[link].find >= 0 ? link : nodes_[link].dict;
      queue.push_back(e.child);
    }
  }
  for (int b = 0; b < 256; ++b) root_[b] = child(0, fold_[b]);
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
