#include "package/prebuilt_parts.h"

#include <cstring>
#include <iterator>

#include "package/fixed_parts.h"
#include "write/styled_parts.h"

namespace fdx {
namespace {

// Written by fdx_prebuild (prebuilt_gen.cpp) when the library is built:
// for each part, a byte array and a PrebuiltPart named after it.
#include "prebuilt_parts.inc"

}  // namespace

const PrebuiltPart *prebuilt_part(std::string_view bytes) noexcept {
  for (const PrebuiltPart &p : kPrebuilt)
    if (p.bytes.size() == bytes.size() && std::memcmp(p.bytes.data(), bytes.data(), bytes.size()) == 0) return &p;
  return nullptr;
}

}  // namespace fdx
