// Find and replace: storage kept across paragraphs.
#ifndef FENNWICK_REPLACE_POOL_H
#define FENNWICK_REPLACE_POOL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace fdx::replace_detail {

// A growable array of plain records. clear() keeps the storage, so a map
// reused for every paragraph allocates only while paragraphs grow. Growing
// reports failure instead of throwing; the caller names the error.
template <class T>
class Pool {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Pool() = default;
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;
  ~Pool() { std::free(items_); }

  // Room for n records in all; false when memory ran out.
  bool reserve(size_t n) {
    if (n <= cap_) return true;
    size_t cap = cap_ ? cap_ : kFirstSlots;
    while (cap < n) {
      if (cap > SIZE_MAX / 2 / sizeof(T)) return false;
      cap *= 2;
    }
    void *grown = std::realloc(items_, cap * sizeof(T));
    if (!grown) return false;
    items_ = static_cast<T *>(grown);
    cap_ = cap;
    return true;
  }
  bool push(const T &item) {
    if (size_ == cap_ && !reserve(size_ + 1)) return false;
    items_[size_++] = item;
    return true;
  }
  // Takes n records written by the caller into reserved room.
  void resize_within(size_t n) { size_ = n; }
  void clear() { size_ = 0; }
  // Gives the storage back when it holds more than `keep` bytes.
  void release_above(size_t keep) {
    if (cap_ * sizeof(T) <= keep) return;
    std::free(items_);
    items_ = nullptr;
    size_ = cap_ = 0;
  }

  T *data() { return items_; }
  const T *data() const { return items_; }
  size_t size() const { return size_; }
  T &operator[](size_t i) { return items_[i]; }
  const T &operator[](size_t i) const { return items_[i]; }

 private:
  static constexpr size_t kFirstSlots = 16;
  T *items_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

}  // namespace fdx::replace_detail

#endif
