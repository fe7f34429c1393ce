/*
 * Runs work on one standing thread, with work_ as the signal: start() sets it, serve() clears it
 * once the work has returned, and wait() sleeps until it is null. Each start() needs its wait()
 * before the next.
 */
#include "lent_thread.h"

#include <system_error>

namespace cli {

LentThread::LentThread() {
  try {
    thread_ = std::thread(&LentThread::serve, this);
  } catch (const std::system_error &) {
    // No thread: start() runs the work itself.
  }
}

LentThread::~LentThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void LentThread::start(void *self, void (*work)(void *), void *arg) {
  auto *t = static_cast<LentThread *>(self);
  if (!t->thread_.joinable()) {
    work(arg);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(t->lock_);
    t->work_ = work;
    t->arg_ = arg;
  }
  t->changed_.notify_all();
}

void LentThread::wait(void *self) {
  auto *t = static_cast<LentThread *>(self);
  std::unique_lock<std::mutex> hold(t->lock_);
  t->changed_.wait(hold, [t] { return t->work_ == nullptr; });
}

void LentThread::serve() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return work_ != nullptr || quit_; });
    // Tests the work, not quit_, so a piece handed over just before destruction is still run
    // before the thread ends.
    if (!work_) return;
    void (*work)(void *) = work_;
    void *arg = arg_;
    hold.unlock();
    work(arg);
    hold.lock();
    work_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace cli
