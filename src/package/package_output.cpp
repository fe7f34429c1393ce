// The file a written package goes to. The archive is written front to back
// (zip_writer.h) through a window of our own, so that a small package
// reaches the disk in one write and a large one in calls of a megabyte.
//
// The package goes to a temporary file beside the output, "<name>.XXXXXX",
// created exclusively, and is renamed over the output only once all of it
// is written. A failure at any step removes the temporary and leaves the
// output path as it was. A new file gets 0666 less the umask; a replaced
// file keeps its permission bits, and its owner and group where the
// process may set them.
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
#include "package/package_output.h"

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

}  // namespace

namespace fdx {

// Bytes [base, base + len) of the file wait in the window; the next write
// goes at base + len, the file being written front to back only.
struct OutputFile::State {
  explicit State(Target t) : target(std::move(t)) {}
  ~State() { discard(); }

  int dir() const { return target.dir.get(); }

  // Closes and removes the temporary file, if one is open.
  void discard() {
    window.reset();
    if (fd >= 0) close(fd);
    fd = -1;
    if (!temp.empty()) unlinkat(dir(), temp.c_str(), 0);
    temp.clear();
  }

  bool create_temporary() {
    const uint64_t seed = name_seed();
    // "<name>.XXXXXX", the name cut (by bytes) to leave room for the suffix.
    const size_t room = kNameMax - 1 - kNameSuffix;
    temp.assign(target.name, 0, std::min(target.name.size(), room));
    temp += '.';
    const size_t stem = temp.size();
    temp.append(kNameSuffix, 'x');
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
      uint64_t bits = mix(seed + static_cast<uint64_t>(attempt));
      for (size_t k = 0; k < kNameSuffix; ++k, bits /= kNameChars.size())
        temp[stem + k] = kNameChars[bits % kNameChars.size()];
      const bool replaces = target.exists;
      const mode_t mode = target.st.st_mode & 07777;
      fd = openat(dir(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? mode : kNewFileMode);
      if (fd >= 0) {
        if (replaces) {
          // The owner first, which may clear set-id bits; then the mode,
          // whole (open() applied the umask). A process that may not give
          // the file away keeps it as its own.
          (void)fchown(fd, target.st.st_uid, target.st.st_gid);
          (void)fchmod(fd, mode);
        }
        return true;
      }
      if (errno != EEXIST) break;
    }
    g_create_failure = errno;
    temp.clear();
    return false;
  }

  bool flush() {
    if (len && !pwrite_all(fd, window.get(), len, base)) return false;
    base += len;
    len = 0;
    return true;
  }

  Target target;
  std::string temp;  // empty while no temporary file exists
  int fd = -1;
  MallocPtr<char> window;
  uint64_t base = 0;  // file offset of the window's first byte
  size_t len = 0;     // bytes pending in the window
};

OutputFile::OutputFile(std::unique_ptr<State> s) noexcept : s_(std::move(s)) {}
OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> OutputFile::open(const char *path) noexcept {
  g_create_failure = 0;
  if (!path || !*path) {
    g_create_failure = ENOENT;
    return nullptr;
  }
  try {
    // Only a regular file (or a link to one) is replaced: a directory, a
    // device or a pipe at the path is refused before anything is created.
    Target target;
    if (!resolve_target(path, &target)) return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(std::make_unique<State>(std::move(target))));
  } catch (const std::bad_alloc &) {
    g_create_failure = ENOMEM;
    return nullptr;
  }
}

OutputFile::Begun OutputFile::begin() noexcept {
  s_->discard();
  s_->window.reset(static_cast<char *>(std::malloc(kWindow)));
  if (!s_->window) return Begun::failed;
  try {
    if (!s_->create_temporary()) return Begun::cannot_create;
  } catch (const std::bad_alloc &) {
    return Begun::failed;
  }
  s_->base = 0;
  s_->len = 0;
  return Begun::ok;
}

bool OutputFile::write(const void *data, size_t n) noexcept {
  State &s = *s_;
  if (s.fd < 0) return false;
  const char *p = static_cast<const char *>(data);
  if (s.len + n > kWindow) {
    if (!s.flush()) return false;
    if (n >= kWindow) {
      if (!pwrite_all(s.fd, p, n, s.base)) return false;
      s.base += n;
      return true;
    }
  }
  std::memcpy(s.window.get() + s.len, p, n);
  s.len += n;
  return true;
}

bool OutputFile::commit() noexcept {
  State &s = *s_;
  if (s.fd < 0) return false;
  bool ok = s.flush();
  s.window.reset();
  const int fd = s.fd;
  s.fd = -1;
  if (close(fd) != 0) ok = false;
  if (ok && renameat(s.dir(), s.temp.c_str(), s.dir(), s.target.name.c_str()) != 0) ok = false;
  if (ok) s.temp.clear();
  s.discard();
  return ok;
}

bool OutputFile::remove_output() noexcept {
  return unlinkat(s_->dir(), s_->target.name.c_str(), 0) == 0;
}


const char *output_failure_reason() noexcept {
  if (g_create_failure == kNotRegular) return "not a regular file";
  return g_create_failure ? std::strerror(g_create_failure) : nullptr;
}

}  // namespace fdx
