// Parts that many new packages hold unchanged (the styled writer's styles
// and settings, the package relationships, the extended properties),
// deflated once when the library is built rather than at every write: a
// small document's write spends a good part of its time deflating, and a
// part this size costs as much for the compressor's setup as for its bytes.
//
// The streams are libdeflate's at kNewPartLevel, the bytes the write would
// have made itself. A part is taken for one of these only when its bytes
// are the same, so a change to the markup that the build has not caught
// up with costs time, never a wrong entry.
#ifndef FENNWICK_PREBUILT_PARTS_H
#define FENNWICK_PREBUILT_PARTS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fdx {

// The level every new part is deflated at.
constexpr int kNewPartLevel = 6;

struct PrebuiltPart {
  std::string_view bytes;  // the part itself
  const unsigned char *deflated;
  size_t comp_size;
  uint32_t crc;
};

// The prebuilt stream of a part with exactly these bytes, or null.
const PrebuiltPart *prebuilt_part(std::string_view bytes) noexcept;

}  // namespace fdx

#endif
