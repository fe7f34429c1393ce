#include "package/deflate_parts.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace fdx {

namespace {

// The stream's bits, least significant first, read through a 64-bit
// window. Reading past the end yields zero bits and marks the reader
// overrun; every walk checks that before it trusts a position.
class BitReader {
 public:
  BitReader(const uint8_t *data, size_t size) noexcept : data_(data), size_(size) {}

  uint32_t peek(unsigned count) noexcept {
    refill();
    return static_cast<uint32_t>(window_ & ((uint64_t{1} << count) - 1));
  }
  void skip(unsigned count) noexcept {
    if (count > held_) {
      overrun_ = true;
      window_ = 0;
      held_ = 0;
      return;
    }
    window_ >>= count;
    held_ -= count;
  }
  uint32_t take(unsigned count) noexcept {
    const uint32_t v = peek(count);
    skip(count);
    return v;
  }
  // On to the next byte boundary.
  void align() noexcept { skip(held_ % 8); }
  // Passes over `bytes` whole bytes; the reader is on a byte boundary.
  void skip_bytes(size_t bytes) noexcept {
    const size_t in_window = held_ / 8;
    if (bytes <= in_window) {
      skip(static_cast<unsigned>(bytes * 8));
      return;
    }
    bytes -= in_window;
    window_ = 0;
    held_ = 0;
    if (bytes > size_ - next_) {
      overrun_ = true;
      next_ = size_;
    } else {
      next_ += bytes;
    }
  }
  size_t bit() const noexcept { return next_ * 8 - held_; }
  bool overrun() const noexcept { return overrun_; }
  // The next `count` bits as they stand, without a refill.
  uint32_t held_bits(unsigned count) const noexcept {
    return static_cast<uint32_t>(window_ & ((uint64_t{1} << count) - 1));
  }

  // Tops the window up to 56 bits or more: eight bytes at once where
  // eight remain (those that fit go in whole, the rest come again on the
  // next refill), one at a time near the end.
  void refill() noexcept {
    if (held_ > 56) return;
    if (size_ - next_ >= 8) {
      uint64_t v;
      std::memcpy(&v, data_ + next_, 8);
      v = le64(v);
      window_ |= v << held_;
      const unsigned bytes = (63 - held_) / 8;
      next_ += bytes;
      held_ += bytes * 8;
      return;
    }
    while (held_ <= 56 && next_ < size_) {
      window_ |= uint64_t{data_[next_++]} << held_;
      held_ += 8;
    }
  }

 private:
  static uint64_t le64(uint64_t v) noexcept {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(v);
#else
    return v;
#endif
  }

  const uint8_t *data_;
  size_t size_;
  size_t next_ = 0;  // the first byte not yet in the window
  uint64_t window_ = 0;
  unsigned held_ = 0;  // bits in the window
  bool overrun_ = false;
};

constexpr unsigned kMaxCodeBits = 15;

// Extra bits after length symbols 257..285 and distance symbols 0..29.
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The extra bits that follow a symbol's code in the stream: none but
// after lengths and distances, which the walk passes over with the code.
struct ExtraBits {
  const uint8_t *table = nullptr;  // for symbols first..first + count - 1
  unsigned first = 0, count = 0;
  unsigned of(unsigned symbol) const noexcept {
    return symbol >= first && symbol - first < count ? table[symbol - first] : 0;
  }
};

// A canonical Huffman code. Codes of up to kFastBits bits are found in a
// table indexed by the next kFastBits bits of the stream: each entry the
// symbol whose code those bits start with, the code's length (0: no code
// that short starts so) and the bits to pass over, the code's and its
// extra bits. The table stays in the first-level cache, where one of the
// longest code's size would not; the few longer codes are decoded a bit
// at a time from the count of codes of each length.
class HuffmanTable {
 public:
  explicit HuffmanTable(unsigned max_bits, ExtraBits extra = {}) noexcept : max_bits_(max_bits), extra_(extra) {}

