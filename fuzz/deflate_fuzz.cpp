// Deflate streams: the walk that finds a stream's final block reads any
// bytes without a fault, and the input deflated in two halves, joined where
// its first byte says, inflates back to the input.
#include <libdeflate.h>

#include <cstring>
#include <string>

#include "package/deflate_parts.h"
#include "fuzz_support.h"

namespace {

void run_now(void *, void (*work)(void *), void *arg) { work(arg); }
void no_wait(void *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fdx::FinalBlock fb{};
  if (fdx::find_final_block(data, size, &fb))
    fuzz::require(fb.header_bit < fb.end_bit && (fb.end_bit + 7) / 8 == size, "final block outside the stream");

  static libdeflate_compressor *const compressor = libdeflate_alloc_compressor(6);
  static libdeflate_decompressor *const decompressor = libdeflate_alloc_decompressor();
  if (size < 2) return 0;
  const fdx::HelperThread helper{run_now, no_wait, nullptr};
  const size_t split = 1 + data[0] * (size - 1) / 256;
  const char *in = reinterpret_cast<const char *>(data);
  size_t len = 0;
  const fdx::MallocPtr<char> out = fdx::deflate_whole(compressor, 6, in, size, &helper, &len, split);
  fuzz::require(out != nullptr, "no stream");
  std::string back(size, '\0');
  size_t actual = 0;
  const libdeflate_result r = libdeflate_deflate_decompress(decompressor, out.get(), len, back.data(), size, &actual);
  fuzz::require(r == LIBDEFLATE_SUCCESS && actual == size && std::memcmp(back.data(), data, size) == 0,
                "the joined halves do not inflate to the input");
  return 0;
}
