// The pixel size of a picture, read from its own header. The writer
// embeds the kinds Word shows (PNG, JPEG, GIF, BMP, TIFF, and the vector
// EMF and WMF, whose size is a physical one, given here as pixels at 96
// per inch) and sizes them from these numbers.
#ifndef FENNWICK_IMAGE_SIZE_H
#define FENNWICK_IMAGE_SIZE_H

#include <cstdint>
#include <string_view>

namespace fdx {

enum class ImageKind { none, png, jpeg, gif, bmp, tiff, emf, wmf };

struct ImageHeader {
  ImageKind kind = ImageKind::none;
  uint32_t width = 0;   // pixels, never 0 when kind is not none
  uint32_t height = 0;
};

// The kind and size of the picture in `bytes`, recognised by its
// signature, not by a file name. kind none for anything else, for a header
// cut short, and for a zero width or height.
ImageHeader read_image_header(std::string_view bytes) noexcept;

// The file extension and content type of a kind's media part.
std::string_view image_extension(ImageKind kind) noexcept;
std::string_view image_content_type(ImageKind kind) noexcept;

}  // namespace fdx

#endif
