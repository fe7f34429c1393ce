#include "package/deflate_parts.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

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

 private:
  void refill() noexcept {
    while (held_ <= 56 && next_ < size_) {
      window_ |= uint64_t{data_[next_++]} << held_;
      held_ += 8;
    }
  }

  const uint8_t *data_;
  size_t size_;
  size_t next_ = 0;  // the first byte not yet in the window
  uint64_t window_ = 0;
  unsigned held_ = 0;  // bits in the window
  bool overrun_ = false;
};

constexpr unsigned kMaxCodeBits = 15;

// A canonical Huffman code as a table indexed by the next `bits_` bits of
// the stream, as many as its longest code has: each entry the symbol whose
// code those bits start with and the code's length (0: no code starts so).
// Codes are rarely as long as the format allows, and a table of the longest
// code's size is built and cleared for every block.
class HuffmanTable {
 public:
  explicit HuffmanTable(unsigned max_bits) noexcept : max_bits_(max_bits) {}

  bool allocate() noexcept {
    entries_.reset(static_cast<Entry *>(std::malloc(sizeof(Entry) << max_bits_)));
    return entries_ != nullptr;
  }

  // From the code lengths of symbols [0, count). False for a code that is
  // over-subscribed or longer than the table.
  bool build(const uint8_t *lengths, unsigned count) noexcept {
    unsigned per_length[kMaxCodeBits + 1] = {};
    bits_ = 1;
    for (unsigned s = 0; s < count; ++s) {
      if (lengths[s] > max_bits_) return false;
      ++per_length[lengths[s]];
      if (lengths[s] > bits_) bits_ = lengths[s];
    }
    per_length[0] = 0;
    int left = 1;
    unsigned next[kMaxCodeBits + 1] = {};
    for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
      left = left * 2 - static_cast<int>(per_length[len]);
      if (left < 0) return false;
      code = (code + per_length[len - 1]) << 1;
      next[len] = code;
    }
    std::memset(entries_.get(), 0, sizeof(Entry) << bits_);
    for (unsigned s = 0; s < count; ++s) {
      const unsigned len = lengths[s];
      if (!len) continue;
      // Codes are sent from their most significant bit: reversed, they
      // index the table by the bits as read.
      const unsigned code = next[len]++;
      unsigned reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
      for (unsigned i = reversed; i < (1u << bits_); i += 1u << len)
        entries_.get()[i] = {static_cast<uint16_t>(s), static_cast<uint8_t>(len)};
    }
    return true;
  }

  // The next symbol, or -1 where no code of this table starts.
  int decode(BitReader &in) const noexcept {
    const Entry e = entries_.get()[in.peek(bits_)];
    if (!e.length) return -1;
    in.skip(e.length);
    return e.symbol;
  }

 private:
  struct Entry {
    uint16_t symbol;
    uint8_t length;
  };
  unsigned max_bits_;
  unsigned bits_ = 1;
  MallocPtr<Entry> entries_;
};

constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kLitLenCodes = 288;
constexpr unsigned kDistCodes = 32;

// Extra bits after length symbols 257..285 and distance symbols 0..29.
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the code length code's lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

class BlockWalker {
 public:
  BlockWalker() noexcept : litlen_(kMaxCodeBits), dist_(kMaxCodeBits), lengths_code_(7) {}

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

  // The symbols of a compressed block, up to and with its end.
  bool symbols(BitReader &in) noexcept {
    for (;;) {
      const int sym = litlen_.decode(in);
      if (sym < 0 || in.overrun()) return false;
      if (sym < static_cast<int>(kEndOfBlock)) continue;
      if (sym == static_cast<int>(kEndOfBlock)) return true;
      if (sym > 285) return false;
      in.skip(kLengthExtra[sym - 257]);
      const int d = dist_.decode(in);
      if (d < 0 || d > 29) return false;
      in.skip(kDistExtra[d]);
    }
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
// of its own (allocated there too, off the caller's way), and where its
// final block lies.
struct FirstHalf {
  FirstHalf(int compression_level, const char *bytes, size_t length) noexcept
      : level(compression_level), in(bytes), size(length) {}

  int level;
  const char *in;
  size_t size;
  MallocPtr<char> out;
  size_t out_len = 0;
  FinalBlock final{};
  bool no_memory = false;
  bool ok = false;

  static void run(void *arg) noexcept {
    auto *h = static_cast<FirstHalf *>(arg);
    const std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(h->level));
    const size_t bound = c ? libdeflate_deflate_compress_bound(c.get(), h->size) : 0;
    // Room for the stored block that joins the halves.
    if (c) h->out.reset(static_cast<char *>(std::malloc(bound + 5)));
    if (!h->out) {
      h->no_memory = true;
      return;
    }
    h->out_len = libdeflate_deflate_compress(c.get(), h->in, h->size, h->out.get(), bound);
    h->ok = h->out_len != 0 &&
            find_final_block(reinterpret_cast<const uint8_t *>(h->out.get()), h->out_len, &h->final);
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

}  // namespace

bool may_run_two_at_once() noexcept {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return true;
  return CPU_COUNT(&cpus) > 1;
}

MallocPtr<char> deflate_whole(libdeflate_compressor *c, int level, const char *in, size_t size,
                              const HelperThread *helper, size_t *out_len, size_t split) noexcept {
  *out_len = 0;
  if (!split) split = size >= kSplitDeflateMin ? size / 2 : size;
  if (!helper || split >= size) return deflate_alone(c, in, size, out_len);

  FirstHalf first(level, in, split);
  helper->start(helper->context, &FirstHalf::run, &first);
  size_t rest_len = 0;
  MallocPtr<char> rest = deflate_alone(c, in + split, size - split, &rest_len);
  helper->wait(helper->context);
  if (!rest || first.no_memory) return nullptr;
  // A walk that finds no final block where libdeflate must have put one is
  // never expected; one piece is always right.
  if (!first.ok) return deflate_alone(c, in, size, out_len);

  // The first stream goes on past its final block: clear the mark, and
  // after the block's end add an empty stored block, zero bits to the next
  // byte boundary (at least the three of its header) and its lengths.
  uint8_t *joined = reinterpret_cast<uint8_t *>(first.out.get());
  joined[first.final.header_bit / 8] &= static_cast<uint8_t>(~(1u << (first.final.header_bit % 8)));
  const size_t end = first.final.end_bit;
  if (end % 8) joined[end / 8] &= static_cast<uint8_t>((1u << (end % 8)) - 1);
  size_t at = (end + 3 + 7) / 8;
  if (at > first.out_len) joined[first.out_len] = 0;  // the header spills into a new byte
  static constexpr uint8_t kStoredEmpty[4] = {0x00, 0x00, 0xFF, 0xFF};
  std::memcpy(joined + at, kStoredEmpty, sizeof kStoredEmpty);
  at += sizeof kStoredEmpty;

  MallocPtr<char> whole(static_cast<char *>(std::realloc(first.out.get(), at + rest_len)));
  if (!whole) return nullptr;
  first.out.release();
  std::memcpy(whole.get() + at, rest.get(), rest_len);
  *out_len = at + rest_len;
  return whole;
}

}  // namespace fdx
