// The client's log when it is started windowed, as from the Run key or the Start menu: with no
// standard output its lines go to the account's log file; with its output redirected, there only.
#include <gtest/gtest.h>

// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "logger/logger.h"
#include "platform/windows/wide.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using platform::win::narrow;

fs::path logFile() {
  PWSTR base = nullptr;
  fs::path path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base))) {
    path = fs::path(base) / L"KolbrinACClient" / L"ac-client.log";
  }
  CoTaskMemFree(base);
  return path;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits (bounded) until the file holds the text.
bool fileGets(const fs::path& file, const std::string& text, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (readFile(file).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The missing-runtime dialog of the client, once it shows.
HWND runtimeDialog(std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  HWND dialog = nullptr;
  while ((dialog = FindWindowW(L"#32770", L"遥控器")) == nullptr) {
    if (std::chrono::steady_clock::now() > until) return nullptr;
    std::this_thread::sleep_for(50ms);
  }
  return dialog;
}

// A copy of the client in a folder of its own, with a config.json it cannot read: its first log
// line, the warning that names config.json.bad, comes before the window. The window cannot start
// here (Wine has no WebView2 runtime): declining the dialog makes the client log its error and
// end at once, so that line must reach the file as the process ends.
TEST(ClientLog, AWindowedStartWithoutOutputWritesTheLogFile) {
  const fs::path build = fs::path(wintest::selfPath()).parent_path();
  const fs::path dir =
      fs::temp_directory_path() / (L"日志测试-" + std::to_wstring(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(build / L"ac-client.exe", dir / L"ac-client.exe");
  fs::copy_file(build / L"WebView2Loader.dll", dir / L"WebView2Loader.dll");
  const std::string line =
      "level=warning msg=" + logger::quoteIfNeeded("配置文件无法读取，已另存为 " +
                                                   narrow((dir / L"config.json.bad").wstring()));

  for (const bool redirected : {false, true}) {
    std::ofstream(dir / L"config.json", std::ios::binary) << "not a record";
    const std::string before = readFile(logFile());
    wintest::Child client("", {}, (dir / L"ac-client.exe").wstring(), redirected);
    ASSERT_TRUE(client.started());
    if (redirected) {
      const std::string got = client.readLine(60s);
      EXPECT_NE(got.find(line), std::string::npos) << got;
    } else {
      EXPECT_TRUE(fileGets(logFile(), line, 60s)) << readFile(logFile());
      HWND dialog = runtimeDialog(60s);
      ASSERT_NE(dialog, nullptr) << "no missing-runtime dialog";
      PostMessageW(dialog, WM_CLOSE, 0, 0);  // as its Cancel button
      EXPECT_EQ(client.wait(30s), 0);
      EXPECT_TRUE(fileGets(logFile(), "level=error msg=\"窗口程序启动失败: ", 1s))
          << readFile(logFile());
    }
    client.kill();
    if (redirected) {
      EXPECT_EQ(readFile(logFile()), before) << "a redirected start wrote the file too";
    }
  }
  fs::remove_all(dir);
}

}  // namespace
