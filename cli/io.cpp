#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fennwick_docx.h"
#include "package/package.h"

namespace cli {
namespace {

// errno of the first failed write to stdout; later calls may overwrite errno.
int g_stdout_errno = 0;

}  // namespace

bool is_stdin(const char *path) { return !path || std::strcmp(path, "-") == 0; }

std::string input_name(const char *path) { return is_stdin(path) ? "standard input" : path; }

bool read_input(const char *path, size_t limit, Input &out, std::string &error) {
  const bool from_stdin = is_stdin(path);
  const std::string name = input_name(path);
  const int fd = from_stdin ? STDIN_FILENO : ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open file: " + name + " (" + std::strerror(errno) + ")";
    return false;
  }
  const auto too_large = [&] { return "file exceeds " + std::to_string(limit >> 20) + "MB limit: " + name; };
  // Reads straight into the block. A regular file tells its size, so the
  // block is sized once (and one too large is refused unread); a pipe grows
  // it by doubling, never past the limit and the one byte that shows the
  // limit was passed. One byte of room past the known size lets the read
  // that sees the end come back without growing.
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {  // worded as the library words it
    if (!from_stdin) ::close(fd);
    error = "cannot open file: " + name + " (" + std::strerror(EISDIR) + ")";
    return false;
  }
  size_t room = size_t{1} << 16;
  bool ok = true;
  if (known && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<uint64_t>(st.st_size) > limit) {
      error = too_large();
      ok = false;
    }
    room = static_cast<size_t>(st.st_size) + 1;
  }
  const size_t most = limit == SIZE_MAX ? limit - 1 : limit + 1;  // content bytes ever held
  room = std::min(room, most);
  fdx::MallocPtr<char> block;
  size_t cap = 0, used = 0;
  while (ok) {
    if (used == cap) {
      const size_t grown = !cap ? room : cap > most / 2 ? most : 2 * cap;
      char *p = static_cast<char *>(std::realloc(block.get(), grown + 1));
      if (!p) {
        error = "out of memory reading " + name;
        ok = false;
        break;
      }
      block.release();
      block.reset(p);
      cap = grown;
    }
    const ssize_t n = ::read(fd, block.get() + used, cap - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
      if (used > limit) {
        error = too_large();
        ok = false;
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = "cannot read file: " + name + " (" + std::strerror(errno) + ")";
      ok = false;
    }
  }
  if (!from_stdin) ::close(fd);
  if (!ok) return false;
  block.get()[used] = '\0';
  out.data = std::move(block);
  out.len = used;
  return true;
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
  const std::string_view text = docx_last_error();
  // The library's message names the output; the command adds why it could
  // not be created, as its read errors say why a file could not be read.
  constexpr std::string_view kCannotCreate = "cannot create output: ";
  const char *reason = fdx::output_failure_reason();
  if (text.starts_with(kCannotCreate) && reason) return fail(std::string(text) + " (" + reason + ")");
  return fail(!text.empty() ? text : fallback);
}

}  // namespace cli
