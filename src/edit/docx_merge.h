// Merging, input by input: what the JSON list of docx_merge drives, and what
// the command drives straight from its operands.
#ifndef FENNWICK_DOCX_MERGE_H
#define FENNWICK_DOCX_MERGE_H

#include <cstddef>
#include <memory>

#include "common/helper_thread.h"

namespace fdx {

// Gathers the bodies of the inputs added, in order, then writes them as one
// package. Nothing is written before write(): a failed add() leaves the
// output path untouched. add() and write() return 0, or -1 with the
// message of the step that failed; either may throw std::bad_alloc.
class MergeJob {
 public:
  MergeJob();
  ~MergeJob();
  MergeJob(const MergeJob &) = delete;
  MergeJob &operator=(const MergeJob &) = delete;

  // Reads the package at `path` and appends its inner body.
  int add(const char *path);
  // The bytes of the bodies added so far.
  size_t size() const noexcept;
  // Writes the joined bodies inside a fresh skeleton to `out_path`; a
  // helper, when given, deflates the first half of a large document part.
  int write(const char *out_path, const HelperThread *helper = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fdx

#endif
