// A directory that a batch run writes its outputs into, mirroring the
// tree of its inputs.
#ifndef FENNWICK_CLI_OUTPUT_TREE_H
#define FENNWICK_CLI_OUTPUT_TREE_H

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cli {

class OutputTree {
 public:
  OutputTree() = default;
  ~OutputTree();
  OutputTree(const OutputTree &) = delete;
  OutputTree &operator=(const OutputTree &) = delete;

  // Opens `root`, creating it (and its missing parents) when it does not
  // exist. False with `error` set when that fails.
  bool open(const char *root, std::string &error);

  // Writes `bytes` to ROOT/RELATIVE, creating the directories on the way.
  // The file appears whole or not at all: it is written under a temporary
  // name beside it and renamed into place, so an interrupted run leaves no
  // partial output. Every step goes through the directories opened one by
  // one from the root, without following links, so no name and no link
  // planted in the tree can put an output outside it. Thread-safe. On
  // failure returns false with `error` naming the output.
  bool write(std::string_view relative, std::string_view bytes, std::string &error) const;

  const std::string &root() const { return root_; }

 private:
  // The directory `dir` below the root (its names between slashes), made
  // where missing and opened name by name; -1 with `err` set on failure.
  // The descriptor is the tree's, kept for later writes, unless `owned`
  // says the caller must close it (once kept_ is full).
  int open_dir(std::string_view dir, bool &owned, int &err) const;

  int root_fd_ = -1;
  std::string root_;
  std::string pid_;  // in every temporary name
  // The directories written into so far, by their path below the root,
  // opened once for the run: making each directory again for every output
  // took the lock of the directory above it each time (mkdirat takes it
  // also when the directory exists), shared by all the writing threads.
  mutable std::mutex kept_lock_;
  mutable std::unordered_map<std::string, int> kept_;
};

}  // namespace cli

#endif
