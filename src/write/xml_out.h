// Appending markup to a docx_buf, as every writer of new parts does.
#ifndef FENNWICK_XML_OUT_H
#define FENNWICK_XML_OUT_H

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

}  // namespace fdx

#endif
