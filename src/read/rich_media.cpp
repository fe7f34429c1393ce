// Writing the pictures the rich reading refers to into a directory, under
// the relative paths the Markdown names them by.
//
// Every name comes from the package, so none is trusted: a path must be
// plain relative names (safe_relative_path), every directory on the way is
// opened with O_NOFOLLOW below a descriptor of the one above it, and the
// file itself is created with O_NOFOLLOW, so neither "..", an absolute
// name nor a symbolic link planted in the directory can lead a write
// outside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fennwick_docx.h"
#include "read/rich_media.h"
#include "read/rich_render.h"

namespace fdx::rich {

namespace {

class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd &operator=(Fd &&o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes one file below root; false with the error text set.
bool write_one(int root, const std::string &dir, const std::string &path, std::string_view bytes) {
  Fd at(::dup(root));
  if (at.get() < 0) {
    docx_set_error("cannot write media file: %s/%s (%s)", dir.c_str(), path.c_str(), std::strerror(errno));
    return false;
  }
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string name = path.substr(start, slash - start);
    if (::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      docx_set_error("cannot write media file: %s/%s (%s)", dir.c_str(), path.c_str(), std::strerror(errno));
      return false;
    }
    Fd next(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      docx_set_error("cannot write media file: %s/%s (%s)", dir.c_str(), path.c_str(), std::strerror(errno));
      return false;
    }
    at = std::move(next);
  }
  const std::string leaf = path.substr(start);
  Fd f(::openat(at.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (f.get() < 0 || !write_all(f.get(), bytes)) {
    docx_set_error("cannot write media file: %s/%s (%s)", dir.c_str(), path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int extract_media(const Parts &parts, const char *dir) {
  Rendered r;
  render(parts, kAll, r);
  if (::mkdir(dir, 0777) != 0 && errno != EEXIST) {
    docx_set_error("cannot create directory: %s (%s)", dir, std::strerror(errno));
    return -1;
  }
  Fd root(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    docx_set_error("cannot open directory: %s (%s)", dir, std::strerror(errno));
    return -1;
  }
  int written = 0;
  for (const MediaRef &m : r.media) {
    if (!safe_relative_path(m.path)) {
      // Left out, not fatal: the other pictures are still wanted.
      docx_set_error("unsafe media path left out: %s", m.path.c_str());
      continue;
    }
    const std::string_view bytes = parts.part(m.part);
    if (bytes.empty() && !parts.has_part(m.part)) continue;
    if (!write_one(root.get(), dir, m.path, bytes)) return -1;
    ++written;
  }
  return written;
}

}  // namespace fdx::rich
