#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fennwick_docx.h"

namespace cli {
namespace {

std::string describe(const char *path) { return path ? std::string(path) : std::string("standard input"); }

// errno of the first failed write to stdout; later calls may overwrite errno.
int g_stdout_errno = 0;

}  // namespace

bool read_input(const char *path, std::string &out, std::string &error) {
  const bool from_stdin = !path || std::strcmp(path, "-") == 0;
  if (from_stdin) path = nullptr;
  const int fd = from_stdin ? STDIN_FILENO : ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + describe(path) + " (" + std::strerror(errno) + ")";
    return false;
  }
  // Reads straight into the string. A regular file tells its size, so the
  // string is sized once; a pipe grows it by doubling. One byte of room past
  // the known size lets the read that sees the end come back without growing.
  struct stat st;
  size_t room = 1 << 16;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) room = static_cast<size_t>(st.st_size) + 1;
  out.clear();
  size_t used = 0;
  bool ok = true;
  for (;;) {
    if (out.size() - used < 1) out.resize(std::max(room, 2 * out.size()));
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = "cannot read " + describe(path) + " (" + std::strerror(errno) + ")";
      ok = false;
      break;
    }
  }
  out.resize(used);
  if (!from_stdin) ::close(fd);
  return ok;
}

void print(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() && !g_stdout_errno)
    g_stdout_errno = errno;
}

bool finish_stdout() {
  int err = g_stdout_errno;
  if (std::fflush(stdout) != 0 && !err) err = errno;
  if (!err && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "%s: cannot write standard output (%s)\n", kProgram,
               err ? std::strerror(err) : "write error");
  return false;
}

int fail(std::string_view message) {
  std::fprintf(stderr, "%s: %.*s\n", kProgram, static_cast<int>(message.size()), message.data());
  return 1;
}

int fail_library(std::string_view fallback) {
  const char *text = docx_last_error();
  return fail(*text ? std::string_view(text) : fallback);
}

}  // namespace cli
