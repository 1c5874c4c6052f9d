#pragma once
// The shell on GTK 3 + WebKitGTK 4.1 (X11): the OS's part behind the shell core. Only the main
// thread touches GTK: every request from another thread is posted to the default main context.
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell_core.h"

namespace platform::shell {

// Runs fn on the main thread, from the loop, and wakes the loop. Not g_main_context_invoke: while
// the loop is not running (before it starts, after it ends) that would run fn on the calling
// thread.
template <typename F>
void onMainThread(F fn) {
  auto* heap = new F(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<F*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<F*>(p); });
}

class GtkShell : public Context {
 public:
  using Context::Context;

  GtkWidget* window = nullptr;    // main thread only
  WebKitWebView* view = nullptr;  // main thread only
  bool pageGone = false;          // main thread only: from the web process's end to the reload

  // webview.cpp: the engine's web process ended.
  void onWebProcessEnded(WebKitWebProcessTerminationReason reason);
  // page_channel.cpp: the page's calls arrive through content.
  void listenToPage(WebKitUserContentManager* content);

 protected:
  // window.cpp
  Error openWindow() override;
  void showWindow() override;
  void resizeWindow(int width, int height) override;
  Point windowPosition() override;
  void moveWindow(Point p) override;
  // webview.cpp
  Error startWebView() override;
  std::string_view startAddress() const override;
  void navigate(const std::string& address) override;
  void reloadAfter(std::chrono::seconds wait) override;
  // page_channel.cpp
  void deliver(std::string text) override;
  // shell.cpp
  void runLoop() override;
  void endLoop() override;
  Error close() override;
  void postToWindow(std::function<void()> fn) override;

 private:
  WebKitWebView* makeView();
  void flush();

  // Texts for the page, delivered in the order they were queued by one flush on the main thread.
  std::mutex outMu_;
  std::deque<std::string> outbox_;
  bool flushQueued_ = false;
};

// webview.cpp: the web process's memory limits (setWebMemoryLimitForTest changes them).
struct WebMemory {
  unsigned limitMB;
  double pollSeconds;  // 0: the engine's own
};
WebMemory& webMemory();

}  // namespace platform::shell
