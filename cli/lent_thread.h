// The second thread the command lends to the library's work functions.
#ifndef FENNWICK_CLI_LENT_THREAD_H
#define FENNWICK_CLI_LENT_THREAD_H

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/helper_thread.h"

namespace cli {

// Started before the work that will use it, so that it is up and running by
// then: a new thread takes a good part of a millisecond to get going (the
// process's second malloc arena, its first pages), which is all the time a
// small document's deflate leaves. It takes one piece of work at a time;
// where no thread can be had, the work runs at once on the caller's.
class LentThread {
 public:
  LentThread();
  ~LentThread();
  LentThread(const LentThread &) = delete;
  LentThread &operator=(const LentThread &) = delete;

  fdx::HelperThread helper() { return {&LentThread::start, &LentThread::wait, this}; }

 private:
  static void start(void *self, void (*work)(void *), void *arg);
  static void wait(void *self);
  void serve();

  std::mutex lock_;
  std::condition_variable changed_;
  void (*work_)(void *) = nullptr;  // the work handed over and not yet done
  void *arg_ = nullptr;
  bool quit_ = false;
  std::thread thread_;  // last: it starts once the rest is set up
};

// A LentThread for work that is large enough to gain from one, else none.
class Lending {
 public:
  explicit Lending(bool worth_it) {
    if (!worth_it) return;
    thread_.emplace();
    helper_ = thread_->helper();
  }
  const fdx::HelperThread *helper() const { return thread_ ? &helper_ : nullptr; }

 private:
  std::optional<LentThread> thread_;
  fdx::HelperThread helper_{};
};

}  // namespace cli

#endif