  bool allocate() noexcept {
    entries_.reset(static_cast<Entry *>(std::malloc(sizeof(Entry) << kFastBits)));
    return entries_ != nullptr;
  }

  // From the code lengths of symbols [0, count), count <= kMaxSymbols.
  // False for a code that is over-subscribed or longer than max_bits.
  bool build(const uint8_t *lengths, unsigned count) noexcept {
    for (unsigned len = 0; len <= kMaxCodeBits; ++len) per_length_[len] = 0;
    for (unsigned s = 0; s < count; ++s) {
      if (lengths[s] > max_bits_) return false;
      ++per_length_[lengths[s]];
    }
    per_length_[0] = 0;
    int left = 1;
    unsigned next[kMaxCodeBits + 1] = {};
    unsigned offset[kMaxCodeBits + 2] = {};
    for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
      left = left * 2 - static_cast<int>(per_length_[len]);
      if (left < 0) return false;
      code = (code + per_length_[len - 1]) << 1;
      next[len] = code;
      offset[len + 1] = offset[len] + per_length_[len];
    }
    std::memset(entries_.get(), 0, sizeof(Entry) << kFastBits);
    for (unsigned s = 0; s < count; ++s) {
      const unsigned len = lengths[s];
      if (!len) continue;
      sorted_[offset[len]++] = static_cast<uint16_t>(s);
      const unsigned code = next[len]++;
      if (len > kFastBits) continue;
      // Codes are sent from their most significant bit: reversed, they
      // index the table by the bits as read.
      unsigned reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
      const Entry e{static_cast<uint16_t>(s), static_cast<uint8_t>(len), static_cast<uint8_t>(len + extra_.of(s))};
      for (unsigned i = reversed; i < (1u << kFastBits); i += 1u << len) entries_.get()[i] = e;
    }
    return true;
  }

