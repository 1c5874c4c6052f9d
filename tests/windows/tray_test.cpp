// The tray on Windows, under Wine's taskbar: the icon is added, comes back when the taskbar is
// made anew, and goes on quit; clicks and the menu's items reach the Tray's handlers. The tray's
// hidden window is driven with the messages the taskbar and the menu would send it.
#include "tray.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/windows/gui/tray_window.h"
#include "platform/windows/wide.h"

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A top-level window of this class that belongs to this process (tests in other processes run
// beside this one, each with a tray of its own).
HWND ownWindow(const wchar_t* windowClass) {
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, windowClass, nullptr)) != nullptr;) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId()) return w;
  }
  return nullptr;
}

HWND trayWindow() { return ownWindow(platform::tray::kTrayWindowClass); }

// Whether the taskbar knows an icon of the window: it refuses to change an icon it does not have.
bool taskbarHasIcon(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = platform::tray::kTrayIconId;
  data.uFlags = NIF_TIP;
  lstrcpynW(data.szTip, L"遥控器", ARRAYSIZE(data.szTip));
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Whether the taskbar still knew the icon when the window got its last message (WM_NCDESTROY),
// read by a subclass of the window: Wine's taskbar drops the icons of a destroyed window by
// itself, which would hide a quit that never removes the icon (a ghost icon on Windows).
WNDPROC g_trayProc = nullptr;
std::atomic<int> g_iconAtTheEnd{-1};  // -1: the window has not ended
LRESULT CALLBACK watchTheEnd(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) g_iconAtTheEnd = taskbarHasIcon(window) ? 1 : 0;
  return CallWindowProcW(g_trayProc, window, message, wParam, lParam);
}

void iconEvent(HWND window, UINT event) {
  SendMessageW(window, platform::tray::kTrayCallbackMessage, 0,
               MAKELPARAM(event, platform::tray::kTrayIconId));
}

// A Tray as App makes it, with what it reaches outside recorded.
class TrayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Tray::Options options;
    options.openUrl = [this](const std::string& url) {
      std::lock_guard lock(mu_);
      opened_.push_back(url);
    };
    tray_ = std::make_unique<Tray>([this] { return hideMode_.load(); }, [this] { ++shown_; },
                                   std::move(options));
    tray_->setupTray();
    ASSERT_TRUE(eventually([this] { return (window_ = trayWindow()) != nullptr; }))
        << "the tray's window never appeared";
  }
  void TearDown() override {
    tray_.reset();
    EXPECT_TRUE(eventually([] { return trayWindow() == nullptr; }));
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }

  std::unique_ptr<Tray> tray_;
  HWND window_ = nullptr;
  std::atomic<bool> hideMode_{false};
  std::atomic<int> shown_{0};
  std::mutex mu_;
  std::vector<std::string> opened_;
};

TEST_F(TrayFixture, IconIsAddedAndRemovedOnQuit) {
  ASSERT_TRUE(eventually([this] { return taskbarHasIcon(window_); })) << "no icon in the taskbar";
  g_iconAtTheEnd = -1;
  g_trayProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watchTheEnd)));
  ASSERT_NE(g_trayProc, nullptr);
  tray_->quit();
  EXPECT_TRUE(eventually([] { return trayWindow() == nullptr; })) << "the window outlived quit";
  EXPECT_EQ(g_iconAtTheEnd, 0) << "1: the icon was still there as its window ended";
  EXPECT_FALSE(taskbarHasIcon(window_)) << "the icon outlived quit";
}

// A new taskbar (Explorer restarted) knows no icons; the tray adds its own again.
TEST_F(TrayFixture, IconComesBackWhenTheTaskbarIsMadeAnew) {
  ASSERT_TRUE(eventually([this] { return taskbarHasIcon(window_); }));
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = platform::tray::kTrayIconId;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(taskbarHasIcon(window_));
  SendMessageW(window_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  // Wine's taskbar takes the icon in on its own thread, so the answer may lag the message.
  EXPECT_TRUE(eventually([this] { return taskbarHasIcon(window_); }));
}

// At logon the taskbar may not be ready and refuses the icon: the tray offers it again until it
// is in, with no TaskbarCreated to prompt it. A taskbar of the test's own stands in, refusing the
// first three offers.
TEST(TrayTaskbar, ARefusedIconIsOfferedAgainUntilItIsIn) {
  std::mutex mu;
  int refusals = 3, offers = 0;
  bool in = false;
  platform::tray::setTaskbarForTest([&](DWORD message, NOTIFYICONDATAW*) -> BOOL {
    std::lock_guard lock(mu);
    switch (message) {
      case NIM_ADD:
        ++offers;
        in = refusals-- <= 0;
        return in;
      case NIM_DELETE:
        return std::exchange(in, false);
      default:  // NIM_MODIFY, NIM_SETVERSION: only for an icon it has
        return in;
    }
  });
  {
    Tray tray([] { return false; }, [] {}, Tray::Options{});
    tray.setupTray();
    EXPECT_TRUE(eventually(
        [&] {
          std::lock_guard lock(mu);
          return in;
        },
        30s))
        << "the icon was never offered again";
    std::lock_guard lock(mu);
    EXPECT_EQ(offers, 4);
  }
  platform::tray::setTaskbarForTest({});
}

TEST_F(TrayFixture, ClicksShowTheWindowUnlessHidden) {
  iconEvent(window_, WM_LBUTTONUP);
  EXPECT_EQ(shown_, 1);
  iconEvent(window_, WM_LBUTTONDBLCLK);
  EXPECT_EQ(shown_, 2);
  iconEvent(window_, WM_LBUTTONDOWN);  // the press alone does nothing
  EXPECT_EQ(shown_, 2);
  hideMode_ = true;
  iconEvent(window_, WM_LBUTTONUP);
  iconEvent(window_, WM_LBUTTONDBLCLK);
  EXPECT_EQ(shown_, 2);
}

// The menu opened by a right click: exactly the two items in order; each command reaches its
// handler ("关于" even in hide mode, and without showing the window).
TEST_F(TrayFixture, MenuHasTheTwoItemsAndTheirCommands) {
  PostMessageW(window_, platform::tray::kTrayCallbackMessage, 0,
               MAKELPARAM(WM_CONTEXTMENU, platform::tray::kTrayIconId));
  HWND popup = nullptr;
  ASSERT_TRUE(eventually([&] { return (popup = ownWindow(L"#32768")) != nullptr; }))
      << "no menu opened";
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> titles;
  std::vector<UINT> commands;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t title[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), title, 64, MF_BYPOSITION);
    titles.push_back(platform::win::narrow(title));
    commands.push_back(GetMenuItemID(menu, i));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"显示窗口", "关于"}));
  // Choosing the first item with the keyboard closes the menu and runs its command.
  PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(eventually([this] { return shown_ == 1; })) << "the menu's first item did not show";
  EXPECT_TRUE(eventually([] { return ownWindow(L"#32768") == nullptr; }));
  ASSERT_EQ(commands.size(), 2u);

  hideMode_ = true;
  SendMessageW(window_, WM_COMMAND, commands[0], 0);
  EXPECT_EQ(shown_, 1) << "hidden: nothing shown";
  SendMessageW(window_, WM_COMMAND, commands[1], 0);
  EXPECT_EQ(opened(), (std::vector<std::string>{kMakerSiteUrl}));
  EXPECT_EQ(shown_, 1) << "关于 does not show the window";
}

}  // namespace
