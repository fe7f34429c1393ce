// The file a written package goes to. libzip writes the archive through a
// source of ours rather than its own file source, for three reasons that
// together cost more than a small document takes to build and compress:
// libzip names its temporary file with a cryptographic random generator
// (loading and configuring OpenSSL on the first call), writes through a
// 4 KiB stdio buffer, and reads back what it wrote whenever it seeks to
// finish an entry's header.
//
// What stays as libzip had it: the package goes to a temporary file beside
// the output, "<name>.XXXXXX", created exclusively, and is renamed over the
// output only once all of it is written. A failure at any step removes the
// temporary and leaves the output path as it was. A new file gets 0666
// less the umask; a replaced file keeps its permission bits, and its owner
// and group where the process may set them.
//
// An output path that is a symbolic link stays one: the file it leads to
// is replaced, with the temporary beside that file. Names are used
// relative to the directory they stand in, so a temporary name never makes
// a legal output path too long: a name near the longest a directory
// allows is shortened in its temporary form.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "common/owners.h"
#include "package/package.h"

namespace {

using fdx::MallocPtr;

// Writes are gathered here and reach the file in calls of up to this size.
// A package that fits reaches the disk in one write; a larger one costs
// this much memory, not its own size.
constexpr size_t kWindow = size_t{1} << 20;

constexpr mode_t kNewFileMode = 0666;  // less the umask, which open() applies
constexpr size_t kNameMax = NAME_MAX;  // bytes of one name in a directory
constexpr int kMaxLinks = 40;          // links followed, as the kernel does
constexpr std::string_view kNameChars = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kNameSuffix = 6;
constexpr int kNameTries = 100;

// Why the last output of this thread could not be created: an error
// number, or kNotRegular. 0 when unknown.
constexpr int kNotRegular = -1;
thread_local int g_create_failure = 0;

// The file an output path leads to: its directory (open, for the *at
// calls) and its name there, and what stands there now.
struct Target {
  fdx::FileDescriptor dir;
  std::string name;
  bool exists = false;
  struct stat st {};
};

// Records why the output cannot be created; false.
bool refuse(int why) {
  g_create_failure = why;
  return false;
}

// Follows symbolic links from `path` to the file they lead to, which may
// not exist yet (a new file is created where a dangling link points).
// False, with the reason recorded, when nothing can be written there.
bool resolve_target(const char *path, Target *t) {
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return refuse(errno);
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) return refuse(S_ISDIR(st.st_mode) ? EISDIR : kNotRegular);
      t->exists = true;
      t->st = st;
      break;
    }
    if (hops == kMaxLinks) return refuse(ELOOP);
    char link[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), link, sizeof link);
    if (n < 0) return refuse(errno);
    if (static_cast<size_t>(n) == sizeof link) return refuse(ENAMETOOLONG);
    const std::string_view target(link, static_cast<size_t>(n));
    // A relative target is relative to the link's own directory.
    const size_t slash = at.rfind('/');
    if (target.starts_with('/') || slash == std::string::npos) {
      at.assign(target);
    } else {
      at.resize(slash + 1);
      at += target;
    }
  }
  const size_t slash = at.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
  t->name = slash == std::string::npos ? at : at.substr(slash + 1);
  if (t->name.empty()) return refuse(EISDIR);  // "dir/" names no file
  t->dir = fdx::FileDescriptor(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return t->dir ? true : refuse(errno);
}

// Writes all n bytes at offset `at`, through short writes and signals.
bool pwrite_all(int fd, const char *p, size_t n, uint64_t at) {
  while (n) {
    const ssize_t w = pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
    at += static_cast<uint64_t>(w);
  }
  return true;
}

// A seed for the temporary names. Names only need to differ from what is
// already in the directory: creation is exclusive and retried, so no
// secret randomness is needed, and the kernel's pool is read without
// blocking, with the clock and the process standing in when it cannot be.
uint64_t name_seed() {
  uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 30) ^
         (static_cast<uint64_t>(getpid()) << 48);
}

