#include "edit/compose/para_ids.h"

#include <cstdio>

namespace fdx::compose {

void HexIds::next_input() {
  renamed_.clear();
  kept_.clear();
}

bool HexIds::parse(std::string_view v, uint32_t *out) const {
  if (v.empty() || v.size() > 8) return false;
  uint32_t n = 0;
  for (char c : v) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    n = n << 4 | static_cast<uint32_t>(d);
  }
  if (n >= limit_) return false;
  *out = n;
  return true;
}

std::string_view HexIds::write(uint32_t v) {
  std::snprintf(out_, sizeof out_, "%08X", static_cast<unsigned>(v));
  return std::string_view(out_, 8);
}

std::string_view HexIds::define(std::string_view v) {
  uint32_t n;
  if (!parse(v, &n)) return v;
  if (repeats_) {
    if (const auto it = renamed_.find(n); it != renamed_.end()) return write(it->second);
    if (kept_.count(n)) return v;
  }
  if (held_.insert(n).second) {
    if (n >= next_) next_ = n + 1 < limit_ ? n + 1 : 1;
    if (repeats_) kept_.insert(n);
    else renamed_.erase(n);  // defined anew as itself
    return v;
  }
  // The next free value after the largest so far, from 1 again past the
  // limit: Word draws ids at random over the whole range, so the search
  // wraps early but finds a free value within a few tries.
  while (!held_.insert(next_).second) next_ = next_ + 1 < limit_ ? next_ + 1 : 1;
  const uint32_t fresh = next_;
  next_ = next_ + 1 < limit_ ? next_ + 1 : 1;
  renamed_[n] = fresh;
  return write(fresh);
}

std::string_view HexIds::refer(std::string_view v) {
  uint32_t n;
  if (renamed_.empty() || !parse(v, &n)) return v;
  const auto it = renamed_.find(n);
  return it == renamed_.end() ? v : write(it->second);
}

}  // namespace fdx::compose