  // The next symbol, its code and extra bits passed over, or -1 where no
  // code of this table starts. The reader holds the bits of a code and
  // its extra bits, or all the stream has left (refill).
  int decode(BitReader &in) const noexcept {
    const uint32_t bits = in.held_bits(kMaxCodeBits);
    const Entry e = entries_.get()[bits & ((1u << kFastBits) - 1)];
    if (e.length) {
      in.skip(e.bits);
      return e.symbol;
    }
    // Canonical codes of one length are consecutive numbers, after those
    // of the length before, doubled: read the code a bit at a time until
    // it falls among the codes of its length.
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      const int n = static_cast<int>(per_length_[len]);
      if (code - n < first) {
        const unsigned symbol = sorted_[index + code - first];
        in.skip(len + extra_.of(symbol));
        return static_cast<int>(symbol);
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  static constexpr unsigned kFastBits = 11;
  static constexpr unsigned kMaxSymbols = 288;
  struct Entry {
    uint16_t symbol;
    uint8_t length;
    uint8_t bits;
  };
  unsigned max_bits_;
  ExtraBits extra_;
  unsigned per_length_[kMaxCodeBits + 1] = {};
  uint16_t sorted_[kMaxSymbols] = {};  // symbols by code length, then by value
  MallocPtr<Entry> entries_;
};

constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kLitLenCodes = 288;
constexpr unsigned kDistCodes = 32;

// The order in which a dynamic block sends the code length code's lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

class BlockWalker {
 public:
  BlockWalker() noexcept
      : litlen_(kMaxCodeBits, {kLengthExtra, 257, 29}), dist_(kMaxCodeBits, {kDistExtra, 0, 30}), lengths_code_(7) {}

  bool allocate() noexcept { return litlen_.allocate() && dist_.allocate() && lengths_code_.allocate(); }

  bool fixed_codes() noexcept {
    uint8_t lengths[kLitLenCodes + kDistCodes];
    for (unsigned s = 0; s < kLitLenCodes; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::memset(lengths + kLitLenCodes, 5, kDistCodes);
    return litlen_.build(lengths, kLitLenCodes) && dist_.build(lengths + kLitLenCodes, kDistCodes);
  }

  bool dynamic_codes(BitReader &in) noexcept {
    const unsigned litlen = in.take(5) + 257, dist = in.take(5) + 1, sent = in.take(4) + 4;
    if (litlen > 286 || dist > 30) return false;
    uint8_t cl[19] = {};
    for (unsigned i = 0; i < sent; ++i) cl[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.take(3));
    if (!lengths_code_.build(cl, 19)) return false;
    uint8_t lengths[kLitLenCodes + kDistCodes];
    const unsigned total = litlen + dist;
    for (unsigned i = 0; i < total;) {
      in.refill();
      const int sym = lengths_code_.decode(in);
      if (sym < 0) return false;
      if (sym < 16) {
        lengths[i++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint8_t value = 0;
      unsigned repeat;
      if (sym == 16) {
        if (i == 0) return false;
        value = lengths[i - 1];
        repeat = 3 + in.take(2);
      } else if (sym == 17) {
        repeat = 3 + in.take(3);
      } else {
        repeat = 11 + in.take(7);
      }
      if (repeat > total - i) return false;
      std::memset(lengths + i, value, repeat);
      i += repeat;
    }
    if (lengths[kEndOfBlock] == 0) return false;
    return litlen_.build(lengths, litlen) && dist_.build(lengths + litlen, dist);
  }

  // The symbols of a compressed block, up to and with its end. A symbol
  // with its extra bits and a distance's takes at most 48 bits, so one
  // refill a symbol will do. The walk reads a copy of the reader, which
  // the compiler may keep in registers: the stream's bytes, read through
  // a char type, might otherwise be the reader's own fields, stored and
  // loaded again at every byte.
  bool symbols(BitReader &stream) noexcept {
    BitReader in = stream;
    bool ok = false;
    for (;;) {
      in.refill();
      const int sym = litlen_.decode(in);
      if (sym < 0 || in.overrun()) break;
      if (sym < static_cast<int>(kEndOfBlock)) continue;
      if (sym == static_cast<int>(kEndOfBlock)) {
        ok = true;
        break;
      }
      if (sym > 285) break;
      const int d = dist_.decode(in);
      if (d < 0 || d > 29) break;
    }
    stream = in;
    return ok;
  }

 private:
  HuffmanTable litlen_, dist_, lengths_code_;
};

}  // namespace

bool find_final_block(const uint8_t *data, size_t size, FinalBlock *out) noexcept {
  BlockWalker walker;
  if (!walker.allocate()) return false;
  BitReader in(data, size);
  for (;;) {
    const size_t header = in.bit();
    const bool final = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.align();
      const uint32_t len = in.take(16), nlen = in.take(16);
      if ((len ^ nlen) != 0xFFFF) return false;
      in.skip_bytes(len);
    } else if (type == 1 || type == 2) {
      if (!(type == 1 ? walker.fixed_codes() : walker.dynamic_codes(in)) || !walker.symbols(in)) return false;
    } else {
      return false;
    }
    if (in.overrun()) return false;
    if (final) {
      const size_t end = in.bit();
      if ((end + 7) / 8 != size) return false;
      *out = {header, end};
      return true;
    }
  }
}

namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor *c) const noexcept { libdeflate_free_compressor(c); }
};

// The first half's stream, deflated on the helper thread with a compressor
// of its own (allocated there too, off the caller's way), left open; and
// the half's CRC-32 where asked, there too.
struct FirstHalf {
  FirstHalf(int compression_level, const char *bytes, size_t length, bool crc_too) noexcept
      : level(compression_level), in(bytes), size(length), want_crc(crc_too) {}

  int level;
  const char *in;
  size_t size;
  bool want_crc;
  MallocPtr<char> out;  // null when out of memory, or when no final block was found
  size_t out_len = 0;
  uint32_t crc = 0;
  bool no_memory = false;

