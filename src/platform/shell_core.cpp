/*
 * Drives the shell from opening the window to closing it, and carries work between threads. Window
 * operations asked from any thread are posted to the window's thread; page calls go through the
 * bridge, which gets the pool for bound methods and deliver for replies. The running flag gates
 * both quitting and reloading, so once a quit is accepted an ended page is not loaded again.
 */
#include "platform/shell_core.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "logger/logger.h"
#include "platform/thread_name.h"

namespace platform::shell {

namespace {

constexpr int kCallThreads = 4;

struct Instrumentation {
  std::string pageScript;
  bridge::Methods methods;
};
// Built on first use. A Context copies the methods while it is constructed, so ones set later do
// not reach it.
Instrumentation& instrumentation() {
  static Instrumentation i;
  return i;
}

}  // namespace

// The mark is appended with "?", so start must carry no query of its own: "page" becomes
// "page?restored=1".
std::string restoredAddress(std::string_view start) {
  return std::string(start) + "?" + std::string(kRestoredMark) + "=1";
}

std::string rendererEnded(const std::string& details) {
  return "网页进程已结束（" + details + "）";
}

Context::Context(Options o) : opts(std::move(o)), pool_(kCallThreads) {
  // A test method replaces a bound one of the same name.
  for (auto& [name, method] : instrumentation().methods) opts.methods[name] = method;
  windowMethods_["runtime.WindowGetPosition"] =
      bridge::bind("runtime.WindowGetPosition", [this]() -> nlohmann::json {
        const Point p = windowPosition();
        return {{"x", p.x}, {"y", p.y}};
      });
  windowMethods_["runtime.WindowSetPosition"] =
      bridge::bind("runtime.WindowSetPosition", [this](int x, int y) {
        moveWindow({x, y});
      });
}

Error Context::run() {
  if (Error e = openWindow()) return e;
  // Set before the web view starts, because requestQuit and pageEnded act only while it is true.
  running = true;
  if (Error e = startWebView()) {
    close();
    return e;
  }
  std::thread startup;
  if (opts.onStartup) {
    startup = std::thread([this] {
      platform::nameThisThread("ac-startup");
      opts.onStartup(this);
    });
  }

  runLoop();

  // Joined before the shutdown handler, so the two handlers never overlap.
  if (startup.joinable()) startup.join();
  if (opts.onShutdown) opts.onShutdown(this);
  pool_.join();  // calls still running finish; their replies are never delivered
  return close();
}

void Context::show() {
  postToWindow([this] { showWindow(); });
}

void Context::resize(int width, int height) {
  // std::clamp needs each minimum to be no greater than its maximum. With limits 400 and 900, a
  // width of 1200 becomes 900.
  width = std::clamp(width, opts.minWidth, opts.maxWidth);
  height = std::clamp(height, opts.minHeight, opts.maxHeight);
  postToWindow([this, width, height] { resizeWindow(width, height); });
}

void Context::quit() {
  postToWindow([this] { requestQuit(); });
}

void Context::emit(const std::string& name, const std::string& payloadJSON) {
  deliver(bridge::eventText(name, payloadJSON));
}

void Context::requestQuit() {
  if (!running) return;
  // A cancelled quit leaves running true, so the next request asks the handler again.
  if (opts.onBeforeClose && opts.onBeforeClose(this)) return;
  running = false;
  endLoop();
}

void Context::route(std::string_view text) {
  bridge::route(
      text, windowMethods_, opts.methods,
      [this](std::function<void()> task) { pool_.post(std::move(task)); },
      [this](std::string reply) { deliver(std::move(reply)); });
}

void Context::pageLoaded() {
  // Later loads, such as a reload, must not bring the window up again.
  if (shown) return;
  shown = true;
  showWindow();
}

void Context::openPage() {
  navigate(shown ? restoredAddress(startAddress()) : std::string(startAddress()));
}

// Loading the page starts a new web process. The page then comes back from the state the native
// side keeps, as it was: it asks for that state at start-up as on the first load, and the mark in
// its address tells it not to show the window or announce the connection again.
void Context::pageEnded(const std::string& what) {
  if (!running) {
    logger::Warnf("%s，程序正在退出，不再载入页面", what);
    return;
  }
  if (reloadHeld()) {
    logger::Warnf("%s，会话可能正在结束，暂不载入页面", what);
    return;
  }
  // next() counts a reload as made, so it comes after both early returns. Ends at 0, 5 and 10
  // seconds get waits of 0, 1 and 2 seconds.
  const auto wait = reloads_.next(page_reload::Clock::now());
  if (wait.count() == 0) {
    logger::Warnf("%s，重新载入页面", what);
    reloadNow();
    return;
  }
  logger::Warnf("%s，%d 秒后重新载入页面", what, static_cast<int>(wait.count()));
  reloadAfter(wait);
}

void Context::reloadNow() {
  // Checked again, since a quit or a hold may have begun during the wait.
  if (!running || reloadHeld()) return;
  restorePage();
}

void Context::restorePage() { navigate(restoredAddress(startAddress())); }

const std::string& testPageScript() { return instrumentation().pageScript; }

// A null context makes this and the three operations below do nothing.
void WindowShow(Context* ctx) {
  if (ctx) ctx->show();
}

void WindowSetSize(Context* ctx, int width, int height) {
  if (ctx) ctx->resize(width, height);
}

void Quit(Context* ctx) {
  if (ctx) ctx->quit();
}

void EventsEmit(Context* ctx, const std::string& name, const std::string& payloadJSON) {
  if (ctx) ctx->emit(name, payloadJSON);
}

void addTestInstrumentation(std::string pageScript, bridge::Methods methods) {
  // Replaces the script and methods of an earlier call as a whole.
  instrumentation() = {std::move(pageScript), std::move(methods)};
}

}  // namespace platform::shell
