// Picture sizes read from their own headers: each format's layout, and
// headers that are cut short, lie, or belong to no picture.
#include <gtest/gtest.h>

#include <string>

#include "write/image_size.h"

namespace {

using fdx::ImageKind;

std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string png(unsigned w, unsigned h, const char *chunk = "IHDR") {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(w) + be32(h) + std::string(5, '\0');
}
std::string gif(unsigned w, unsigned h) { return "GIF87a" + le16(w) + le16(h) + std::string(3, '\0'); }
std::string segment(unsigned marker, const std::string &body) {
  return std::string{'\xFF', static_cast<char>(marker)} + be16(static_cast<unsigned>(body.size()) + 2) + body;
}
std::string sof(unsigned marker, unsigned w, unsigned h) {
  return segment(marker, std::string(1, 8) + be16(h) + be16(w) + std::string("\x01\x01\x11\x00", 4));
}
const std::string kSoi("\xFF\xD8", 2);

TEST(ImageHeader, SizesAndRefusals) {
  const std::string app0 = segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  const std::string dht = segment(0xC4, std::string(20, '\x01'));  // not a frame, though C4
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
      {"text", "just some text", ImageKind::none, 0, 0},
      {"nothing", "", ImageKind::none, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fdx::ImageHeader h = fdx::read_image_header(c.bytes);
    EXPECT_EQ(h.kind, c.kind);
    EXPECT_EQ(h.width, c.w);
    EXPECT_EQ(h.height, c.h);
  }
}

}  // namespace