uint64_t mix(uint64_t x) {  // splitmix64's finaliser
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The archive's output, as libzip's write commands drive it. Bytes
// [base_, base_ + len_) of the file wait in the window; a write that does
// not continue or overlap them sends them out first. libzip writes forward
// except for one step back per entry to finish its local header, so the
// window seldom leaves the end of the file.
class Output {
 public:
  explicit Output(Target target) : target_(std::move(target)) { zip_error_init(&error_); }
  ~Output() {
    discard();
    zip_error_fini(&error_);
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  zip_error_t *error() { return &error_; }

  bool begin() {
    discard();
    window_.reset(static_cast<char *>(std::malloc(kWindow)));
    if (!window_) return fail(ZIP_ER_MEMORY, 0);
    if (!create_temporary()) return false;
    pos_ = base_ = end_ = 0;
    len_ = 0;
    return true;
  }

  bool write(const char *p, size_t n) {
    if (fd_ < 0) return fail(ZIP_ER_INTERNAL, 0);
    if ((pos_ < base_ || pos_ > base_ + len_) && !flush()) return false;
    size_t off = static_cast<size_t>(pos_ - base_);
    if (off + n > kWindow) {
      if (!flush()) return false;
      off = 0;
      if (n >= kWindow) {
        if (!pwrite_all(fd_, p, n, pos_)) return fail(ZIP_ER_WRITE, errno);
        advance(n);
        base_ = pos_;
        return true;
      }
    }
    std::memcpy(window_.get() + off, p, n);
    if (off + n > len_) len_ = off + n;
    advance(n);
    return true;
  }

  bool seek(void *args, zip_uint64_t len) {
    const zip_int64_t to = zip_source_seek_compute_offset(pos_, end_, args, len, &error_);
    if (to < 0) return false;
    pos_ = static_cast<uint64_t>(to);
    return true;
  }

  zip_int64_t tell() const { return static_cast<zip_int64_t>(pos_); }

  bool commit() {
    if (fd_ < 0) return fail(ZIP_ER_INTERNAL, 0);
    if (!flush()) return false;
    window_.reset();
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return fail(ZIP_ER_CLOSE, errno);
    if (renameat(dir(), temp_.c_str(), dir(), target_.name.c_str()) != 0) return fail(ZIP_ER_RENAME, errno);
    temp_.clear();
    return true;
  }

  // Closes and removes the temporary file, if one is open.
  void discard() {
    window_.reset();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlinkat(dir(), temp_.c_str(), 0);
    temp_.clear();
  }

  bool remove_output() {
    if (unlinkat(dir(), target_.name.c_str(), 0) != 0) return fail(ZIP_ER_REMOVE, errno);
    return true;
  }

  bool fail(int zip_code, int sys_code) {
    zip_error_set(&error_, zip_code, sys_code);
    return false;
  }

 private:
  int dir() const { return target_.dir.get(); }

  bool create_temporary() {
    const uint64_t seed = name_seed();
    // "<name>.XXXXXX", the name cut (by bytes) to leave room for the suffix.
    const size_t room = kNameMax - 1 - kNameSuffix;
    temp_.assign(target_.name, 0, std::min(target_.name.size(), room));
    temp_ += '.';
    const size_t stem = temp_.size();
    temp_.append(kNameSuffix, 'x');
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
      uint64_t bits = mix(seed + static_cast<uint64_t>(attempt));
      for (size_t k = 0; k < kNameSuffix; ++k, bits /= kNameChars.size())
        temp_[stem + k] = kNameChars[bits % kNameChars.size()];
      const bool replaces = target_.exists;
      const mode_t mode = target_.st.st_mode & 07777;
      fd_ = openat(dir(), temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? mode : kNewFileMode);
      if (fd_ >= 0) {
        if (replaces) {
          // The owner first, which may clear set-id bits; then the mode,
          // whole (open() applied the umask). A process that may not give
          // the file away keeps it as its own.
          (void)fchown(fd_, target_.st.st_uid, target_.st.st_gid);
          (void)fchmod(fd_, mode);
        }
        return true;
      }
      if (errno != EEXIST) break;
    }
    const int err = errno;
    temp_.clear();
    g_create_failure = err;
    return fail(ZIP_ER_TMPOPEN, err);
  }

  bool flush() {
    if (len_ && !pwrite_all(fd_, window_.get(), len_, base_)) return fail(ZIP_ER_WRITE, errno);
    len_ = 0;
    base_ = pos_;
    return true;
  }

  void advance(size_t n) {
    pos_ += n;
    if (pos_ > end_) end_ = pos_;
  }

  Target target_;
  zip_error_t error_;
  std::string temp_;  // empty while no temporary file exists
  int fd_ = -1;
  MallocPtr<char> window_;
  uint64_t base_ = 0;  // file offset of the window's first byte
  size_t len_ = 0;     // bytes pending in the window
  uint64_t pos_ = 0;   // where the next write goes
  uint64_t end_ = 0;   // the file's length once the window is out
};

zip_int64_t output_source(void *ud, void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto *out = static_cast<Output *>(ud);
  switch (cmd) {
    case ZIP_SOURCE_STAT:
      // Whatever stands at the path is replaced, never read: libzip takes
      // this answer for "no such file" and starts an empty archive.
      out->fail(ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_BEGIN_WRITE:
      return out->begin() ? 0 : -1;
    case ZIP_SOURCE_WRITE:
      return out->write(static_cast<const char *>(data), static_cast<size_t>(len))
                 ? static_cast<zip_int64_t>(len)
                 : -1;
    case ZIP_SOURCE_SEEK_WRITE:
      return out->seek(data, len) ? 0 : -1;
    case ZIP_SOURCE_TELL_WRITE:
      return out->tell();
    case ZIP_SOURCE_COMMIT_WRITE:
      if (out->commit()) return 0;
      out->discard();
      return -1;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      out->discard();
      return 0;
    case ZIP_SOURCE_REMOVE:
      // What libzip asks for when closing an archive with no entries; every
      // package written here has some.
      return out->remove_output() ? 0 : -1;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(out->error(), data, len);
    case ZIP_SOURCE_FREE:
      delete out;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // libzip opens an archive for writing only over a source that claims
      // the whole writable set; the reading half is never asked for.
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      out->fail(ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

namespace fdx {

ZipPtr open_output_archive(const char *out_path) noexcept {
  g_create_failure = 0;
  if (!out_path || !*out_path) {
    g_create_failure = ENOENT;
    return nullptr;
  }
  Output *out = nullptr;
  try {
    // Only a regular file (or a link to one) is replaced: a directory, a
    // device or a pipe at the path is refused before anything is created.
    Target target;
    if (!resolve_target(out_path, &target)) return nullptr;
    out = new Output(std::move(target));
  } catch (const std::bad_alloc &) {
    g_create_failure = ENOMEM;
    return nullptr;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *src = zip_source_function_create(output_source, out, &error);
  if (!src) {
    delete out;
    zip_error_fini(&error);
    return nullptr;
  }
  // From here the source owns `out` and frees it with itself.
  zip_t *za = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) zip_source_free(src);
  zip_error_fini(&error);
  return ZipPtr(za);
}

const char *output_failure_reason() noexcept {
  if (g_create_failure == kNotRegular) return "not a regular file";
  return g_create_failure ? std::strerror(g_create_failure) : nullptr;
}

}  // namespace fdx
