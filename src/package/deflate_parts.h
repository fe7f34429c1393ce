// Deflating a large part in two halves at once, the first on a helper
// thread, joined into the one raw deflate stream a ZIP entry holds.
//
// libdeflate compresses a whole buffer into a stream whose last block is
// marked final, and says nothing of where that block starts. So the first
// half's stream is walked block by block (find_final_block) to find its
// final block's header, whose mark is cleared, and the bit where it ends.
// An empty stored block there, which is all zero bits up to the next byte
// and then 00 00 FF FF, brings the stream to a byte boundary, and the second
// half's stream follows as it is. The second half is compressed without
// the first half's last 32 KiB to refer back to, which costs a few bytes.
#ifndef FENNWICK_DEFLATE_PARTS_H
#define FENNWICK_DEFLATE_PARTS_H

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/helper_thread.h"
#include "common/owners.h"

namespace fdx {

// A part's deflated stream, in pieces that follow each other: each a
// block of its own, or one of the prebuilt streams (prebuilt_parts.h).
struct DeflatedPiece {
  MallocPtr<char> owned;
  const char *data = nullptr;  // owned's, or a prebuilt stream's
  size_t len = 0;
};
struct DeflatedPart {
  std::vector<DeflatedPiece> pieces;
  size_t comp_size = 0;  // of all pieces
  uint32_t crc = 0;      // of the part's bytes
};

// The CRC-32 of A followed by B, from the CRC-32 of each and B's length.
uint32_t crc32_joined(uint32_t crc_a, uint32_t crc_b, uint64_t len_b) noexcept;

// Where the final block of a raw deflate stream starts and where the stream
// ends, as bit offsets (bit k is bit k % 8, from the least significant, of
// byte k / 8).
struct FinalBlock {
  size_t header_bit;
  size_t end_bit;
};

// Walks the blocks of the raw deflate stream in [data, data + size). False
// when it is not one well-formed stream that ends in its last byte.
bool find_final_block(const uint8_t *data, size_t size, FinalBlock *out) noexcept;

// The bytes leave_open may add after a stream.
constexpr size_t kOpenRoom = 5;

// Makes the stream in [stream, stream + len), whose final block `final`
// locates, one that goes on: the block's final mark cleared, and an empty
// stored block after it that ends on a byte boundary. Another stream may
// follow the result as it is, and the two inflate to what each held, one
// after the other. The block needs kOpenRoom bytes of room after `len`;
// returns the new length.
size_t leave_open(uint8_t *stream, size_t len, FinalBlock final) noexcept;

// Deflates [in, in + size) with `c` into a new block and leaves the stream
// open (leave_open), its length in *out_len. Null, with *no_memory set when
// memory ran out, and left as it is when the walk found no final block
// (never expected of libdeflate's streams).
MallocPtr<char> deflate_open(libdeflate_compressor *c, const char *in, size_t size, size_t *out_len,
                             bool *no_memory) noexcept;

// A part shorter than this is deflated in one piece: on a small part, a
// second thread's start and its first pages cost more than it saves.
constexpr size_t kSplitDeflateMin = size_t{1} << 20;

// Where a part of `size` bytes is cut in halves when a helper deflates
// its first half: the middle of a part of kSplitDeflateMin bytes or more;
// `size` (no cut) for a shorter one. The stream depends on the cut, so a
// part is cut there and nowhere else (deflate_halves).
constexpr size_t deflate_split(size_t size) noexcept { return size >= kSplitDeflateMin ? size / 2 : size; }

// Whether the process may run on more than one processor. Halves deflated
// on one take the time of the whole and the walk of the first half's
// stream on top: a caller lends no helper to deflate_whole there.
bool may_run_two_at_once() noexcept;

// Deflates [in, in + size) with `c` into a new block, its length in
// *out_len; null when memory runs out. With a helper, the bytes before
// `split` are deflated by the helper at `level` while `c` takes the rest;
// a `split` of 0 stands for deflate_split(size).
MallocPtr<char> deflate_whole(libdeflate_compressor *c, int level, const char *in, size_t size,
                              const HelperThread *helper, size_t *out_len, size_t split = 0) noexcept;

// deflate_whole of the part whose bytes are `first` and then `second`,
// into *out with the part's CRC-32, the stream in the pieces it was made
// in (no copy joins them). Where `first` ends at deflate_split of the
// part's size and a helper is given, each half is deflated (and its CRC
// taken) from where it lies, the first on the helper: a caller that made
// the part in two pieces never joins them. Otherwise the part is joined
// first, unless `second` is empty. False when memory runs out.
bool deflate_halves(libdeflate_compressor *c, int level, std::string_view first, std::string_view second,
                    const HelperThread *helper, DeflatedPart *out) noexcept;

}  // namespace fdx

#endif
