// Running a write under a file size limit, to see how a write that fails
// part-way leaves the disk.
#ifndef FDX_TESTS_FILE_LIMIT_H
#define FDX_TESTS_FILE_LIMIT_H

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fixture {

// Runs `write` in a child process whose files may not grow beyond `limit`
// bytes. The child exits 0 when `write` returns true; the parent gets that
// status, or -1 when the child did not exit normally.
template <class F>
int with_file_size_limit(rlim_t limit, F write) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);  // writes then fail with EFBIG instead of killing
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(write() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Incompressible letters, so a package holding them is about as large as
// the text.
inline std::string noise(size_t n) {
  std::string s(n, ' ');
  uint32_t x = 12345;
  for (char &c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

}  // namespace fixture

#endif
