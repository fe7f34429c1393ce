// The merge that keeps each document whole: the output starts from the
// first input's package, and every later input's body comes with what it
// refers to (parts, styles, numbering, notes, comments, its sections).
#ifndef FENNWICK_COMPOSE_COMPOSE_H
#define FENNWICK_COMPOSE_COMPOSE_H

#include <cstddef>
#include <memory>

#include "common/helper_thread.h"

namespace fdx {

// Inputs are read and folded in as they are added; nothing is written
// before write(), so a failed add() leaves the output path untouched.
// add() and write() return 0, or -1 with the message of the step that
// failed (naming the input's path); either may throw std::bad_alloc. The
// inputs' packages are held until write(): the parts copied from them are
// copied as they are stored.
class ComposeJob {
 public:
  // `options`: the DOCX_MERGE_* bits, already checked.
  explicit ComposeJob(unsigned options);
  ~ComposeJob();
  ComposeJob(const ComposeJob &) = delete;
  ComposeJob &operator=(const ComposeJob &) = delete;

  int add(const char *path);
  // The bytes of the joined bodies so far.
  size_t size() const noexcept;
  int write(const char *out_path, const HelperThread *helper = nullptr);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace fdx

#endif
