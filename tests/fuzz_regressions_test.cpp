// Inputs the fuzzers found faults with, kept under tests/data/fuzz/. Each
// runs through the path its fuzzer took, in a child process so a crash
// fails the test instead of ending the suite, and so the child's peak
// address-space growth measures what the input made the library allocate.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

constexpr long kMaxGrowthKiB = 64 * 1024;  // far above what any small input needs

long vm_peak_kib() {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmPeak: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// Runs `work` in a child. Exit codes: 0 fine, 1 work failed its own
// checks, 2 the address space grew by more than kMaxGrowthKiB; a signal
// means a crash. Forking gives the child a fresh peak to measure from.
template <class F>
void expect_in_child(const char *what, F &&work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const long before = vm_peak_kib();
    const bool ok = work();
    const long grown = vm_peak_kib() - before;
    if (!ok) _exit(1);
    if (before < 0 || grown > kMaxGrowthKiB) {
      std::fprintf(stderr, "%s: address space grew by %ld KiB\n", what, grown);
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << what << ": child died with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << what << (WEXITSTATUS(status) == 2 ? ": allocated far too much" : ": wrong result");
}

std::string data_file(const char *name) { return std::string(FDX_SOURCE_DIR) + "/tests/data/fuzz/" + name; }

struct PackageCase {
  const char *file;
  const char *why;
  // What extracting docProps/core.xml and word/document.xml must report:
  // "" for success, else the message.
  const char *core_error;
  const char *doc_error;
  bool opens;
};

// Package inputs: the encrypted test, both extractions, then the open and
// every reader, as the package fuzzer runs them.
const PackageCase kPackageCases[] = {
    {"lying-compressed-size.docx",
     "the central directory declares 3.7 GB of compressed data for a 2 KB archive; the raw buffer "
     "was allocated from that figure before any byte was read (its other parts fail their CRC)",
     "missing part in DOCX: docProps/core.xml", "missing part in DOCX: word/document.xml", false},
};

TEST(FuzzRegressions, PackageInputs) {
  for (const PackageCase &c : kPackageCases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.why);
    const std::string path = data_file(c.file);
    const std::string bytes = fixture::read_file(path);
    expect_in_child(c.file, [&] {
      bool ok = true;
      auto check = [&](bool cond, const std::string &msg) {
        if (!cond) std::fprintf(stderr, "%s: %s\n", c.file, msg.c_str());
        ok = ok && cond;
      };
      docx_detect_encrypted(bytes.data(), bytes.size());
      const std::pair<const char *, const char *> parts[] = {{"docProps/core.xml", c.core_error},
                                                             {"word/document.xml", c.doc_error}};
      for (const auto &[name, error] : parts) {
        docx_clear_error();
        size_t len = 0;
        char *part = docx_zip_extract(bytes.data(), bytes.size(), name, &len);
        check((part != nullptr) == (*error == '\0'), std::string("extracting ") + name);
        check(std::string(docx_last_error()) == error, std::string("message: ") + docx_last_error());
        std::free(part);
      }
      const int h = docx_open(path.c_str());
      check((h >= 0) == c.opens, std::string("open: ") + docx_last_error());
      if (h >= 0) {
        docx_content(h, 0);
        docx_content(h, 1);
        docx_tables(h);
        docx_info(h);
        docx_close(h);
      }
      return ok;
    });
  }
}

}  // namespace
