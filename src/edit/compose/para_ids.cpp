#include "edit/compose/para_ids.h"


namespace fdx::compose {

const uint32_t *FlatTable32::find(uint32_t key) const {
  if (slots_.empty()) return nullptr;
  for (size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].key == key) return &slots_[i].value;
    if (slots_[i].key == kEmpty) return nullptr;
  }
}

void FlatTable32::expect(size_t count) {
  if (!slots_.empty()) return;
  size_t size = 64;
  while (size * 7 < count * 10) size *= 2;
  slots_.assign(size, Slot{});
}

bool FlatTable32::insert(uint32_t key, uint32_t value) {
  // At most 70% full, so that a probe ends soon at an empty slot.
  if ((count_ + 1) * 10 > slots_.size() * 7) grow();
  for (size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].key == key) return false;
    if (slots_[i].key == kEmpty) {
      slots_[i] = Slot{key, value};
      ++count_;
      return true;
    }
  }
}

void FlatTable32::set(uint32_t key, uint32_t value) {
  if (!insert(key, value)) *const_cast<uint32_t *>(find(key)) = value;
}

void FlatTable32::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  count_ = 0;
  for (const Slot &s : old)
    if (s.key != kEmpty) insert(s.key, s.value);
}

void FlatTable32::clear() {
  if (count_ == 0) return;
  // A table one large input filled is given back, not swept for each of
  // the small inputs after it.
  if (slots_.size() > 1024 && count_ * 8 < slots_.size()) slots_.clear();
  else slots_.assign(slots_.size(), Slot{});
  count_ = 0;
}

void HexIds::next_input() {
  ++input_;
  renamed_.clear();
  renamed_any_ = false;
}

bool HexIds::parse(std::string_view v, uint32_t *out) const {
  if (v.empty() || v.size() > 8) return false;
  uint32_t n = 0;
  for (char c : v) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
    if (d < 0) return false;
    n = n << 4 | static_cast<uint32_t>(d);
  }
  if (n >= limit_) return false;
  *out = n;
  return true;
}

std::string_view HexIds::write(uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int k = 7; k >= 0; --k, v >>= 4) out_[k] = kDigits[v & 15];
  return std::string_view(out_, 8);
}

std::string_view HexIds::define(std::string_view v, bool referenced) {
  uint32_t n;
  if (!parse(v, &n)) return v;
  if (expected_) {
    held_.expect(expected_);
    expected_ = 0;
  }
  if (held_.insert(n, input_)) {
    if (n >= next_) next_ = n + 1 < limit_ ? n + 1 : 1;
    return v;
  }
  if (repeats_ && *held_.find(n) == input_) return v;  // this input's own repeat
  // The next free value after the largest so far, from 1 again past the
  // limit: Word draws ids at random over the whole range, so the search
  // wraps early but finds a free value within a few tries.
  while (!held_.insert(next_, input_)) next_ = next_ + 1 < limit_ ? next_ + 1 : 1;
  const uint32_t fresh = next_;
  next_ = next_ + 1 < limit_ ? next_ + 1 : 1;
  // References follow the latest definition of a value.
  if (referenced) {
    renamed_.set(n, fresh);
    renamed_any_ = true;
  }
  return write(fresh);
}

std::string_view HexIds::refer(std::string_view v) {
  uint32_t n;
  if (!renamed_any_ || !parse(v, &n)) return v;
  const uint32_t *to = renamed_.find(n);
  return to ? write(*to) : v;
}

}  // namespace fdx::compose
