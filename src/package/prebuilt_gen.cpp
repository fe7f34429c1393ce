// Run when the library is built: deflates the parts of prebuilt_parts.h at
// the level of every new part and writes them as C++ arrays, with their
// CRCs, into the file named by its one argument. Not part of the library.
#include <libdeflate.h>

#include <cstdio>
#include <iterator>
#include <string_view>
#include <vector>

#include "package/fixed_parts.h"
#include "package/prebuilt_parts.h"
#include "write/styled_parts.h"

namespace {

struct Part {
  const char *expression;  // how the library's code names the bytes
  std::string_view bytes;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const Part parts[] = {
      {"styled::kStyles", fdx::styled::kStyles},
      {"styled::kSettings", fdx::styled::kSettings},
      {"styled::kSettingsWithFootnotes", fdx::styled::kSettingsWithFootnotes},
      {"styled::kContentTypes[0]", fdx::styled::kContentTypes[0]},
      {"styled::kContentTypes[1]", fdx::styled::kContentTypes[1]},
      {"styled::kContentTypes[2]", fdx::styled::kContentTypes[2]},
      {"styled::kContentTypes[3]", fdx::styled::kContentTypes[3]},
      {"kPackageRels", fdx::kPackageRels},
      {"kAppProps", fdx::kAppProps},
  };
  libdeflate_compressor *c = libdeflate_alloc_compressor(fdx::kNewPartLevel);
  FILE *out = std::fopen(argv[1], "w");
  if (!c || !out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Written by fdx_prebuild when the library is built; do not edit.\n");
  for (size_t i = 0; i < std::size(parts); ++i) {
    const Part &p = parts[i];
    std::vector<unsigned char> stream(libdeflate_deflate_compress_bound(c, p.bytes.size()));
    stream.resize(libdeflate_deflate_compress(c, p.bytes.data(), p.bytes.size(), stream.data(), stream.size()));
    if (stream.empty()) return 1;
    std::fprintf(out, "constexpr unsigned char kDeflated%zu[] = {", i);
    for (size_t k = 0; k < stream.size(); ++k)
      std::fprintf(out, "%s%u", k == 0 ? "\n    " : k % 24 ? "," : ",\n    ", stream[k]);
    std::fprintf(out, "};\n");
  }
  std::fprintf(out, "constexpr PrebuiltPart kPrebuilt[] = {\n");
  for (size_t i = 0; i < std::size(parts); ++i)
    std::fprintf(out, "    {%s, kDeflated%zu, sizeof kDeflated%zu, 0x%08Xu},\n", parts[i].expression, i, i,
                 static_cast<unsigned>(libdeflate_crc32(0, parts[i].bytes.data(), parts[i].bytes.size())));
  std::fprintf(out, "};\n");
  libdeflate_free_compressor(c);
  return std::fclose(out) == 0 ? 0 : 1;
}
