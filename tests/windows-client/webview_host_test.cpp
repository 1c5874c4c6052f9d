// The WebView2 shell's own logic, which runs under Wine without the engine: window sizes and the
// scale of the monitor, the page's origin and files, the answers to failed processes, the one
// dispatch point onto the window's thread, and a logoff's way through the window procedure.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.h"
#include "platform/windows/webview/dispatcher.h"
#include "platform/windows/webview/geometry.h"
#include "platform/windows/webview/page_origin.h"
#include "platform/windows/webview/process_failures.h"

// Failed checks name the answer.
namespace platform::process_failures {
void PrintTo(Action a, std::ostream* os) {
  *os << (a == Action::Log ? "Log" : a == Action::Reload ? "Reload" : "Rebuild");
}
}  // namespace platform::process_failures

namespace {

TEST(WindowGeometry, RequestsAreClampedPerAxis) {
  const platform::geometry::Size min{280, 280}, max{480, 600};
  struct Case {
    platform::geometry::Size request, result;
  } cases[] = {
      {{530, 600}, {480, 600}}, {{320, 70}, {320, 280}},  {{200, 230}, {280, 280}},
      {{320, 710}, {320, 600}}, {{360, 600}, {360, 600}}, {{-5, 100000}, {280, 600}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::geometry::clamp(c.request, min, max), c.result)
        << c.request.width << "x" << c.request.height;
  }
}

TEST(WindowGeometry, DeviceIndependentPixelsFollowTheMonitorsScale) {
  struct Case {
    unsigned dpi;
    platform::geometry::Size dip, px;
  } cases[] = {
      {96, {360, 600}, {360, 600}},  {120, {360, 600}, {450, 750}},
      {144, {360, 600}, {540, 900}}, {168, {481, 281}, {842, 492}},  // 175 %: halves round up
      {192, {280, 280}, {560, 560}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::geometry::toPixels(c.dip, c.dpi), c.px) << c.dpi;
  }
  // Dragging reads the position in device-independent pixels and sets it back the same way: at
  // any scale of 100 % or more the window must land where it was, or it would creep while held.
  for (unsigned dpi : {96u, 120u, 144u, 168u, 192u, 240u, 288u}) {
    for (int x = -3000; x <= 3000; x += 7) {
      ASSERT_EQ(platform::geometry::toDip(platform::geometry::toPixels(x, dpi), dpi), x) << dpi;
    }
  }
}

// Wine gives every monitor one scale, so no drag there crosses onto another: the conversion is
// tested with the scale changed between the read at the press and the moves after it.
TEST(WindowGeometry, OneDragKeepsTheScaleItsPositionWasReadIn) {
  platform::geometry::PositionScale positions;
  EXPECT_EQ(positions.toPixels({100, 60}, 144), (platform::geometry::Point{150, 90}))
      << "no read yet";
  // Pressed on the 100 % monitor at 1000,100; the moves carry the window onto a 150 % one.
  const platform::geometry::Point start = positions.read({1000, 100}, 96);
  EXPECT_EQ(start, (platform::geometry::Point{1000, 100}));
  EXPECT_EQ(positions.toPixels({start.x + 10, start.y}, 96),
            (platform::geometry::Point{1010, 100}));
  EXPECT_EQ(positions.toPixels({start.x + 20, start.y}, 144),
            (platform::geometry::Point{1020, 100}))
      << "the window follows the pointer: no jump to 1530,150";
  // The next drag starts on the 150 % monitor and reads its position there.
  const platform::geometry::Point next = positions.read({1020, 100}, 144);
  EXPECT_EQ(next, (platform::geometry::Point{680, 67}));
  EXPECT_EQ(positions.toPixels({next.x + 10, next.y}, 144), (platform::geometry::Point{1035, 101}));
}

TEST(WindowGeometry, CentredOnTheWorkArea) {
  // A work area with the taskbar at the top of a second monitor left of the first.
  EXPECT_EQ(platform::geometry::centred({-1920, 40, 0, 1080}, {540, 900}),
            (platform::geometry::Rect{-1230, 110, -690, 1010}));
  EXPECT_EQ(platform::geometry::centred({0, 0, 1280, 800}, {360, 600}),
            (platform::geometry::Rect{460, 100, 820, 700}));
}

const unsigned char kHtml[] = "<!doctype html>";
const unsigned char kPng[] = {0x89, 'P', 'N', 'G'};
const std::array<platform::embedded_page::File, 3> kFiles{{
    {"/index.html", kHtml, sizeof kHtml - 1, "text/html"},
    {"/assets/index.js", kHtml, 3, "text/javascript"},
    {"/assets/icon.png", kPng, sizeof kPng, "image/png"},
}};

TEST(PageOrigin, OnlyThePagesOwnOriginNamesAFile) {
  struct Case {
    const char* url;
    const char* path;  // null: another origin
  } cases[] = {
      {"https://ac-client.localhost/", "/"},
      {"https://ac-client.localhost", "/"},
      {"https://ac-client.localhost/index.html?v=1#top", "/index.html"},
      {"https://ac-client.localhost/assets/index.js", "/assets/index.js"},
      {"https://ac-client.localhost.example.com/index.html", nullptr},
      {"https://ac-client.localhost:8443/index.html", nullptr},
      {"http://ac-client.localhost/index.html", nullptr},
      {"https://example.com/https://ac-client.localhost/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto path = platform::page_origin::pathOf(c.url);
    if (c.path) {
      ASSERT_TRUE(path) << c.url;
      EXPECT_EQ(*path, c.path) << c.url;
    } else {
      EXPECT_FALSE(path) << c.url;
    }
  }
}

TEST(PageOrigin, AnswersWithTheEmbeddedBytesAndTheirType) {
  const std::string policy = "Content-Security-Policy: default-src 'self';";
  struct Case {
    const char* url;
    int status;
    const unsigned char* body;
    const char* contentType;  // null: none
  } cases[] = {
      {"https://ac-client.localhost/", 200, kHtml, "Content-Type: text/html; charset=utf-8\r\n"},
      {"https://ac-client.localhost/assets/index.js?x", 200, kHtml,
       "Content-Type: text/javascript; charset=utf-8\r\n"},
      {"https://ac-client.localhost/assets/icon.png", 200, kPng, "Content-Type: image/png\r\n"},
      {"https://ac-client.localhost/assets/missing.js", 404, nullptr, nullptr},
      {"https://ac-client.localhost/assets/../../config.json", 404, nullptr, nullptr},
      {"https://elsewhere.example/index.html", 404, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const platform::page_origin::Response r = platform::page_origin::respond(c.url, kFiles);
    EXPECT_EQ(r.status, c.status) << c.url;
    EXPECT_EQ(r.file ? r.file->data : nullptr, c.body) << c.url;
    const std::string expected = std::string(c.contentType ? c.contentType : "") + policy;
    EXPECT_EQ(r.headers.substr(0, expected.size()), expected) << c.url;
  }
}

namespace pf = platform::process_failures;
using std::chrono::seconds;

TEST(ProcessFailures, OnlyTheRenderersEndReloadsAndOnlyTheBrowsersEndRebuildsAtOnce) {
  struct Case {
    int kind;
    pf::Action action;
  } cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, pf::Action::Rebuild},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, pf::Action::Reload},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, pf::Action::Log},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, pf::Action::Log},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, pf::Action::Log},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, pf::Action::Log},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, pf::Action::Log},
      {42, pf::Action::Log},  // a kind newer than the SDK
  };
  const auto t0 = pf::Clock::time_point() + seconds(1000);
  for (const auto& c : cases) {
    pf::Watch watch;
    EXPECT_EQ(watch.decide(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(c.kind), t0), c.action)
        << c.kind;
  }
}

