// Building the trie of many find strings.
#include "edit/find_many.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fdx {

void FindMany::init(const char *const *finds, size_t count, bool match_case) {
  match_case_ = match_case;
  for (int b = 0; b < 256; ++b)
    fold_[b] = match_case ? static_cast<unsigned char>(b) : fold_ascii(static_cast<unsigned char>(b));
  // Children are gathered per node while inserting; a child is always
  // made after its parent, so ids grow downwards.
  std::vector<std::vector<std::pair<unsigned char, uint32_t>>> kids(1);
  nodes_.assign(1, Node{0, 0, -1, 0, 0});
  for (size_t f = 0; f < count; ++f) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(finds[f]);
    const size_t len = std::strlen(finds[f]);
    if (len == 0) continue;
    uint32_t node = 0;
    for (size_t i = 0; i < len; ++i) {
      const unsigned char b = fold_[s[i]];
      uint32_t next = 0;
      for (const auto &k : kids[node])
        if (k.first == b) next = k.second;
      if (!next) {
        next = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(Node{0, 0, -1, 0, nodes_[node].depth + 1});
        kids.emplace_back();
        kids[node].emplace_back(b, next);
      }
      node = next;
    }
    if (nodes_[node].find < 0) nodes_[node].find = static_cast<int32_t>(f);
  }
  edges_.clear();
  for (uint32_t n = 0; n < nodes_.size(); ++n) {
    std::sort(kids[n].begin(), kids[n].end());
    nodes_[n].edge_begin = static_cast<uint32_t>(edges_.size());
    for (const auto &k : kids[n]) {
      edges_.push_back(Edge{k.first, k.second});
      nodes_[k.second].shorter = n != 0 && nodes_[n].find >= 0 ? n : nodes_[n].shorter;
    }
    nodes_[n].edge_end = static_cast<uint32_t>(edges_.size());
  }
  int firsts = 0;
  for (int b = 0; b < 256; ++b) {
    root_[b] = child(0, fold_[b]);
    if (root_[b]) {
      ++firsts;
      single_first_ = b;
    }
  }
  if (firsts != 1) single_first_ = -1;
}

}  // namespace fdx
