// A second thread that a caller may lend to an operation. The library
// starts no threads of its own: the command lends one where a large
// document's work falls into two independent parts.
#ifndef FENNWICK_HELPER_THREAD_H
#define FENNWICK_HELPER_THREAD_H

namespace fdx {

struct HelperThread {
  // Runs work(arg), on another thread or at once; wait() returns once it
  // has run. work must not throw, and sets any error text on the thread
  // that runs it.
  void (*start)(void *context, void (*work)(void *), void *arg);
  void (*wait)(void *context);
  void *context;
};

}  // namespace fdx

#endif
