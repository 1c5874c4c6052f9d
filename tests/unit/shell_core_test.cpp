// The shell core over a backend that records what the core asks of the OS. The real backends add
// only OS calls to these hooks, so what is decided here is what both shells do.
#include "platform/shell_core.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"

namespace {

using std::chrono::seconds;

// The window's thread is the thread that runs runLoop; before it runs, posts wait in the queue.
class FakeShell : public platform::shell::Context {
 public:
  explicit FakeShell(platform::shell::Options o) : Context(std::move(o)) {}

  // What the core asked, in order.
  std::vector<std::string> navigations;
  std::vector<seconds> waits;
  std::vector<std::string> delivered;
  std::vector<std::string> steps;  // the skeleton's order: open, start, loop, close
  platform::shell::Point at{7, 9};
  int width = 0, height = 0;
  bool held = false;
  Error startFails;

  void runPosted() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mu_);
      batch.swap(queue_);
    }
    for (auto& fn : batch) fn();
  }

  using Context::reloadHeld;

 protected:
  Error openWindow() override {
    steps.push_back("open");
    return {};
  }
  Error startWebView() override {
    steps.push_back("start");
    if (!startFails) openPage();
    return startFails;
  }
  void runLoop() override {
    steps.push_back("loop");
    for (;;) {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return !queue_.empty() || ended_; });
      if (ended_) return;
      lock.unlock();
      runPosted();
    }
  }
  void endLoop() override {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  Error close() override {
    steps.push_back("close");
    return {};
  }
  void postToWindow(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    wake_.notify_one();
  }
  void deliver(std::string text) override { delivered.push_back(std::move(text)); }
  void showWindow() override { steps.push_back("show"); }
  void resizeWindow(int w, int h) override { width = w, height = h; }
  platform::shell::Point windowPosition() override { return at; }
  void moveWindow(platform::shell::Point p) override { at = p; }
  std::string_view startAddress() const override { return "app://x/index.html"; }
  void navigate(const std::string& address) override { navigations.push_back(address); }
  void reloadAfter(seconds wait) override { waits.push_back(wait); }
  bool reloadHeld() override { return held; }

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool ended_ = false;
};

platform::shell::Options limits() {
  platform::shell::Options o;
  o.minWidth = 320, o.minHeight = 280, o.maxWidth = 480, o.maxHeight = 600;
  return o;
}

// One shell started by hand: running, as after openWindow, without a loop of its own.
struct Started {
  FakeShell shell{limits()};
  Started() { shell.running = true; }
};

const char* kStart = "app://x/index.html";
const char* kRestored = "app://x/index.html?restored=1";

TEST(ShellCore, PageEndsReloadAtOnceThenAfterLongerWaits) {
  LogCapture log;
  Started s;
  s.shell.pageEnded(platform::shell::rendererEnded("崩溃"));
  EXPECT_EQ(s.shell.navigations, std::vector<std::string>{kRestored});
  EXPECT_EQ(log.count("warning", "网页进程已结束（崩溃），重新载入页面"), 1) << log.dump();

  // Soon after the reload: the next end waits, and the reload comes when the wait is over.
  s.shell.pageEnded(platform::shell::rendererEnded("崩溃"));
  s.shell.pageEnded(platform::shell::rendererEnded("崩溃"));
  EXPECT_EQ(s.shell.waits, (std::vector<seconds>{seconds(1), seconds(2)}));
  EXPECT_EQ(s.shell.navigations.size(), 1u);
  EXPECT_EQ(log.count("warning", "网页进程已结束（崩溃），1 秒后重新载入页面"), 1) << log.dump();
  EXPECT_EQ(log.count("warning", "网页进程已结束（崩溃），2 秒后重新载入页面"), 1) << log.dump();
  s.shell.reloadNow();
  EXPECT_EQ(s.shell.navigations, (std::vector<std::string>{kRestored, kRestored}));
}

TEST(ShellCore, PageEndsWhileQuittingOrHeldAreNotAnswered) {
  LogCapture log;
  {
    Started s;
    s.shell.running = false;
    s.shell.pageEnded(platform::shell::rendererEnded("被接口结束"));
    s.shell.reloadNow();  // a wait chosen before the quit ends
    EXPECT_TRUE(s.shell.navigations.empty());
    EXPECT_TRUE(s.shell.waits.empty());
    EXPECT_EQ(log.count("warning", "网页进程已结束（被接口结束），程序正在退出，不再载入页面"), 1)
        << log.dump();
  }
  {
    Started s;
    s.shell.held = true;
    s.shell.pageEnded("GPU 进程再次退出（x）");
    s.shell.reloadNow();
    EXPECT_TRUE(s.shell.navigations.empty());
    EXPECT_EQ(log.count("warning", "GPU 进程再次退出（x），会话可能正在结束，暂不载入页面"), 1)
        << log.dump();
    // Held ends do not count toward the back-off: the first answered end reloads at once.
    s.shell.held = false;
    s.shell.pageEnded("GPU 进程再次退出（x）");
    EXPECT_EQ(s.shell.navigations, std::vector<std::string>{kRestored});
  }
}

