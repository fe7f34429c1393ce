// Texts mapped to numbers, for the walk's tens of thousands of links and
// headings' anchors. The keys stand end to end in one buffer and the
// table is open-addressed with each key's hash kept beside it, so a
// lookup makes no string and compares a key only where the hashes agree,
// an insert allocates nothing but now and then a larger table, and
// dropping the map frees two blocks. (A node-based map over strings took
// a tenth of the walk: a string made per lookup, and without its hashes
// kept, every key on a lookup's path hashed again.)
#ifndef FENNWICK_TEXT_IDS_H
#define FENNWICK_TEXT_IDS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fdx {

class TextIds {
 public:
  // The number stored for `key`, or null. Valid until the next insert.
  int *find(std::string_view key) noexcept {
    if (slots_.empty()) return nullptr;
    const size_t h = hash(key);
    for (size_t i = h & mask(); slots_[i].used; i = (i + 1) & mask()) {
      Slot &s = slots_[i];
      if (s.hash == h && key_of(s) == key) return &s.value;
    }
    return nullptr;
  }

  // Stores `value` for `key`, which find() does not know. Throws
  // std::bad_alloc as the containers it holds do.
  void insert(std::string_view key, int value) {
    // At most half the slots used, so that a probe ends soon.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    Slot s{hash(key), keys_.size(), key.size(), value, true};
    keys_.append(key);
    place(s);
    ++count_;
  }

  size_t size() const noexcept { return count_; }

 private:
  struct Slot {
    size_t hash = 0;
    size_t offset = 0, length = 0;  // the key in keys_
    int value = 0;
    bool used = false;
  };

  static size_t hash(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }
  size_t mask() const noexcept { return slots_.size() - 1; }
  std::string_view key_of(const Slot &s) const noexcept { return std::string_view(keys_).substr(s.offset, s.length); }

  void place(const Slot &s) noexcept {
    size_t i = s.hash & mask();
    while (slots_[i].used) i = (i + 1) & mask();
    slots_[i] = s;
  }

  void grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot &s : old)
      if (s.used) place(s);
  }

  std::string keys_;
  std::vector<Slot> slots_;  // a power of two of them
  size_t count_ = 0;
};

}  // namespace fdx

#endif