  static void run(void *arg) noexcept {
    auto *h = static_cast<FirstHalf *>(arg);
    if (h->want_crc) h->crc = libdeflate_crc32(0, h->in, h->size);
    const std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(h->level));
    if (!c) {
      h->no_memory = true;
      return;
    }
    h->out = deflate_open(c.get(), h->in, h->size, &h->out_len, &h->no_memory);
  }
};

MallocPtr<char> deflate_alone(libdeflate_compressor *c, const char *in, size_t size, size_t *out_len) noexcept {
  const size_t bound = libdeflate_deflate_compress_bound(c, size);
  MallocPtr<char> out(static_cast<char *>(std::malloc(bound ? bound : 1)));
  if (!out) return nullptr;
  *out_len = libdeflate_deflate_compress(c, in, size, out.get(), bound);
  if (*out_len == 0) return nullptr;
  return out;
}

// Two halves of one part, deflated at once: `first` on the helper, left
// open, and `second` by the caller. Each half's CRC-32 too, where asked.
struct Halves {
  explicit Halves(FirstHalf half) noexcept : first(std::move(half)) {}
  FirstHalf first;
  MallocPtr<char> second;
  size_t second_len = 0;
  uint32_t second_crc = 0;
};

// False when memory ran out; true with a null h->first.out where the walk
// found no final block (never expected: the caller then deflates the part
// in one piece).
bool deflate_both(libdeflate_compressor *c, std::string_view second, const HelperThread *helper, bool crc,
                  Halves *h) noexcept {
  helper->start(helper->context, &FirstHalf::run, &h->first);
  h->second = deflate_alone(c, second.data(), second.size(), &h->second_len);
  if (crc) h->second_crc = libdeflate_crc32(0, second.data(), second.size());
  helper->wait(helper->context);
  return h->second && !h->first.no_memory;
}

// Adds a block of the part's stream to *out.
void add_piece(DeflatedPart *out, MallocPtr<char> block, size_t len) {
  const char *data = block.get();
  out->pieces.push_back({std::move(block), data, len});
  out->comp_size += len;
}

// The part's bytes in one block, for the ways that need them so.
MallocPtr<char> joined(std::string_view first, std::string_view second) noexcept {
  MallocPtr<char> all(static_cast<char *>(std::malloc(first.size() + second.size() + 1)));
  if (!all) return nullptr;
  if (!first.empty()) std::memcpy(all.get(), first.data(), first.size());
  if (!second.empty()) std::memcpy(all.get() + first.size(), second.data(), second.size());
  return all;
}

// Reflected CRC-32 arithmetic: polynomials over GF(2) modulo the CRC's,
// bit 31 the coefficient of x^0.
constexpr uint32_t kCrcPoly = 0xEDB88320u;

uint32_t mult_mod_poly(uint32_t a, uint32_t b) noexcept {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kCrcPoly : b >> 1;
  }
  return product;
}

}  // namespace

size_t leave_open(uint8_t *stream, size_t len, FinalBlock final) noexcept {
  // Clear the final mark, and after the block's end add an empty stored
  // block: zero bits to the next byte boundary (at least the three of its
  // header) and its lengths.
  stream[final.header_bit / 8] &= static_cast<uint8_t>(~(1u << (final.header_bit % 8)));
  const size_t end = final.end_bit;
  if (end % 8) stream[end / 8] &= static_cast<uint8_t>((1u << (end % 8)) - 1);
  size_t at = (end + 3 + 7) / 8;
  if (at > len) stream[len] = 0;  // the header spills into a new byte
  static constexpr uint8_t kStoredEmpty[4] = {0x00, 0x00, 0xFF, 0xFF};
  std::memcpy(stream + at, kStoredEmpty, sizeof kStoredEmpty);
  return at + sizeof kStoredEmpty;
}

