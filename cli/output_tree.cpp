#include "output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace cli {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// mkdir -p for the root, which the user names and may reach through links.
bool make_root(const std::string &path) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash == std::string::npos || slash == 0) return false;
  if (!make_root(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Temporary names are unique within the process by the counter and across
// processes by the pid; O_EXCL settles any clash with a stale file.
std::atomic<unsigned long> g_temp_counter{0};

}  // namespace

OutputTree::~OutputTree() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

bool OutputTree::open(const char *root, std::string &error) {
  root_ = root;
  if (!make_root(root_) || (root_fd_ = ::open(root, kDirFlags)) < 0) {
    error = "cannot open output directory: " + root_ + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool OutputTree::write(std::string_view relative, std::string_view bytes, std::string &error) const {
  const std::string shown = root_ + (root_.empty() || root_.back() == '/' ? "" : "/") + std::string(relative);
  auto failed = [&](int err) {
    error = "cannot write " + shown + " (" + std::strerror(err) + ")";
    return false;
  };
  // Each name between slashes is one directory entry; "." and ".." would
  // step out of the place the path names, and the walk never makes them.
  Fd dir(::dup(root_fd_));
  if (dir.get() < 0) return failed(errno);
  std::string_view rest = relative;
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    const std::string name(rest.substr(0, slash));
    if (name.empty() || name == "." || name == "..") return failed(EINVAL);
    if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
    const int next = ::openat(dir.get(), name.c_str(), kDirFlags | O_NOFOLLOW);
    if (next < 0) return failed(errno == ELOOP ? ENOTDIR : errno);
    dir.reset(next);
  }
  const std::string name(rest);
  if (name.empty() || name == "." || name == "..") return failed(EINVAL);

  const std::string temp = ".fennwick-" + std::to_string(::getpid()) + "-" +
                           std::to_string(g_temp_counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
  Fd file(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return failed(errno);
  int err = 0;
  if (!write_all(file.get(), bytes)) err = errno;
  if (::close(file.release()) != 0 && !err) err = errno;
  if (!err && ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) err = errno;
  if (err) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return failed(err);
  }
  return true;
}

}  // namespace cli
