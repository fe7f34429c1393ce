// The helpers the checks lend to the work functions: a thread of their own,
// or none, the work run at once (the way a helper may take it).
#ifndef FENNWICK_TESTS_INTERNAL_HELPERS_H
#define FENNWICK_TESTS_INTERNAL_HELPERS_H

#include <thread>

#include "common/helper_thread.h"

namespace testing_helpers {

class OwnThread {
 public:
  fdx::HelperThread helper() { return {&OwnThread::start, &OwnThread::wait, this}; }

 private:
  static void start(void *self, void (*work)(void *), void *arg) {
    static_cast<OwnThread *>(self)->thread_ = std::thread(work, arg);
  }
  static void wait(void *self) { static_cast<OwnThread *>(self)->thread_.join(); }
  std::thread thread_;
};

inline fdx::HelperThread at_once() {
  return {[](void *, void (*work)(void *), void *arg) { work(arg); }, [](void *) {}, nullptr};
}

}  // namespace testing_helpers

#endif