MallocPtr<char> deflate_open(libdeflate_compressor *c, const char *in, size_t size, size_t *out_len,
                             bool *no_memory) noexcept {
  *out_len = 0;
  const size_t bound = libdeflate_deflate_compress_bound(c, size);
  MallocPtr<char> out(static_cast<char *>(std::malloc(bound + kOpenRoom)));
  if (!out) {
    *no_memory = true;
    return nullptr;
  }
  const size_t len = libdeflate_deflate_compress(c, in, size, out.get(), bound);
  FinalBlock final{};
  uint8_t *stream = reinterpret_cast<uint8_t *>(out.get());
  if (len == 0 || !find_final_block(stream, len, &final)) return nullptr;
  *out_len = leave_open(stream, len, final);
  return out;
}

bool may_run_two_at_once() noexcept {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return true;
  return CPU_COUNT(&cpus) > 1;
}

uint32_t crc32_joined(uint32_t crc_a, uint32_t crc_b, uint64_t len_b) noexcept {
  // crc(A B) = crc(A) x^(8 |B|) + crc(B), the pre- and post-conditioning
  // of both cancelling: x^(8 |B|) by squaring.
  uint32_t power = 1u << 31, square = 1u << 23;  // x^0, x^8
  for (; len_b; len_b >>= 1) {
    if (len_b & 1) power = mult_mod_poly(power, square);
    square = mult_mod_poly(square, square);
  }
  return mult_mod_poly(power, crc_a) ^ crc_b;
}

MallocPtr<char> deflate_whole(libdeflate_compressor *c, int level, const char *in, size_t size,
                              const HelperThread *helper, size_t *out_len, size_t split) noexcept {
  *out_len = 0;
  if (!split) split = deflate_split(size);
  if (!helper || split >= size) return deflate_alone(c, in, size, out_len);

  Halves h(FirstHalf(level, in, split, false));
  if (!deflate_both(c, std::string_view(in + split, size - split), helper, false, &h)) return nullptr;
  // A walk that finds no final block where libdeflate must have put one is
  // never expected; one piece is always right.
  if (!h.first.out) return deflate_alone(c, in, size, out_len);
  const size_t at = h.first.out_len;
  MallocPtr<char> whole(static_cast<char *>(std::realloc(h.first.out.get(), at + h.second_len)));
  if (!whole) return nullptr;
  h.first.out.release();
  std::memcpy(whole.get() + at, h.second.get(), h.second_len);
  *out_len = at + h.second_len;
  return whole;
}

bool deflate_halves(libdeflate_compressor *c, int level, std::string_view first, std::string_view second,
                    const HelperThread *helper, DeflatedPart *out) noexcept {
  try {
    out->pieces.clear();
    out->comp_size = 0;
    const size_t size = first.size() + second.size();
    const size_t split = deflate_split(size);
    // The part in one block, for the ways that need it so: the one given,
    // or a copy joining the two.
    MallocPtr<char> all;
    std::string_view whole = first;
    auto join = [&] {
      if (second.empty() || all) return true;
      all = joined(first, second);
      whole = std::string_view(all.get(), size);
      return all != nullptr;
    };
    if (helper && split < size) {
      std::string_view a = first, b = second;
      if (first.size() != split) {
        if (!join()) return false;
        a = whole.substr(0, split);
        b = whole.substr(split);
      }
      Halves h(FirstHalf(level, a.data(), a.size(), true));
      if (!deflate_both(c, b, helper, true, &h)) return false;
      if (h.first.out) {
        out->crc = crc32_joined(h.first.crc, h.second_crc, b.size());
        add_piece(out, std::move(h.first.out), h.first.out_len);
        add_piece(out, std::move(h.second), h.second_len);
        return true;
      }
      // A walk that found no final block (never expected, as in
      // deflate_whole): the part in one piece.
    }
    if (!join()) return false;
    size_t len = 0;
    MallocPtr<char> stream = deflate_alone(c, whole.data(), whole.size(), &len);
    if (!stream) return false;
    out->crc = libdeflate_crc32(0, whole.data(), whole.size());
    add_piece(out, std::move(stream), len);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

}  // namespace fdx