// Each case: the seconds from the start at which a report comes (-1: a navigation completes),
// and the answer to that report.
struct Timeline {
  const char* what;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  std::vector<std::pair<int, pf::Action>> events;
};

TEST(ProcessFailures, RepeatedGpuExitsAndALastingUnresponsiveRendererRebuild) {
  using A = pf::Action;
  const auto gpu = COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
  const auto hung = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  const Timeline cases[] = {
      {"a second GPU exit within a minute", gpu, {{0, A::Log}, {59, A::Rebuild}}},
      {"GPU exits a minute apart", gpu, {{0, A::Log}, {60, A::Log}, {121, A::Log}}},
      {"after a rebuild the next GPU exit is a first again",
       gpu,
       {{0, A::Log}, {1, A::Rebuild}, {2, A::Log}, {3, A::Rebuild}}},
      {"reports every 3 s for 15 s",
       hung,
       {{0, A::Log}, {3, A::Log}, {6, A::Log}, {9, A::Log}, {12, A::Log}, {15, A::Rebuild}}},
      {"and the run after a rebuild starts over",
       hung,
       {{0, A::Log},
        {5, A::Log},
        {10, A::Log},
        {15, A::Rebuild},
        {18, A::Log},
        {25, A::Log},
        {32, A::Log}}},
      {"a pause of 10 s ends the run",
       hung,
       {{0, A::Log}, {5, A::Log}, {15, A::Log}, {20, A::Log}, {25, A::Log}, {30, A::Rebuild}}},
      {"a completed navigation ends the run",
       hung,
       {{0, A::Log},
        {5, A::Log},
        {10, A::Log},
        {-1, A::Log},
        {15, A::Log},
        {20, A::Log},
        {25, A::Log},
        {29, A::Log},
        {30, A::Rebuild}}},
  };
  for (const auto& c : cases) {
    pf::Watch watch;
    const auto t0 = pf::Clock::time_point() + seconds(1000);
    for (const auto& [at, action] : c.events) {
      if (at < 0) {
        watch.pageLoaded();
        continue;
      }
      EXPECT_EQ(watch.decide(c.kind, t0 + seconds(at)), action) << c.what << ", at " << at << " s";
    }
  }
  // A renderer that ended and came back is no longer the unresponsive one.
  pf::Watch watch;
  const auto t0 = pf::Clock::time_point() + seconds(1000);
  for (int at : {0, 5, 10}) watch.decide(hung, t0 + seconds(at));
  watch.decide(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, t0 + seconds(11));
  EXPECT_EQ(watch.decide(hung, t0 + seconds(15)), A::Log);
}

