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
#include <string_view>

#include "fennwick_docx.h"
#include "markup.h"

namespace fdx {

class Sink {
 public:
  explicit Sink(docx_buf *b) noexcept : b_(b) {}

  void put(std::string_view s) noexcept {
    if (!failed_ && docx_buf_append(b_, s.data(), s.size()) != 0) failed_ = true;
  }
  void put(char c) noexcept { put(std::string_view(&c, 1)); }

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
