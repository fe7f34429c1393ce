// Small RAII owners for the C-style blocks the library hands around.
#ifndef FENNWICK_OWNERS_H
#define FENNWICK_OWNERS_H

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "fennwick_docx.h"

namespace fdx {

struct FreeDeleter {
  void operator()(void *p) const noexcept { std::free(p); }
};

// A malloc'd block, released with free().
template <class T = char>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// A docx_buf that is freed when it leaves scope. release() hands the
// storage on (as a malloc'd block) and leaves the buffer empty.
class Buf {
 public:
  Buf() noexcept { docx_buf_init(&b_); }
  ~Buf() { docx_buf_free(&b_); }
  Buf(const Buf &) = delete;
  Buf &operator=(const Buf &) = delete;

  docx_buf *get() noexcept { return &b_; }
  docx_buf *operator->() noexcept { return &b_; }
  const char *data() const noexcept { return b_.data ? b_.data : ""; }
  size_t size() const noexcept { return static_cast<size_t>(b_.len); }

 private:
  docx_buf b_;
};

// A file descriptor, closed when it leaves scope; -1 holds none.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor &operator=(FileDescriptor &&other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace fdx

#endif
