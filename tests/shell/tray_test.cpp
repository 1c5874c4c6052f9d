// The tray's behaviour through its handlers, and opening the maker's site without a shell.
#include "tray.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "logger/logger.h"
#include "platform/linux/gtk/tray_icon.h"
#include "platform/open_url.h"

namespace {

struct Recorder {
  std::atomic<bool> hide{false};
  std::atomic<int> shown{0};
  std::vector<std::string> opened;
  Tray tray{[this] { return hide.load(); }, [this] { ++shown; },
            Tray::Options{[this](const std::string& url) { opened.push_back(url); }, {}}};
};

TEST(TrayTest, MenuHasExactlyShowThenAbout) {
  Recorder r;
  const platform::tray::Content c = r.tray.content();
  EXPECT_EQ(c.title, "遥控器");
  ASSERT_EQ(c.menu.size(), 2u);
  EXPECT_EQ(c.menu[0].title, "显示窗口");
  EXPECT_EQ(c.menu[0].tooltip, "显示主窗口");
  EXPECT_EQ(c.menu[1].title, "关于");
  EXPECT_EQ(c.menu[1].tooltip, "访问官方网站");
}

// A left click, a double click and "显示窗口" each show the window, unless in hide mode.
TEST(TrayTest, ShowHandlersRespectHideMode) {
  Recorder r;
  const platform::tray::Content c = r.tray.content();
  const std::pair<const char*, std::function<void()>> handlers[] = {
      {"click", c.onClick}, {"double click", c.onDoubleClick}, {"显示窗口", c.menu[0].chosen}};
  for (const auto& [name, handler] : handlers) {
    SCOPED_TRACE(name);
    r.hide = false;
    r.shown = 0;
    handler();
    EXPECT_EQ(r.shown, 1);
    r.hide = true;
    handler();
    EXPECT_EQ(r.shown, 1) << "shown in hide mode";
    // Hide mode is read at each click, not when the tray was built.
    r.hide = false;
    handler();
    EXPECT_EQ(r.shown, 2);
  }
  EXPECT_TRUE(r.opened.empty());
}

TEST(TrayTest, AboutOpensTheSiteAndNeverTouchesTheWindow) {
  Recorder r;
  const platform::tray::Content c = r.tray.content();
  for (bool hide : {false, true}) {
    r.hide = hide;
    c.menu[1].chosen();
  }
  EXPECT_EQ(r.shown, 0);
  ASSERT_EQ(r.opened.size(), 2u);
  EXPECT_EQ(r.opened[0], kMakerSiteUrl);
  EXPECT_EQ(r.opened[1], kMakerSiteUrl);
}

std::size_t threadCount() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                    std::filesystem::directory_iterator()));
}

// quit before, after and without setupTray: nothing blocks, nothing starts after a quit, and no
// thread of the tray outlives it.
TEST(TrayTest, QuitActsOnceAndSetupAfterQuitDoesNothing) {
  // No bus and no display: the tray finds nowhere to show and must still quit cleanly.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tray-test-bus", 1);
  {
    Recorder warmUp;  // GLib starts helper threads of its own once; they are not the tray's
    warmUp.tray.setupTray();
    warmUp.tray.quit();
  }
  const std::size_t before = threadCount();
  {
    Recorder r;
    r.tray.setupTray();
    r.tray.setupTray();
    r.tray.quit();
    r.tray.quit();
    EXPECT_EQ(r.shown, 0);
  }
  EXPECT_LE(threadCount(), before) << "a tray thread outlived its quit";
  {
    Recorder r;
    r.tray.quit();
    r.tray.setupTray();
    EXPECT_LE(threadCount(), before) << "setupTray after quit started a thread";
    r.tray.quit();
  }
  EXPECT_LE(threadCount(), before);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Processes whose parent is this one, zombies included.
struct Proc {
  pid_t pid;
  std::string state;
};
std::vector<Proc> children() {
  std::vector<Proc> found;
  const std::string me = std::to_string(getpid());
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // pid (comm) state ppid ...: comm may hold spaces, so read from the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me) found.push_back({static_cast<pid_t>(std::stoi(line)), state});
  }
  return found;
}

// ---- openBrowser: a stand-in xdg-open on PATH records what it was given ----

class OpenBrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tray-open-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string script = dir_ + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                             "mv \"$0.args.tmp\" \"$0.args\"\n"
                             "exec sleep \"${TRAY_TEST_SLEEP:-0}\"\n";
    chmod(script.c_str(), 0755);
    oldPath_ = getenv("PATH");
    setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("TRAY_TEST_SLEEP");
    std::filesystem::remove_all(dir_);
  }
  // The arguments the stand-in got, once it has written them (bounded wait).
  std::string waitForArgs() {
    const std::string path = dir_ + "/xdg-open.args";
    for (int i = 0; i < 500; ++i) {
      if (std::ifstream in(path); in) {
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<never called>";
  }
  std::string dir_, oldPath_;
};

TEST_F(OpenBrowserTest, PassesTheAddressAsOneArgumentWithoutAShell) {
  const std::string url = "https://example.com/a b;touch $HOME/x`id`&c=1";
  platform::openBrowser(url);
  EXPECT_EQ(waitForArgs(), url + "\n");
}

// The started program is still running when openBrowser has returned, and once it ends it is
// reaped: no child of ours is left, dead or alive. Looked up in /proc, so the test reaps nothing.
TEST_F(OpenBrowserTest, DoesNotWaitAndLeavesNoZombie) {
  setenv("TRAY_TEST_SLEEP", "30", 1);
  platform::openBrowser(kMakerSiteUrl);
  EXPECT_EQ(waitForArgs(), std::string(kMakerSiteUrl).append("\n"));
  const std::vector<Proc> running = children();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(running[0].state, "Z");
  kill(running[0].pid, SIGTERM);
  std::size_t left = 1;
  for (int i = 0; i < 300 && left != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = children().size();
  }
  EXPECT_EQ(left, 0u) << "the started program was not reaped";
}

TEST_F(OpenBrowserTest, MissingProgramIsIgnored) {
  setenv("PATH", dir_.c_str(), 1);
  std::filesystem::remove(dir_ + "/xdg-open");
  std::FILE* log = std::tmpfile();
  logger::setOutputForTest(log);
  platform::openBrowser(kMakerSiteUrl);  // returns, throws nothing
  logger::setOutputForTest(nullptr);
  EXPECT_EQ(std::ftell(log), 0) << "logged a line";
  std::fclose(log);
  EXPECT_TRUE(children().empty()) << "a child was left behind";
}

}  // namespace

namespace {

// The app icon built into the program decodes to every size a panel asks for, and is not blank.
TEST(TrayIconTest, AppIconAtEverySize) {
  if (platform::embedded_icon::kFileCount == 0) GTEST_SKIP() << "no icon in assets/icon yet";
  const std::vector<platform::tray::IconImage> images = platform::tray::appIconImages();
  std::vector<int> sizes;
  for (const auto& image : images) {
    sizes.push_back(image.size);
    ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(image.size) * image.size * 4);
    int opaque = 0;
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) opaque += image.rgba[i] > 128;
    EXPECT_GT(opaque, image.size * image.size / 4) << image.size << " px is mostly transparent";
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
}

TEST(TrayIconTest, PixmapsAreArgbInNetworkOrder) {
  const platform::tray::IconImage image{1, {0x11, 0x22, 0x33, 0x44}};
  EXPECT_EQ(platform::tray::toArgb32BigEndian(image),
            (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33}));
}

}  // namespace
