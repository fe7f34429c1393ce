/*
 * Turns a list of operands into inputs handed one at a time to a callback, which can end the run
 * by returning false. A directory is read whole, sorted, then walked recursively: each entry is
 * classed as directory, file or skipped, and a file is passed on only if its name fits. A false
 * from the callback travels up through each level of recursion to the loop over operands. A
 * directory that cannot be opened goes through the same callback, as an input with its error set.
 */
#include "batch_inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace cli {
namespace {

struct DirCloser {
  void operator()(DIR *d) const noexcept { closedir(d); }
};

bool ends_with_nocase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    // Only the name's letter is folded, so the suffix must be given in lower case: "A.DOCX"
    // matches ".docx", but nothing with a capital in the suffix could.
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::string join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// What a directory entry is, links to files counting as files.
enum class Kind { directory, file, skipped };

Kind kind_of(const std::string &path, unsigned char d_type) {
  if (d_type == DT_DIR) return Kind::directory;
  if (d_type == DT_REG) return Kind::file;
  struct stat st;
  // Some file systems leave the type unknown. lstat rather than stat, so that a link shows as a
  // link and reaches the rule for links below.
  if (d_type == DT_UNKNOWN) {
    if (lstat(path.c_str(), &st) != 0) return Kind::file;  // vanished: opening it will say so
    if (S_ISDIR(st.st_mode)) return Kind::directory;
    if (!S_ISLNK(st.st_mode)) return S_ISREG(st.st_mode) ? Kind::file : Kind::skipped;
  } else if (d_type != DT_LNK) {
    return Kind::skipped;  // devices, pipes, sockets
  }
  // A link: a file behind it (or none, which opening reports) is taken; a
  // directory behind it is not walked.
  if (stat(path.c_str(), &st) != 0) return Kind::file;
  return S_ISDIR(st.st_mode) ? Kind::skipped : Kind::file;
}

using Take = std::function<bool(BatchInput &&)>;

// False once `take` has said to stop.
bool walk(const std::string &dir, const std::string &relative, const Take &take) {
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return take({dir, relative, "cannot open directory: " + dir + " (" + std::strerror(errno) + ")"});
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> entries;
  while (const dirent *e = readdir(d.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entries.push_back({e->d_name, e->d_type});
  }
  // Closed before the recursion, so a deep tree holds one directory open at a time, not one per
  // level.
  d.reset();
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
  for (const Entry &e : entries) {
    const std::string path = join(dir, e.name);
    // Empty at the top of a walk, where a separator would give "/a.docx"; below it, "sub" and
    // "a.docx" give "sub/a.docx".
    const std::string rel = relative.empty() ? e.name : relative + "/" + e.name;
    switch (kind_of(path, e.type)) {
      case Kind::directory:
        if (!walk(path, rel, take)) return false;
        break;
      case Kind::file:
        if (is_document_name(e.name) && !take({path, rel, {}})) return false;
        break;
      case Kind::skipped: break;
    }
  }
  return true;
}

// Trailing slashes go first, so "in/a.docx/" gives "a.docx" and not an empty name.
std::string base_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool is_document_name(std::string_view name) {
  return ends_with_nocase(name, ".docx") || ends_with_nocase(name, ".docm") || ends_with_nocase(name, ".dotx");
}

void collect_inputs(const std::vector<const char *> &operands, const Take &take) {
  for (const char *operand : operands) {
    struct stat st;
    // stat follows links, which is why a linked directory is walked when named as an operand
    // though not when met inside a walk.
    const bool more = stat(operand, &st) == 0 && S_ISDIR(st.st_mode) ? walk(operand, "", take)
                                                                      : take({operand, base_name(operand), {}});
    if (!more) return;
  }
}

}  // namespace cli
