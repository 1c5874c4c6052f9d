#include "platform/windows/webview/dispatcher.h"

#include <utility>

namespace platform::shell {

void Dispatcher::attach(HWND window) {
  std::lock_guard lock(mu_);
  window_ = window;
}

void Dispatcher::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (!window_) return;
  queue_.push_back(std::move(fn));
  if (wakePosted_) return;
  // A full message queue refuses the wake-up: the next post tries again.
  wakePosted_ = PostMessageW(window_, kMessage, 0, 0) != 0;
}

void Dispatcher::runPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(queue_);
    wakePosted_ = false;
  }
  // Run with the lock released, so a task may itself post; its closure waits for the next batch.
  for (auto& fn : batch) fn();
}

void Dispatcher::detach() {
  std::lock_guard lock(mu_);
  window_ = nullptr;
  queue_.clear();
}

}  // namespace platform::shell
