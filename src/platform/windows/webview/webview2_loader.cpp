/*
 * Loads WebView2Loader.dll once, looks up three of its exports, and uses them to check the
 * installed runtime against a minimum version and to start creating an environment. The version
 * check and the environment creation share one cached load result, so a failed load stays failed
 * until the process ends. The runtime's version is asked for anew on each check, which is how a
 * Retry in ensureRuntime finds a runtime installed meanwhile.
 */
#include "platform/windows/webview/webview2_loader.h"

#include <cstdio>
#include <string_view>

#include "platform/windows/wide.h"

namespace platform::webview2 {

namespace {

// The oldest runtime that has every call the shell makes (the controller's transparent background
// and the browser-key setting came with it). The page is built for its Chromium (91): raising it
// raises frontend/vite.config.ts's target with it, which frontend/tests/unit/buildTarget.test.ts
// holds to this line.
constexpr const wchar_t* kMinimumRuntime = L"91.0.864.35";

using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, LPWSTR* version);
using CompareFn = HRESULT(STDAPICALLTYPE*)(PCWSTR a, PCWSTR b, int* result);
using CreateFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Either error is set or all three pointers are usable; callers test error before calling through
// any of them.
struct Loader {
  GetVersionFn getVersion = nullptr;
  CompareFn compare = nullptr;
  CreateFn create = nullptr;
  Error error;
};

template <typename Fn>
Fn entry(HMODULE dll, const char* name) {
  // Through a generic function pointer: the export's real type is the one the SDK documents.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

std::wstring executableFolder() {
  // Room for the longest extended-length Windows path, so a deep install folder is not cut off.
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  const auto slash = path.find_last_of(L"\\/");
  // Keeps the trailing separator, so a file name can be appended directly: C:\App\client.exe gives
  // C:\App\.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

Loader load() {
  Loader l;
  const std::wstring path = executableFolder() + L"WebView2Loader.dll";
  // A full path: the DLL's own imports are then looked up beside it, never in the current folder.
  HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!dll) {
    l.error = Error("无法加载 " + platform::win::narrow(path) + ": " +
                    describe(HRESULT_FROM_WIN32(GetLastError())));
    return l;
  }
  l.getVersion = entry<GetVersionFn>(dll, "GetAvailableCoreWebView2BrowserVersionString");
  l.compare = entry<CompareFn>(dll, "CompareBrowserVersions");
  l.create = entry<CreateFn>(dll, "CreateCoreWebView2EnvironmentWithOptions");
  if (!l.getVersion || !l.compare || !l.create) {
    l.error = Error(platform::win::narrow(path) + " 缺少 WebView2 的入口函数");
  }
  return l;
}

const Loader& loader() {
  // Initialised on first use, once even with several threads. The DLL is never freed, because
  // these pointers lead into it.
  static const Loader l = load();
  return l;
}

}  // namespace

std::string describe(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  if (text) LocalFree(text);
  // System messages usually end in a full stop and a line break; trimmed, the text fits inside a
  // longer message or a log line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message.empty() ? std::string(code)
                         : std::string(code) + " " + platform::win::narrow(message);
}

Runtime availableRuntime() {
  const Loader& l = loader();
  // installable stays false here: installing a runtime would not bring the loader back, so
  // ensureRuntime returns the error without its dialogs.
  if (l.error) return {{}, l.error};
  LPWSTR raw = nullptr;
  const HRESULT hr = l.getVersion(nullptr, &raw);
  const std::wstring version = raw ? raw : L"";
  if (raw) CoTaskMemFree(raw);
  if (FAILED(hr)) return {{}, Error("未找到 WebView2 运行时: " + describe(hr)), true};
  if (version.empty()) return {{}, Error("未找到 WebView2 运行时"), true};
  int order = 0;
  if (SUCCEEDED(l.compare(version.c_str(), kMinimumRuntime, &order)) && order < 0) {
    // The version is filled in even on failure: ensureRuntime words its dialog as too old, not
    // absent, when it is non-empty.
    return {platform::win::narrow(version),
            Error("WebView2 运行时 " + platform::win::narrow(version) + " 版本过旧，至少需要 " +
                  platform::win::narrow(kMinimumRuntime)),
            true};
  }
  return {platform::win::narrow(version), {}};
}

HRESULT createEnvironment(const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const Loader& l = loader();
  if (l.error) return E_FAIL;
  // The null browser folder matches the one given to getVersion, so the runtime started is found
  // the same way as the one checked.
  return l.create(nullptr, userDataFolder.c_str(), nullptr, handler);
}

}  // namespace platform::webview2
