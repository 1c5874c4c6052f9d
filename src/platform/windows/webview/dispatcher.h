#pragma once
// The one way onto the window's thread. Whatever another thread asks of the window or the web
// view (show, resize, quit, a reply or an event for the page) is posted here and runs on the
// window's thread, from its message loop, in the order it was posted.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace platform::shell {

class Dispatcher {
 public:
  // The window message that carries the wake-up; the window procedure answers it with runPending.
  static constexpr UINT kMessage = WM_APP + 1;

  // From the window's thread, once the window exists. Posts before this are dropped.
  void attach(HWND window);
  // From any thread.
  void post(std::function<void()> fn);
  // From the window's thread: runs everything posted so far.
  void runPending();
  // From the window's thread, before the window goes: what is still queued and every later post
  // is dropped.
  void detach();

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  HWND window_ = nullptr;
  bool wakePosted_ = false;  // one wake-up message in flight serves the whole queue
};

}  // namespace platform::shell
