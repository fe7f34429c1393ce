// Picture sizes read from their own headers: each format's layout, and
// headers that are cut short, lie, or belong to no picture.
#include <gtest/gtest.h>

#include <string>

#include "write/image_size.h"

namespace {

using fdx::ImageKind;

// Two chars in braces make a string of exactly two bytes, so a zero byte is kept: 640 (0x0280)
// gives 02 80. Values must fit in 16 bits, since higher bits are dropped.
std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The 13 counts the chunk's data, two 4-byte sizes and five more bytes, not its name. Width starts
// at byte 16 and height at 20, so a cut to 20 bytes loses just the height and what follows.
std::string png(unsigned w, unsigned h, const char *chunk = "IHDR") {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(w) + be32(h) + std::string(5, '\0');
}
std::string gif(unsigned w, unsigned h) { return "GIF87a" + le16(w) + le16(h) + std::string(3, '\0'); }
// The stored length counts its own two bytes but not the marker, hence the + 2.
std::string segment(unsigned marker, const std::string &body) {
  return std::string{'\xFF', static_cast<char>(marker)} + be16(static_cast<unsigned>(body.size()) + 2) + body;
}
// Height comes before width here, unlike the other formats. The explicit 4 keeps the trailing zero
// byte, which a plain literal would lose.
std::string sof(unsigned marker, unsigned w, unsigned h) {
  return segment(marker, std::string(1, 8) + be16(h) + be16(w) + std::string("\x01\x01\x11\x00", 4));
}
// This marker carries no length, so segment() cannot build it.
const std::string kSoi("\xFF\xD8", 2);
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A negative height marks rows stored top down; the cast keeps its bits, -20 becoming 0xFFFFFFEC,
// and the reader must give back 20.
std::string bmp(int w, int h) {
  return "BM" + std::string(12, '\0') + le32(40) + le32(static_cast<unsigned>(w)) + le32(static_cast<unsigned>(h));
}
// Little- or big-endian, the width a SHORT and the height a LONG.
std::string tiff(bool little, unsigned w, unsigned h) {
  auto u16 = [&](unsigned v) { return little ? le16(v) : be16(v); };
  auto u32 = [&](unsigned v) { return little ? le32(v) : be32(v); };
  // The directory starts at byte 8 with two 12-byte entries, tags 256 (width) and 257 (height). A
  // SHORT fills half of the 4-byte value field, so u16(0) pads it.
  return std::string(little ? "II" : "MM") + u16(42) + u32(8) + u16(2) + u16(256) + u16(3) + u32(1) + u16(w) +
         u16(0) + u16(257) + u16(4) + u32(1) + u32(h);
}
// The frame in hundredths of a millimetre: 2540 is an inch, 96 pixels.
std::string emf(int right, int bottom) {
  // Left and top are zero and the edges are inclusive: right 2539 spans 2540 units, 96 pixels,
  // while right -1 spans none.
  return le32(1) + le32(108) + std::string(16, '\0') + le32(0) + le32(0) + le32(static_cast<unsigned>(right)) +
         le32(static_cast<unsigned>(bottom)) + " EMF";
}
// Pixels are units / per_inch * 96, so 2880 at 1440 gives 192; zero per_inch leaves no scale and
// must be refused.
std::string wmf(unsigned right, unsigned bottom, unsigned per_inch) {
  return le32(0x9AC6CDD7u) + le16(0) + le16(0) + le16(0) + le16(right) + le16(bottom) + le16(per_inch);
}

TEST(ImageHeader, SizesAndRefusals) {
  const std::string app0 = segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  // Misread as a frame, these bytes would give 257 by 257 (0x0101) before the real frame is
  // reached.
  const std::string dht = segment(0xC4, std::string(20, '\x01'));  // not a frame, though C4
  // Some refused JPEGs still hold a valid 5 by 6 frame after the fault, so a reader that skipped
  // ahead to it would fail the case.
  const struct {
    const char *what;
    std::string bytes;
    ImageKind kind;
    unsigned w, h;
  } cases[] = {
      {"png", png(640, 480), ImageKind::png, 640, 480},
      {"png without IHDR first", png(640, 480, "IDAT"), ImageKind::none, 0, 0},
      {"png cut short", png(640, 480).substr(0, 20), ImageKind::none, 0, 0},
      {"png of zero width", png(0, 5), ImageKind::none, 0, 0},
      {"png past the format's bound", png(0x80000000u, 5), ImageKind::none, 0, 0},
      {"gif", gif(300, 2), ImageKind::gif, 300, 2},
      {"gif cut short", gif(300, 2).substr(0, 9), ImageKind::none, 0, 0},
      {"jpeg after APP0 and a table", kSoi + app0 + dht + sof(0xC0, 1024, 768), ImageKind::jpeg, 1024, 768},
      {"progressive jpeg", kSoi + sof(0xC2, 33, 44), ImageKind::jpeg, 33, 44},
      {"jpeg with fill bytes", kSoi + std::string("\xFF\xFF", 2) + sof(0xC1, 5, 6), ImageKind::jpeg, 5, 6},
      {"jpeg whose scan comes first", kSoi + segment(0xDA, "xx") + sof(0xC0, 5, 6), ImageKind::none, 0, 0},
      {"jpeg whose segment runs off the end", kSoi + app0.substr(0, 10), ImageKind::none, 0, 0},
      {"jpeg frame cut short", kSoi + sof(0xC0, 5, 6).substr(0, 8), ImageKind::none, 0, 0},
      {"jpeg with a length below two", kSoi + std::string("\xFF\xE0\x00\x01", 4) + sof(0xC0, 5, 6),
       ImageKind::none, 0, 0},
      {"bmp", bmp(30, 20), ImageKind::bmp, 30, 20},
      {"top-down bmp", bmp(30, -20), ImageKind::bmp, 30, 20},
      {"bmp cut short", bmp(30, 20).substr(0, 24), ImageKind::none, 0, 0},
      {"little-endian tiff", tiff(true, 300, 200), ImageKind::tiff, 300, 200},
      {"big-endian tiff", tiff(false, 7, 9), ImageKind::tiff, 7, 9},
      {"tiff whose directory runs off the end", tiff(true, 300, 200).substr(0, 20), ImageKind::none, 0, 0},
      {"emf of one by a half inch", emf(2539, 1269), ImageKind::emf, 96, 48},
      {"emf with an empty frame", emf(-1, 100), ImageKind::none, 0, 0},
      {"wmf of two by one inch", wmf(2880, 1440, 1440), ImageKind::wmf, 192, 96},
      {"wmf without units", wmf(2880, 1440, 0), ImageKind::none, 0, 0},
      {"text", "just some text", ImageKind::none, 0, 0},
      {"nothing", "", ImageKind::none, 0, 0},
  };
  for (const auto &c : cases) {
    // Names the case in a failure, as the loop goes on after one.
    SCOPED_TRACE(c.what);
    const fdx::ImageHeader h = fdx::read_image_header(c.bytes);
    EXPECT_EQ(h.kind, c.kind);
    EXPECT_EQ(h.width, c.w);
    EXPECT_EQ(h.height, c.h);
  }
}

}  // namespace
