#pragma once
// Runs the page's calls off the window's thread, several at once. Threads start when a call finds
// none free and end after a while without work, so a window left alone holds none.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/thread_name.h"

namespace platform::shell {

class CallPool {
 public:
  // A call thread left without work this long ends; the next call starts one again.
  static constexpr auto kIdle = std::chrono::seconds(10);

  explicit CallPool(int maxThreads) : max_(maxThreads) {}

  void post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    if (idle_ > 0) {
      wake_.notify_one();
      return;
    }
    if (threads_ >= max_) return;  // a busy thread takes it next
    try {
      std::thread([this] {
        platform::nameThisThread("ac-call");
        work();
      }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      // No thread to be had now: the call waits for the next one that starts or frees up.
    }
  }

  // Calls already queued still run; waits until every thread has ended. Later posts are dropped.
  void join() {
    std::unique_lock lock(mu_);
    stopping_ = true;
    wake_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        if (stopping_) break;
        ++idle_;
        const bool woken =
            wake_.wait_for(lock, kIdle, [this] { return !queue_.empty() || stopping_; });
        --idle_;
        if (!woken) break;
        continue;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
    --threads_;
    ended_.notify_all();
  }

  const int max_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int idle_ = 0;
  bool stopping_ = false;
};

}  // namespace platform::shell
