// Appending markup to a docx_buf, as every writer of new parts does.
#ifndef FENNWICK_XML_OUT_H
#define FENNWICK_XML_OUT_H

#include <algorithm>
#include <cstring>
#include <string_view>

#include "fennwick_docx.h"
#include "markup/markup.h"

namespace fdx {

// Appends to a docx_buf and remembers the first failure, so builders write
// straight on and the caller checks once at the end. A document is written
// in pieces of a few bytes, so a piece that fits is copied in place (the
// markup constants with their lengths known here); only growth goes
// through docx_buf_append. The buffer stays NUL-terminated after each
// piece, as docx_buf_append leaves it.
class XmlOut {
 public:
  explicit XmlOut(docx_buf *b) noexcept : b_(b) {}
  void put(std::string_view s) noexcept {
    if (!ok_) return;
    if (b_->len + s.size() < b_->cap) {
      std::memcpy(b_->data + b_->len, s.data(), s.size());
      b_->len += s.size();
      b_->data[b_->len] = '\0';
    } else if (docx_buf_append(b_, s.data(), s.size()) != 0) {
      ok_ = false;
    }
  }
  void put_escaped(std::string_view s) noexcept {
    if (ok_ && fdx::xml_escape(s, b_) != 0) ok_ = false;
  }
  bool ok() const noexcept { return ok_; }
  docx_buf *buf() const noexcept { return b_; }

 private:
  docx_buf *b_;
  bool ok_ = true;
};

// Readers may collapse white space at the ends of a text element unless it
// carries xml:space="preserve": written when the escaped text starts or ends
// with a space or holds a tab. Decided on the bytes escaping keeps, which
// start, end and hold tabs exactly where the escaped text does.
inline bool needs_space_preserve(std::string_view text) noexcept {
  auto kept = [](char c) { return !escape_drops(static_cast<unsigned char>(c)); };
  auto first = std::find_if(text.begin(), text.end(), kept);
  if (first == text.end()) return false;
  auto last = std::find_if(text.rbegin(), text.rend(), kept);
  return *first == ' ' || *last == ' ' || text.find('\t') != std::string_view::npos;
}

}  // namespace fdx

#endif