TEST(ProcessFailures, TheLogSaysWhatTheRuntimeSays) {
  struct Case {
    pf::Failure failure;
    const char* text;
  } cases[] = {
      {{COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, -1073741819, ""},
       "GPU 进程退出，原因：崩溃，退出码：0xC0000005"},
      {{COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, 1, "Audio Service"},
       "工具进程退出，原因：意外，退出码：1，进程：Audio Service"},
      {{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
        COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 259, ""},
       "渲染进程无响应，原因：无响应，退出码：259"},
      {{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, std::nullopt, std::nullopt, ""},
       "渲染进程退出"},  // a runtime without the details
  };
  for (const auto& c : cases) EXPECT_EQ(pf::describe(c.failure), c.text);
}

// A message-only window on this thread stands in for the shell's window.
struct MessageWindow {
  MessageWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DispatcherTestWindow";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
  }
  ~MessageWindow() { DestroyWindow(hwnd); }

  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == platform::shell::Dispatcher::kMessage && current) {
      current->runPending();
      return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }

  // Runs the loop until done() or the deadline.
  template <typename F>
  bool pumpUntil(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return done();
  }

  HWND hwnd = nullptr;
  static inline platform::shell::Dispatcher* current = nullptr;
};

TEST(Dispatcher, RunsEveryPostOnTheWindowsThreadInOrder) {
  MessageWindow w;
  ASSERT_TRUE(w.hwnd);
  platform::shell::Dispatcher d;
  MessageWindow::current = &d;
  int early = 0;
  d.post([&] { ++early; });  // before the window is attached: nowhere to go
  d.attach(w.hwnd);

  constexpr int kThreads = 4, kPosts = 500;
  const DWORD windowThread = GetCurrentThreadId();
  std::vector<std::vector<int>> seen(kThreads);  // touched on the window's thread only
  int offThread = 0, ran = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        d.post([&, t, i] {
          if (GetCurrentThreadId() != windowThread) ++offThread;
          seen[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  EXPECT_TRUE(w.pumpUntil([&] { return ran == kThreads * kPosts; }, std::chrono::seconds(10)));
  EXPECT_EQ(offThread, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
  EXPECT_EQ(early, 0);

  // Once the window is going, what is queued and what comes later are dropped, not run.
  int late = 0;
  d.post([&] { ++late; });
  d.detach();
  d.post([&] { ++late; });
  w.pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(late, 0);
  MessageWindow::current = nullptr;
}

// The top-level window of this process with the given title, looked for up to 90 s: the first
// window in a prefix whose desktop has gone idle has taken 3 s alone, more in a full run.
HWND waitForWindow(const std::wstring& title) {
  for (int i = 0; i < 900; ++i) {
    if (HWND w = FindWindowW(L"KolbrinACClientWindow", title.c_str())) return w;
    Sleep(100);
  }
  return nullptr;
}

// A logoff sends no WM_CLOSE, and Windows may end the process as soon as WM_ENDSESSION returns: by
// then the quit path must have run to its end, inside the window procedure, not after the loop.
// The runtime is the idle one (tests/windows-client/idle_runtime: it starts and never finishes),
// so the shell's real window is there and no web view ever is.
TEST(ShellSession, ALogoffRunsTheQuitPathBeforeWmEndSessionReturns) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring folder(exe);
  folder.resize(folder.find_last_of(L'\\') + 1);
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                          (folder + L"idle-runtime").c_str());

  std::atomic<int> beforeClose{0}, shutdowns{0}, shutdownsEnded{0};
  platform::shell::Options o;
  o.title = "session test " + std::to_string(GetCurrentProcessId());
  o.width = o.minWidth = o.maxWidth = 300;
  o.height = o.minHeight = o.maxHeight = 300;
  o.onBeforeClose = [&](platform::shell::Context*) {
    ++beforeClose;
    return false;
  };
  o.onShutdown = [&](platform::shell::Context*) {
    ++shutdowns;
    Sleep(200);  // a shutdown takes a while: WM_ENDSESSION must wait for it
    ++shutdownsEnded;
  };

  int calledOff = -1, endedWhenItReturned = -1;
  LRESULT query = 0;
  bool found = false;
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  Clock::time_point shown, sent, done;
  std::thread session([&] {
    HWND w = waitForWindow(std::wstring(o.title.begin(), o.title.end()));
    shown = Clock::now();
    if (!(found = w != nullptr)) return;
    // A logoff that another program called off: the client goes on.
    SendMessageW(w, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    calledOff = shutdowns;
    query = SendMessageW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    sent = Clock::now();
    SendMessageW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    endedWhenItReturned = shutdownsEnded;
    done = Clock::now();
  });
  const Error e = platform::shell::Run(o);
  session.join();
  const auto ms = [](auto d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf(
      "window found after %lld ms; WM_ENDSESSION returned after %lld ms; Run after %lld ms\n",
      ms(shown - t0), ms(done - sent), ms(Clock::now() - t0));

  ASSERT_TRUE(found) << "no window within 90 s";
  EXPECT_FALSE(e) << e.message();
  EXPECT_EQ(calledOff, 0) << "a logoff that was called off quit the client";
  EXPECT_TRUE(query) << "the client held up the logoff";
  EXPECT_EQ(beforeClose, 1);
  EXPECT_EQ(endedWhenItReturned, 1)
      << "the shutdown had not run to its end when WM_ENDSESSION returned";
  EXPECT_EQ(shutdowns, 1) << "Run ran the shutdown again after the loop";
}

}  // namespace
