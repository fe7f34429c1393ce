/*
 * Stands in for file names that are not UTF-8 with a /proc/self/fd path on a descriptor opened
 * here, and puts the real names back into messages. The descriptors stay open until the object is
 * destroyed, so it must outlive every use of those paths.
 */
#include "path_alias.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json_list.h"

namespace cli {

PathAliases::~PathAliases() {
  for (const Alias &a : aliases_) ::close(a.fd);
}

bool PathAliases::path_for(const char *name, std::string &path, std::string &error) {
  if (is_utf8(name)) {
    path = name;
    return true;
  }
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open file: ") + name + " (" + std::strerror(errno) + ")";
    return false;
  }
  path = "/proc/self/fd/" + std::to_string(fd);
  aliases_.push_back(Alias{fd, path, name});
  return true;
}

std::string PathAliases::restore(std::string_view message) const {
  std::string out(message);
  for (const Alias &a : aliases_) {
    for (size_t at = out.find(a.path); at != std::string::npos; at = out.find(a.path, at)) {
      const size_t end = at + a.path.size();
      // "/proc/self/fd/5" must not match the start of "/proc/self/fd/51".
      if (end < out.size() && out[end] >= '0' && out[end] <= '9') {
        at = end;
        continue;
      }
      out.replace(at, a.path.size(), a.name);
      // Resumes after the inserted name: a name that itself contained this alias's path would
      // otherwise be replaced without end.
      at += a.name.size();
    }
  }
  return out;
}

}  // namespace cli
