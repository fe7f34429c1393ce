// Inputs and an owner shared by the tests of the deflate layer: text that
// compresses as a document part does, and bytes that do not compress, so
// that a stream holds both dynamic-code and stored blocks.
#ifndef FENNWICK_TESTS_DEFLATE_SAMPLES_H
#define FENNWICK_TESTS_DEFLATE_SAMPLES_H

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace deflate_samples {

struct CompressorFree {
  void operator()(libdeflate_compressor *c) const noexcept { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// `size` bytes of paragraphs like Word's, numbered from `seed` on, cut at
// `size` (a cut inside a tag is fine: only the bytes matter).
inline std::string word_like(size_t size, unsigned seed = 0) {
  std::string s;
  for (unsigned n = seed; s.size() < size; ++n)
    s += "<w:p w:rsidR=\"00" + std::to_string(n % 97) + "\"><w:r><w:t>word " + std::to_string(n * 7919 % 10007) +
         "</w:t></w:r></w:p>";
  s.resize(size);
  return s;
}

// `size` bytes of a linear congruential generator's high bytes.
inline std::string noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char &c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

}  // namespace deflate_samples

#endif
