// Ids and names made unique across the inputs of one document part.
#include "edit/unique_ids.h"

#include <charconv>

namespace fdx {

namespace {

// The id's value, when it is written as a plain decimal number.
bool parse_id(std::string_view s, int64_t *v) {
  if (s.empty() || s.size() > 19 || (s[0] == '-' && s.size() == 1)) return false;
  for (size_t k = s[0] == '-'; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
  }
  if (s.size() == 19 && s[0] != '-') return false;  // 18 digits at most, so +1 cannot overflow
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

void UniqueNumbers::next_input() { renamed_.clear(); }

std::string_view UniqueNumbers::define(std::string_view id) {
  int64_t v;
  if (!parse_id(id, &v)) return id;
  // Ids are compared by value, so "007" clashes with a held "7".
  if (held_.insert(v).second) {
    if (v > largest_) largest_ = v;
    renamed_.erase(v);  // defined anew as itself
    return id;
  }
  const int64_t fresh = ++largest_;
  // The fresh id is held too, so a later literal use of it is renamed: with 0 and 5 held, a second
  // 5 becomes 6, and an incoming 6 then becomes 7.
  held_.insert(fresh);
  // A value repeated within one input overwrites its entry, so refer() follows the latest
  // renaming.
  renamed_[v] = fresh;
  out_ = std::to_string(fresh);
  return out_;
}

std::string_view UniqueNumbers::refer(std::string_view id) const {
  int64_t v;
  if (renamed_.empty() || !parse_id(id, &v)) return id;
  const auto it = renamed_.find(v);
  if (it == renamed_.end()) return id;
  out_ = std::to_string(it->second);
  return out_;
}

// Only the mapping is per input; held names and suffix counters carry over to the next one.
void UniqueNames::next_input() { renamed_.clear(); }

std::string_view UniqueNames::define(std::string_view name) {
  std::string key(name);
  if (held_.insert(key).second) {
    renamed_.erase(key);
    return name;
  }
  unsigned &n = next_suffix_.try_emplace(key, 2u).first->second;
  std::string fresh;
  // A candidate may itself be taken: if an input already used _GoBack_2 as written, the loop goes
  // on to _GoBack_3.
  do {
    fresh = key + '_' + std::to_string(n++);
  } while (!held_.insert(fresh).second);
  out_ = fresh;
  renamed_[std::move(key)] = std::move(fresh);
  return out_;
}

std::string_view UniqueNames::refer(std::string_view name) const {
  if (renamed_.empty()) return name;
  const auto it = renamed_.find(std::string(name));
  return it == renamed_.end() ? name : std::string_view(it->second);
}

}  // namespace fdx
