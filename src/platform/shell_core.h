#pragma once
// What both shells do alike, written once: the context every operation takes, the quit request,
// Run's skeleton, events, sizes and positions, and the answer to a page whose web process ended.
// A backend derives from Context and implements only its OS's part: the window, the web view, the
// loop, the way onto the window's thread, delivery to the page and navigation.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/bridge.h"
#include "platform/call_pool.h"
#include "platform/page_reload.h"
#include "platform/shell.h"

namespace platform::shell {

// The mark in the address of a page loaded again after its web process ended. The page reads it
// (frontend/src/pageLife.ts) and comes back as it was, without showing the window or announcing
// the connection again.
inline constexpr std::string_view kRestoredMark = "restored";

// The start address with the restored mark.
std::string restoredAddress(std::string_view start);

// For the log: a renderer's end, with what the engine says of it.
std::string rendererEnded(const std::string& details);

struct Point {
  int x = 0, y = 0;
};

class Context {
 public:
  explicit Context(Options o);
  virtual ~Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The window, the web view and the loop until the application quits; then the start-up task is
  // joined, the shutdown handler runs and the page's calls finish. Main thread.
  Error run();

  // From any thread.
  void show();
  void resize(int width, int height);  // clamped to the options' limits per axis
  void quit();
  void emit(const std::string& name, const std::string& payloadJSON);

  // The rest: the window's thread only.

  // The one way out of the loop: the close button (Quit), the system's close and the signals
  // all come here, so the shutdown handler ends everything in the same order whatever asked.
  void requestQuit();
  // One text the page sent: a call, answered through deliver.
  void route(std::string_view text);
  // The page finished loading: the first time, the window is shown.
  void pageLoaded();
  // Loads the start page, or the restored one once the page has been shown (a web view made
  // again brings the page back as it was).
  void openPage();
  // The page's web process ended; `what` says how, for the log. The first end is answered at
  // once, ends soon after a reload wait longer each time (page_reload).
  void pageEnded(const std::string& what);
  // The reload that pageEnded chose, now or when its wait is over.
  void reloadNow();

  Options opts;
  std::atomic<bool> running{false};
  bool shown = false;  // the window's thread only: shown once the page first finished loading

 protected:
  // ---- each backend's own ----
  // Before the loop, on the main thread: the window (hidden until the page has loaded), then the
  // web view, which loads the page through openPage. A failure of the second closes the first.
  virtual Error openWindow() = 0;
  virtual Error startWebView() = 0;
  virtual void runLoop() = 0;
  virtual void endLoop() = 0;  // from the loop's thread: runLoop returns
  // After the loop: the web view and the window go; the failure that ended the loop, if any.
  virtual Error close() = 0;
  virtual void postToWindow(std::function<void()> fn) = 0;  // any thread; runs from the loop
  virtual void deliver(std::string text) = 0;               // any thread: a reply or an event
  // The window's thread only:
  virtual void showWindow() = 0;  // restores, shows, raises and focuses
  virtual void resizeWindow(int width, int height) = 0;
  virtual Point windowPosition() = 0;  // in the page's coordinates on screen
  virtual void moveWindow(Point p) = 0;
  virtual std::string_view startAddress() const = 0;
  virtual void navigate(const std::string& address) = 0;
  virtual void reloadAfter(std::chrono::seconds wait) = 0;  // then reloadNow
  // Loads the page again with the restored mark; a backend may make its web view again instead.
  virtual void restorePage();
  // True while an end is to be noted, not answered (a session that may be ending takes the
  // engine's processes with it); the backend answers it later itself.
  virtual bool reloadHeld() { return false; }

 private:
  bridge::Methods windowMethods_;  // the window's position; run on the window's thread
  page_reload::Backoff reloads_;
  CallPool pool_;
};

// The test hooks of shell.h, as the backends read them.
const std::string& testPageScript();

}  // namespace platform::shell
