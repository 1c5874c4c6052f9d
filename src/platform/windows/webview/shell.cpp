// The shell's entry points on Win32: COM and the runtime's check, the loop and the way onto the
// window's thread.
#include <utility>

#include "platform/windows/webview/runtime_prompt.h"
#include "platform/windows/webview/webview_shell.h"

namespace platform::shell {

void WebViewShell::runLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void WebViewShell::endLoop() { PostQuitMessage(0); }

Error WebViewShell::close() {
  dispatch.detach();
  closeWebView();
  DestroyWindow(std::exchange(window, nullptr));
  return failure;
}

void WebViewShell::postToWindow(std::function<void()> fn) { dispatch.post(std::move(fn)); }

Error Run(Options options) {
  // The engine wants a single-threaded apartment on the window's thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Error("CoInitializeEx: " + webview2::describe(com));
  if (Error e = ensureRuntime(options.title.c_str())) {
    CoUninitialize();
    return e;
  }
  // Transparent from a controller's first frame, before put_DefaultBackgroundColor can reach it:
  // a web view made again in the shown window would otherwise flash white. The runtime's
  // processes read it from ours; the value is AARRGGBB in hex.
  if (options.transparent)
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"00000000");
  // Lives as long as the process: other threads may still hold it after Run returns.
  auto* ctx = new WebViewShell(std::move(options));
  const Error e = ctx->run();
  CoUninitialize();
  return e;
}

// A windowed process gets no console signals. A management tool's close (taskkill without /F)
// reaches the window as WM_CLOSE; a logoff or shutdown sends no WM_CLOSE but WM_ENDSESSION. Both
// take the one quit path.
void CatchQuitSignals() {}

}  // namespace platform::shell
