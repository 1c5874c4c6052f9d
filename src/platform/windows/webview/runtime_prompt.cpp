#include "platform/windows/webview/runtime_prompt.h"

#include <windows.h>

#include <string>

#include "platform/open_url.h"
#include "platform/windows/webview/webview2_loader.h"
#include "platform/windows/wide.h"

namespace platform::shell {

namespace {

// OK/Cancel and Retry/Cancel rather than Yes/No: a message box without a Cancel button ignores
// Escape. The buttons carry the system's own words, so the texts name them as Windows shows them.
constexpr UINT kStyle = MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST | MB_TASKMODAL;

int ask(const std::string& title, const std::string& text, UINT buttons) {
  return MessageBoxW(nullptr, platform::win::widen(text).c_str(),
                     platform::win::widen(title).c_str(), buttons | kStyle);
}

}  // namespace

Error ensureRuntime(const char* title) {
  webview2::Runtime runtime = webview2::availableRuntime();
  if (!runtime.error || !runtime.installable) return runtime.error;
  const std::string reason = runtime.version.empty()
                                 ? "此电脑上没有 Microsoft Edge WebView2 运行时"
                                 : "此电脑上的 Microsoft Edge WebView2 运行时版本过旧";
  if (ask(title,
          reason + "，遥控器窗口无法显示。\n\n"
                   "点击“确定”在浏览器中打开 Microsoft 的下载页面，下载并安装“常青版”运行时；"
                   "点击“取消”退出遥控器。",
          MB_OKCANCEL) != IDOK) {
    return runtime.error;
  }
  platform::openBrowser(kRuntimeDownloadPage);
  // Waits for the person: each Retry looks again, Cancel gives up.
  while (ask(title, "安装 WebView2 运行时后，点击“重试”打开遥控器；点击“取消”退出遥控器。",
             MB_RETRYCANCEL) == IDRETRY) {
    runtime = webview2::availableRuntime();
    if (!runtime.error) return {};
  }
  return runtime.error;
}

}  // namespace platform::shell
