// Making the web view, at the start and again after its runtime ended, and bringing the page back
// after a process of it ended.
#include <shlobj.h>

#include "logger/logger.h"
#include "platform/windows/webview/page_origin.h"
#include "platform/windows/webview/webview_shell.h"
#include "platform/windows/wide.h"

namespace platform::shell {

namespace {

// The web view's data, per account; never beside the executable, which may not be written.
constexpr const wchar_t* kDataFolder = L"\\KolbrinACClient\\WebView2";

using ControllerDone = com::Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    HRESULT, ICoreWebView2Controller*>;
using EnvironmentDone = com::Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     HRESULT, ICoreWebView2Environment*>;

Error dataFolder(std::wstring* out) {
  PWSTR base = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
  if (FAILED(hr)) {
    if (base) CoTaskMemFree(base);
    return Error("找不到本地应用数据文件夹: " + webview2::describe(hr));
  }
  *out = takeString(base) + kDataFolder;
  return {};
}

}  // namespace

Error WebViewShell::startWebView() {
  std::wstring folder;
  if (Error e = dataFolder(&folder)) return e;
  auto* done = new EnvironmentDone(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this](HRESULT r, ICoreWebView2Environment* e) { return onEnvironment(r, e); });
  const HRESULT hr = webview2::createEnvironment(folder, done);
  done->Release();
  if (FAILED(hr)) return Error("无法启动 WebView2 运行时: " + webview2::describe(hr));
  return {};
}

HRESULT WebViewShell::onEnvironment(HRESULT hr, ICoreWebView2Environment* e) {
  if (FAILED(hr) || !e) {
    rebuildFailed("无法启动 WebView2 运行时", FAILED(hr) ? hr : E_FAIL);
    return S_OK;
  }
  e->AddRef();
  *env.put() = e;
  auto* done = new ControllerDone(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this](HRESULT r, ICoreWebView2Controller* c) { return onController(r, c); });
  hr = env->CreateCoreWebView2Controller(window, done);
  done->Release();
  if (FAILED(hr)) rebuildFailed("无法创建 WebView2 控件", hr);
  return S_OK;
}

HRESULT WebViewShell::onController(HRESULT hr, ICoreWebView2Controller* c) {
  if (FAILED(hr) || !c) {
    rebuildFailed("无法创建 WebView2 控件", FAILED(hr) ? hr : E_FAIL);
    return S_OK;
  }
  c->AddRef();
  *controller.put() = c;
  // Transparent before anything is drawn: the window stays hidden until the page has loaded, and
  // its first frame already shows the page over nothing.
  if (opts.transparent) {
    auto c2 = controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
    if (c2) c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  }
  if (FAILED(hr = controller->get_CoreWebView2(view.put()))) {
    rebuildFailed("无法取得 WebView2 页面", hr);
    return S_OK;
  }
  configure();
  followMinimised();  // made again while the window is minimised
  fitView();
  openPage();
  return S_OK;
}

void WebViewShell::closeWebView() {
  if (controller) controller->Close();
  view.reset();
  controller.reset();
  env.reset();
}

std::string_view WebViewShell::startAddress() const { return page_origin::kStartUrl; }

void WebViewShell::navigate(const std::string& address) {
  if (view) view->Navigate(platform::win::widen(address).c_str());
}

void WebViewShell::reloadAfter(std::chrono::seconds wait) {
  SetTimer(window, kReloadTimer, static_cast<UINT>(wait.count() * 1000), nullptr);
}

// A runtime whose browser process ended has closed the web view: that one is made again,
// environment and all.
void WebViewShell::restorePage() {
  if (!restartPending) {
    Context::restorePage();
    return;
  }
  restartPending = false;
  closeWebView();
  if (Error e = startWebView()) rebuildFailed(e.message());
}

bool WebViewShell::reloadHeld() {
  if (!sessionMayEnd) return false;
  endedInSession = true;
  return true;
}

void WebViewShell::recover(const std::string& what, bool rebuild) {
  if (rebuild) restartPending = true;
  pageEnded(what);
}

// The first start fails as a whole. Once the page has been shown, a web view that cannot be made
// again (a runtime being updated, its processes ended by other software) is tried again on the
// same schedule: the client never quits for it.
void WebViewShell::rebuildFailed(const std::string& what) {
  if (!shown) {
    failure = Error(what);
    running = false;
    PostQuitMessage(0);
    return;
  }
  closeWebView();
  recover("网页视图未能重新创建（" + what + "）", true);
}

void WebViewShell::rebuildFailed(const std::string& what, HRESULT hr) {
  rebuildFailed(what + ": " + webview2::describe(hr));
}

}  // namespace platform::shell
