// Picture headers. PNG keeps its size in the IHDR chunk that must come
// first; GIF in the logical screen descriptor; JPEG in the first start-of-
// frame segment, found by walking the segments from the start of the file
// (each names its own length, so the walk reads only the headers).
#include "write/image_size.h"

#include <cstddef>

namespace fdx {
namespace {

uint32_t be16(const unsigned char *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t le16(const unsigned char *p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }
uint32_t be32(const unsigned char *p) { return be16(p) << 16 | be16(p + 2); }

ImageHeader sized(ImageKind kind, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return {};
  return {kind, w, h};
}

ImageHeader png(const unsigned char *p, size_t n) {
  // Signature (8), chunk length (4), "IHDR", width, height.
  if (n < 24 || std::string_view(reinterpret_cast<const char *>(p + 12), 4) != "IHDR") return {};
  const uint32_t w = be32(p + 16), h = be32(p + 20);
  // The format bounds both to 2^31 - 1.
  if (w > 0x7fffffffu || h > 0x7fffffffu) return {};
  return sized(ImageKind::png, w, h);
}

ImageHeader gif(const unsigned char *p, size_t n) {
  if (n < 10) return {};
  return sized(ImageKind::gif, le16(p + 6), le16(p + 8));
}

// Start-of-frame markers: C0 to CF but for C4 (Huffman tables), C8
// (reserved) and CC (arithmetic coding conditions).
bool is_frame_marker(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

ImageHeader jpeg(const unsigned char *p, size_t n) {
  size_t i = 2;  // past FF D8
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return {};
    const unsigned char m = p[i + 1];
    if (m == 0xFF) {  // fill byte before a marker
      ++i;
      continue;
    }
    // Markers that stand alone, without a length.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return {};  // end of image or scan data before any frame
    const size_t len = be16(p + i + 2);
    if (len < 2) return {};
    if (is_frame_marker(m)) {
      // Length, precision, height, width.
      if (len < 7 || i + 9 > n) return {};
      return sized(ImageKind::jpeg, be16(p + i + 7), be16(p + i + 5));
    }
    i += 2 + len;
  }
  return {};
}

}  // namespace

ImageHeader read_image_header(std::string_view bytes) noexcept {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const size_t n = bytes.size();
  if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return png(p, n);
  if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return gif(p, n);
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return jpeg(p, n);
  return {};
}

std::string_view image_extension(ImageKind kind) noexcept {
  switch (kind) {
    case ImageKind::png: return "png";
    case ImageKind::jpeg: return "jpeg";
    case ImageKind::gif: return "gif";
    case ImageKind::none: break;
  }
  return "";
}

std::string_view image_content_type(ImageKind kind) noexcept {
  switch (kind) {
    case ImageKind::png: return "image/png";
    case ImageKind::jpeg: return "image/jpeg";
    case ImageKind::gif: return "image/gif";
    case ImageKind::none: break;
  }
  return "";
}

}  // namespace fdx
