#include "output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

// Directories kept open at most, well inside the usual limit of 1024
// descriptors; a tree with more opens the rest for each write.
constexpr size_t kKeptDirs = 256;

bool is_plain_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// Gives the unnamed file open at `fd` the name `name` in `dir`, through
// its entry under /proc (linking it by the descriptor itself needs a
// privilege). False with errno set: EEXIST when the name is taken.
bool link_unnamed(int fd, int dir, const std::string &name) {
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

OutputTree::~OutputTree() {
  for (const auto &kept : kept_) ::close(kept.second);
  if (root_fd_ >= 0) ::close(root_fd_);
}

bool OutputTree::open(const char *root, std::string &error) {
  root_ = root;
  if (!make_root(root_) || (root_fd_ = ::open(root, kDirFlags)) < 0) {
    error = "cannot open output directory: " + root_ + " (" + std::strerror(errno) + ")";
    return false;
  }
  pid_ = std::to_string(::getpid());
  return true;
}

int OutputTree::open_dir(std::string_view dir, bool &owned, int &err) const {
  owned = false;
  if (dir.empty()) return root_fd_;
  const std::string key(dir);
  {
    std::lock_guard<std::mutex> lock(kept_lock_);
    const auto at = kept_.find(key);
    if (at != kept_.end()) return at->second;
  }
  const size_t slash = dir.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : dir.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? dir : dir.substr(slash + 1));
  if (!is_plain_name(name) || slash == 0) {
    err = EINVAL;
    return -1;
  }
  bool parent_owned;
  const int above = open_dir(parent, parent_owned, err);
  if (above < 0) return -1;
  const Fd parent_owner(parent_owned ? above : -1);
  if (::mkdirat(above, name.c_str(), 0777) != 0 && errno != EEXIST) {
    err = errno;
    return -1;
  }
  Fd opened(::openat(above, name.c_str(), kDirFlags | O_NOFOLLOW));
  if (opened.get() < 0) {
    err = errno == ELOOP ? ENOTDIR : errno;
    return -1;
  }
  std::lock_guard<std::mutex> lock(kept_lock_);
  // Another thread may have opened it meanwhile: the first one kept serves.
  const auto at = kept_.find(key);
  if (at != kept_.end()) return at->second;
  if (kept_.size() >= kKeptDirs) {
    owned = true;
    return opened.release();
  }
  return kept_.emplace(key, opened.release()).first->second;
}

bool OutputTree::write(std::string_view relative, std::string_view bytes, std::string &error) const {
  const std::string shown = root_ + (root_.empty() || root_.back() == '/' ? "" : "/") + std::string(relative);
  auto failed = [&](int err) {
    error = "cannot write " + shown + " (" + std::strerror(err) + ")";
    return false;
  };
  // Each name between slashes is one directory entry; "." and ".." would
  // step out of the place the path names, and the walk never makes them.
  const size_t slash = relative.rfind('/');
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  if (!is_plain_name(name) || slash == 0) return failed(EINVAL);
  int err = 0;
  bool owned;
  const int dir = open_dir(slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash), owned, err);
  if (dir < 0) return failed(err);
  const Fd dir_owner(owned ? dir : -1);

  // Written unnamed where the file system allows it, then linked under its
  // name: one change to the directory rather than two (the temporary name
  // made, then renamed), each taking the directory's lock, which all the
  // threads writing into that directory share. Unnamed, an interrupted
  // write leaves nothing behind. A name that exists already (a run into
  // the tree of an earlier one) is replaced through a temporary name, as
  // where the file system cannot write unnamed files.
  Fd file(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (file.get() >= 0) {
    if (!write_all(file.get(), bytes)) return failed(errno);
    if (link_unnamed(file.get(), dir, name)) {
      if (::close(file.release()) == 0) return true;
      err = errno;
      ::unlinkat(dir, name.c_str(), 0);
      return failed(err);
    }
    if (errno != EEXIST) file.reset(-1);  // no way to link it: written again below
  }
  const std::string temp = ".fennwick-" + pid_ + "-" +
                           std::to_string(g_temp_counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
  if (file.get() >= 0) {
    if (!link_unnamed(file.get(), dir, temp)) return failed(errno);
  } else {
    file.reset(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) return failed(errno);
    if (!write_all(file.get(), bytes)) err = errno;
  }
  if (::close(file.release()) != 0 && !err) err = errno;
  if (!err && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) err = errno;
  if (err) {
    ::unlinkat(dir, temp.c_str(), 0);
    return failed(err);
  }
  return true;
}

}  // namespace cli
