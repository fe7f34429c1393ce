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
uint32_t le32(const unsigned char *p) { return le16(p + 2) << 16 | le16(p); }
int32_t sle32(const unsigned char *p) { return static_cast<int32_t>(le32(p)); }
int32_t sle16(const unsigned char *p) { return static_cast<int16_t>(le16(p)); }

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

ImageHeader bmp(const unsigned char *p, size_t n) {
  // File header (14), then the info header's size, width, height (a
  // negative height is a top-down picture).
  if (n < 26 || le32(p + 14) < 12) return {};
  if (le32(p + 14) == 12) return sized(ImageKind::bmp, le16(p + 18), le16(p + 20));
  const int64_t w = sle32(p + 18), h = sle32(p + 22);
  return sized(ImageKind::bmp, static_cast<uint32_t>(w < 0 ? -w : w), static_cast<uint32_t>(h < 0 ? -h : h));
}

// The first image file directory's ImageWidth (256) and ImageLength (257).
ImageHeader tiff(const unsigned char *p, size_t n) {
  const bool le = p[0] == 'I';
  auto u16 = [&](size_t at) { return le ? le16(p + at) : be16(p + at); };
  auto u32 = [&](size_t at) { return le ? le32(p + at) : be32(p + at); };
  if (n < 8) return {};
  const size_t ifd = u32(4);
  if (ifd > n || n - ifd < 2) return {};
  const size_t count = u16(ifd);
  uint32_t w = 0, h = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t e = ifd + 2 + 12 * k;
    if (e > n || n - e < 12) return {};
    const uint32_t tag = u16(e), type = u16(e + 2);
    const uint32_t v = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 0;
    if (tag == 256) w = v;
    else if (tag == 257) h = v;
  }
  return sized(ImageKind::tiff, w, h);
}

// A physical length to pixels at 96 per inch, rounded.
uint32_t pixels(int64_t length, int64_t per_inch) {
  if (length <= 0 || per_inch <= 0) return 0;
  const int64_t px = (length * 96 + per_inch / 2) / per_inch;
  return px > 0x7fffffff ? 0 : static_cast<uint32_t>(px);
}

ImageHeader emf(const unsigned char *p, size_t n) {
  // The header record's frame, in hundredths of a millimetre, inclusive.
  if (n < 40) return {};
  const int64_t w = int64_t{sle32(p + 32)} - sle32(p + 24) + 1, h = int64_t{sle32(p + 36)} - sle32(p + 28) + 1;
  return sized(ImageKind::emf, pixels(w, 2540), pixels(h, 2540));
}

ImageHeader wmf(const unsigned char *p, size_t n) {
  // The placeable header's bounding box and its units per inch.
  if (n < 16) return {};
  const int64_t w = int64_t{sle16(p + 10)} - sle16(p + 6), h = int64_t{sle16(p + 12)} - sle16(p + 8);
  return sized(ImageKind::wmf, pixels(w, le16(p + 14)), pixels(h, le16(p + 14)));
}

}  // namespace

ImageHeader read_image_header(std::string_view bytes) noexcept {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const size_t n = bytes.size();
  if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return png(p, n);
  if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return gif(p, n);
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return jpeg(p, n);
  if (bytes.substr(0, 2) == "BM") return bmp(p, n);
  if (bytes.substr(0, 4) == std::string_view("II*\0", 4) || bytes.substr(0, 4) == std::string_view("MM\0*", 4))
    return tiff(p, n);
  if (n >= 44 && le32(p) == 1 && std::string_view(reinterpret_cast<const char *>(p + 40), 4) == " EMF")
    return emf(p, n);
  if (n >= 4 && le32(p) == 0x9AC6CDD7u) return wmf(p, n);
  return {};
}

std::string_view image_extension(ImageKind kind) noexcept {
  switch (kind) {
    case ImageKind::png: return "png";
    case ImageKind::jpeg: return "jpeg";
    case ImageKind::gif: return "gif";
    case ImageKind::bmp: return "bmp";
    case ImageKind::tiff: return "tiff";
    case ImageKind::emf: return "emf";
    case ImageKind::wmf: return "wmf";
    case ImageKind::none: break;
  }
  return "";
}

std::string_view image_content_type(ImageKind kind) noexcept {
  switch (kind) {
    case ImageKind::png: return "image/png";
    case ImageKind::jpeg: return "image/jpeg";
    case ImageKind::gif: return "image/gif";
    case ImageKind::bmp: return "image/bmp";
    case ImageKind::tiff: return "image/tiff";
    case ImageKind::emf: return "image/x-emf";
    case ImageKind::wmf: return "image/x-wmf";
    case ImageKind::none: break;
  }
  return "";
}

}  // namespace fdx
