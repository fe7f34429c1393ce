// File names that a JSON string cannot carry. Linux names are any bytes but
// NUL and "/", while JSON text is UTF-8; a name that is not valid UTF-8 is
// opened here and handed to the library as /proc/self/fd/N instead, and the
// library's messages are mapped back to the real name.
#ifndef FENNWICK_CLI_PATH_ALIAS_H
#define FENNWICK_CLI_PATH_ALIAS_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

class PathAliases {
 public:
  PathAliases() = default;
  ~PathAliases();
  PathAliases(const PathAliases &) = delete;
  PathAliases &operator=(const PathAliases &) = delete;

  // The path to give the library for `name`: `name` itself when it is
  // UTF-8, else an alias. False with `error` set when the file behind a
  // non-UTF-8 name cannot be opened.
  bool path_for(const char *name, std::string &path, std::string &error);

  // `message` with every alias replaced by the name it stands for.
  std::string restore(std::string_view message) const;

 private:
  struct Alias {
    int fd;
    std::string path;  // "/proc/self/fd/N"
    std::string name;
  };
  std::vector<Alias> aliases_;
};

}  // namespace cli

#endif
