// An appender over a docx_buf that remembers whether any append failed.
//
// The builders append many small pieces; checking each result at every call
// site would bury the logic, and ignoring them would hand out a silently
// shortened text after memory ran out. A Sink records the first failure
// (the buffer has already set "out of memory") so the builder can report it
// once at the end. After a failure the buffer keeps what it held, so later
// pieces are dropped rather than stored out of order.
#ifndef FENNWICK_TEXT_SINK_H
#define FENNWICK_TEXT_SINK_H

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fennwick_docx.h"
#include "markup/markup.h"

namespace fdx {

class Sink {
 public:
  explicit Sink(docx_buf *b) noexcept : b_(b) {}

  void put(std::string_view s) noexcept {
    if (failed_) return;
    // Most pieces are a few bytes, put where there is room for them and
    // the terminator: copied here, as docx_buf_append would copy them.
    if (!s.empty() && b_->len < b_->cap && b_->cap - b_->len > s.size()) {
      std::memcpy(b_->data + b_->len, s.data(), s.size());
      b_->len += s.size();
      b_->data[b_->len] = '\0';
      return;
    }
    if (docx_buf_append(b_, s.data(), s.size()) != 0) failed_ = true;
  }
  // One byte is stored without a copy call where there is room for it and
  // the terminator: a line feed ends every paragraph.
  void put(char c) noexcept {
    if (!failed_ && b_->len + 1 < b_->cap) {
      b_->data[b_->len++] = c;
      b_->data[b_->len] = '\0';
      return;
    }
    put(std::string_view(&c, 1));
  }

  // Appends the first n (at most Width) of the Width bytes at p, copying
  // all of them: no branch on n when room is at hand, as it almost always
  // is.
  template <size_t Width = 4>
  void put_padded(const char *p, size_t n) noexcept {
    if (failed_) return;
    // Written as a sum, not as cap - len, so that a length past the
    // capacity asks for room too.
    if (b_->len + Width >= b_->cap && docx_buf_reserve(b_, static_cast<size_t>(b_->len) + Width + 1) != 0) {
      failed_ = true;
      return;
    }
    std::memcpy(b_->data + b_->len, p, Width);
    b_->len += n;
    b_->data[b_->len] = '\0';
  }

  // Appends [p, end) with entity and character references decoded. A
  // reference never decodes to more bytes than it is written with, so
  // reserving the raw length first means the decoder cannot run short.
  void put_decoded(const char *p, const char *end) noexcept {
    const size_t n = static_cast<size_t>(end - p);
    if (failed_ || n == 0) return;
    if (docx_buf_reserve(b_, static_cast<size_t>(b_->len) + n + 1) != 0) {
      failed_ = true;
      return;
    }
    b_->len += decode_into(p, n, b_->data + b_->len);
    b_->data[b_->len] = '\0';
  }

  // put_decoded for a text that lies in memory readable up to `readable`,
  // 16 or more bytes past its end in most cases: the text is then copied
  // 16 bytes at a time while no '&' turns up, into room 16 bytes larger
  // than it, and the decoder takes over at the first '&'. Texts are mostly
  // a few dozen bytes without a reference, where calls to a search and a
  // copy would cost more than the bytes.
  void put_decoded(const char *p, const char *end, const char *readable) noexcept {
#if defined(__SSE2__)
    const size_t n = static_cast<size_t>(end - p);
    if (failed_ || n == 0) return;
    if (readable - p < static_cast<ptrdiff_t>(n + 15)) return put_decoded(p, end);
    if (b_->cap - b_->len <= n + 16 && docx_buf_reserve(b_, static_cast<size_t>(b_->len) + n + 17) != 0) {
      failed_ = true;
      return;
    }
    char *w = b_->data + b_->len;
    const __m128i amp = _mm_set1_epi8('&');
    for (size_t i = 0; i < n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(w + i), v);
      unsigned refs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, amp)));
      if (n - i < 16) refs &= (1u << (n - i)) - 1;
      if (refs) {
        // The bytes before it are in place; the decoder writes the rest.
        const size_t at = i + static_cast<size_t>(__builtin_ctz(refs));
        b_->len += at + decode_into(p + at, n - at, w + at);
        b_->data[b_->len] = '\0';
        return;
      }
    }
    b_->len += n;
    b_->data[b_->len] = '\0';
#else
    (void)readable;
    put_decoded(p, end);
#endif
  }

  // Takes on another sink's failure, so text built in a scratch area and
  // lost there counts as lost here.
  void take_failure(const Sink &other) noexcept { failed_ = failed_ || other.failed_; }
  // Appends another sink's text and takes on its failure.
  void put(const Sink &other) noexcept {
    take_failure(other);
    put(other.view());
  }

  std::string_view view() const noexcept {
    return b_->data ? std::string_view(b_->data, static_cast<size_t>(b_->len)) : std::string_view();
  }
  size_t size() const noexcept { return static_cast<size_t>(b_->len); }
  bool empty() const noexcept { return b_->len == 0; }
  char back() const noexcept { return b_->data[b_->len - 1]; }

  // Makes room for n more bytes at the end and returns where they go, for
  // the caller to fill before anyone reads the text; null (and the sink
  // failed) when memory ran out.
  char *extend(size_t n) noexcept {
    if (failed_ || docx_buf_reserve(b_, static_cast<size_t>(b_->len) + n + 1) != 0) {
      failed_ = true;
      return nullptr;
    }
    char *at = b_->data + b_->len;
    b_->len += n;
    b_->data[b_->len] = '\0';
    return at;
  }

  // Cuts the text back to its first n bytes (n at most its size).
  void truncate(size_t n) noexcept {
    if (n >= b_->len) return;
    b_->len = n;
    b_->data[n] = '\0';
  }

  // Empties the text for reuse as a scratch area; the failure stays.
  void clear() noexcept { docx_buf_clear(b_); }

  bool failed() const noexcept { return failed_; }
  // Records a failure met outside the sink (memory ran out elsewhere).
  void fail() noexcept { failed_ = true; }

 private:
  docx_buf *b_;
  bool failed_ = false;
};

// The common end of every builder: 0, or -1 with "out of memory" when any
// piece was lost.
inline int sink_result(const Sink &s) noexcept {
  if (!s.failed()) return 0;
  docx_set_error("out of memory");
  return -1;
}

}  // namespace fdx

#endif
