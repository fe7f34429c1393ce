// Checks of produced documents by independent tools: libxml2's xmllint for
// well-formedness (namespaces included) and python-docx for what a real
// reader sees.
#ifndef FDX_TESTS_DOC_CHECKS_H
#define FDX_TESTS_DOC_CHECKS_H

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zip_fixture.h"

namespace checks {

// The opening and closing of every document.xml the library builds from
// scratch, spelled out here independently of the library's own constants.
inline const std::string kPrologue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
inline const std::string kClosing =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr></w:body></w:document>";

// Runs a shell command; returns its stdout and stderr together and sets
// *status to its exit status (-1 when it did not exit normally).
inline std::string run_command(const std::string &cmd, int *status) {
  std::string out;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string quoted(const std::string &path) { return "'" + path + "'"; }

// xmllint exits 0 on namespace errors (an undeclared prefix), so any output
// at all counts as a failure.
inline void expect_well_formed_files(const std::vector<std::string> &paths) {
  std::string cmd = "xmllint --noout --nonet";
  for (const std::string &p : paths) cmd += " " + quoted(p);
  int status = 0;
  std::string out = run_command(cmd, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
}

inline void expect_well_formed(const std::string &xml) {
  fixture::TempDir dir;
  const std::string path = dir.file("document.xml");
  fixture::write_file(path, xml);
  expect_well_formed_files({path});
}

// What python-docx reads from a package, one JSON line per body item (see
// tests/python_docx_check.py).
inline std::string python_docx_view(const std::string &docx_path) {
  int status = 0;
  std::string out = run_command("/usr/bin/python3 " FDX_SOURCE_DIR "/tests/python_docx_check.py " +
                                    quoted(docx_path),
                                &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// Whether an address-space limit means what it says: sanitizers reserve
// vast shadow regions and valgrind manages memory itself.
inline bool address_space_limits_work() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#else
  return !RUNNING_ON_VALGRIND;
#endif
}

// Runs `work` in a child process that may map at most `headroom` bytes more
// than it has at the start, and returns what `work` returned (-1 when the
// child did not exit normally).
template <class F>
int with_memory_headroom(size_t headroom, F work) {
  pid_t pid = fork();
  if (pid == 0) {
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + headroom;
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(99);
    _exit(work());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace checks

#endif