TEST(ShellCore, ThePageIsRestoredOnlyOnceItHasBeenShown) {
  Started s;
  s.shell.openPage();
  s.shell.pageLoaded();
  s.shell.pageLoaded();  // later loads (reloads) do not show the window again
  s.shell.openPage();    // a web view made again
  EXPECT_EQ(s.shell.navigations, (std::vector<std::string>{kStart, kRestored}));
  EXPECT_EQ(s.shell.steps, std::vector<std::string>{"show"});
}

TEST(ShellCore, SizesAreClampedPerAxis) {
  struct Case {
    int width, height, wantWidth, wantHeight;
  };
  for (const Case& c : std::vector<Case>{{400, 500, 400, 500},
                                         {530, 600, 480, 600},
                                         {320, 70, 320, 280},
                                         {100, 9000, 320, 600},
                                         {-5, -5, 320, 280}}) {
    Started s;
    platform::shell::WindowSetSize(&s.shell, c.width, c.height);
    s.shell.runPosted();
    EXPECT_EQ(s.shell.width, c.wantWidth) << c.width << "x" << c.height;
    EXPECT_EQ(s.shell.height, c.wantHeight) << c.width << "x" << c.height;
  }
}

TEST(ShellCore, WindowPositionMethodsAnswerOnTheWindowsThread) {
  Started s;
  s.shell.route(R"({"id":1,"method":"runtime.WindowGetPosition","args":[]})");
  s.shell.route(R"({"id":2,"method":"runtime.WindowSetPosition","args":[100,50]})");
  s.shell.route(R"({"id":3,"method":"runtime.WindowGetPosition"})");
  ASSERT_EQ(s.shell.delivered.size(), 3u);
  EXPECT_NE(s.shell.delivered[0].find(R"("result":{"x":7,"y":9})"), std::string::npos)
      << s.shell.delivered[0];
  EXPECT_NE(s.shell.delivered[2].find(R"("result":{"x":100,"y":50})"), std::string::npos)
      << s.shell.delivered[2];
}

TEST(ShellCore, QuitAsksFirstAndEndsTheLoopOnce) {
  int asked = 0;
  bool cancel = true;
  platform::shell::Options o = limits();
  o.onBeforeClose = [&](platform::shell::Context*) {
    ++asked;
    return cancel;
  };
  FakeShell shell(o);
  shell.running = true;
  shell.requestQuit();
  EXPECT_TRUE(shell.running) << "a cancelled quit goes on";
  cancel = false;
  shell.requestQuit();
  shell.requestQuit();  // already quitting: not asked again
  EXPECT_FALSE(shell.running);
  EXPECT_EQ(asked, 2);
}

TEST(ShellCore, RunStartsThePageAndTheStartupTaskThenEndsInOrder) {
  std::vector<std::string> order;
  std::mutex mu;
  auto note = [&](std::string what) {
    std::lock_guard lock(mu);
    order.push_back(std::move(what));
  };
  platform::shell::Options o = limits();
  o.onStartup = [&](platform::shell::Context* ctx) {
    note("startup");
    platform::shell::EventsEmit(ctx, "hello", R"({"a":1})");
    platform::shell::Quit(ctx);  // from the start-up thread: carried to the window's thread
  };
  o.onShutdown = [&](platform::shell::Context*) { note("shutdown"); };
  FakeShell shell(o);
  EXPECT_FALSE(shell.run());
  EXPECT_EQ(shell.steps, (std::vector<std::string>{"open", "start", "loop", "close"}));
  EXPECT_EQ(order, (std::vector<std::string>{"startup", "shutdown"}));
  EXPECT_EQ(shell.navigations, std::vector<std::string>{kStart});
  EXPECT_EQ(shell.delivered,
            std::vector<std::string>{R"({"kind":"event","name":"hello","payload":{"a":1}})"});
}

TEST(ShellCore, AWebViewThatCannotStartEndsRunWithoutTheHandlers) {
  bool ran = false;
  platform::shell::Options o = limits();
  o.onStartup = [&](platform::shell::Context*) { ran = true; };
  o.onShutdown = [&](platform::shell::Context*) { ran = true; };
  FakeShell shell(o);
  shell.startFails = Error("no runtime");
  const Error e = shell.run();
  EXPECT_EQ(e.message(), "no runtime");
  EXPECT_EQ(shell.steps, (std::vector<std::string>{"open", "start", "close"}));
  EXPECT_FALSE(ran);
}

// The page reads the mark by the name the native side writes it with.
TEST(ShellCore, ThePageKnowsTheRestoredMark) {
  std::ifstream in(AC_SOURCE_DIR "/frontend/src/pageLife.ts");
  ASSERT_TRUE(in) << "cannot read frontend/src/pageLife.ts";
  std::stringstream text;
  text << in.rdbuf();
  const std::string want =
      "export const RESTORED_MARK = '" + std::string(platform::shell::kRestoredMark) + "'";
  EXPECT_NE(text.str().find(want), std::string::npos) << "pageLife.ts lacks: " << want;
  EXPECT_EQ(platform::shell::restoredAddress(kStart), kRestored);
}

}  // namespace
