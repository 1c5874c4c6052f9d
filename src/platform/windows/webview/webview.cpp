// The web view on WebView2: its settings, the page's files served from memory, the navigations
// it may make, and what the runtime's reports of failed processes start.
#include <shlwapi.h>

#include <span>

#include "logger/logger.h"
#include "platform/embedded_page.h"
#include "platform/windows/webview/page_origin.h"
#include "platform/windows/webview/webview_shell.h"
#include "platform/windows/wide.h"

namespace platform::shell {

namespace {

using MessageHandler = com::Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                    ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceHandler = com::Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>;
using StartingHandler = com::Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                     ICoreWebView2NavigationStartingEventArgs*>;
using CompletedHandler = com::Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                      ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowHandler = com::Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailedHandler = com::Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                          ICoreWebView2ProcessFailedEventArgs*>;

template <typename H, typename Add, typename Fn>
void subscribe(const IID& iid, Add add, Fn fn) {
  auto* handler = new H(iid, std::move(fn));
  EventRegistrationToken token;
  add(handler, &token);  // the web view holds its own reference for its life
  handler->Release();
}

// A back or forward navigation, as a mouse's back button makes. A runtime too old to say (before
// the event's third interface) is taken at its word that it is none.
bool isHistoryNavigation(ICoreWebView2NavigationStartingEventArgs* args) {
  com::Ref<ICoreWebView2NavigationStartingEventArgs3> a3;
  args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                       reinterpret_cast<void**>(a3.put()));
  COREWEBVIEW2_NAVIGATION_KIND kind;
  return a3 && SUCCEEDED(a3->get_NavigationKind(&kind)) &&
         kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
}

// The page may only ever show its own files, and never goes back or forward: after a reload to
// the restored address, going back would load the start address without its mark, and the page
// would show the window and announce the connection again.
HRESULT onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri)) || !page_origin::pathOf(platform::win::narrow(takeString(uri))) ||
      isHistoryNavigation(args)) {
    args->put_Cancel(TRUE);
  }
  return S_OK;
}

process_failures::Failure readFailure(ICoreWebView2ProcessFailedEventArgs* args,
                                      COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  process_failures::Failure f;
  f.kind = kind;
  com::Ref<ICoreWebView2ProcessFailedEventArgs2> more;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2,
                                  reinterpret_cast<void**>(more.put()))) ||
      !more) {
    return f;  // a runtime older than these details
  }
  COREWEBVIEW2_PROCESS_FAILED_REASON reason;
  if (SUCCEEDED(more->get_Reason(&reason))) f.reason = reason;
  int exitCode = 0;
  if (SUCCEEDED(more->get_ExitCode(&exitCode))) f.exitCode = exitCode;
  LPWSTR description = nullptr;
  if (SUCCEEDED(more->get_ProcessDescription(&description))) {
    f.description = platform::win::narrow(takeString(description));
  }
  return f;
}

}  // namespace

HRESULT WebViewShell::onResource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  com::Ref<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return S_OK;
  const page_origin::Response r =
      page_origin::respond(platform::win::narrow(takeString(uri)),
                           std::span(embedded_page::kFiles, embedded_page::kFileCount));
  // The stream holds its own copy of the bytes, in memory.
  IStream* body =
      r.file ? SHCreateMemStream(r.file->data, static_cast<UINT>(r.file->size)) : nullptr;
  com::Ref<ICoreWebView2WebResourceResponse> response;
  const HRESULT hr =
      env->CreateWebResourceResponse(body, r.status, platform::win::widen(r.reason).c_str(),
                                     platform::win::widen(r.headers).c_str(), response.put());
  if (body) body->Release();
  if (SUCCEEDED(hr)) args->put_Response(response.get());
  return S_OK;
}

HRESULT WebViewShell::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = FALSE;
  if (SUCCEEDED(args->get_IsSuccess(&success)) && success) failures.pageLoaded();
  pageLoaded();
  return S_OK;
}

// Every report is logged with what the runtime says of it; process_failures decides the answer.
HRESULT WebViewShell::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  using process_failures::Action;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  const std::string details = process_failures::describe(readFailure(args, kind));
  switch (failures.decide(kind, process_failures::Clock::now())) {
    case Action::Log:
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        logger::Warnf("网页进程无响应（%s），等待其恢复", details);
      } else {
        logger::Warnf("WebView2 进程已退出（%s），由运行时自行恢复", details);
      }
      return S_OK;
    case Action::Reload:
      recover(rendererEnded(details), false);
      return S_OK;
    case Action::Rebuild:
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        recover("网页进程持续无响应（" + details + "）", true);
      } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED) {
        recover("GPU 进程再次退出（" + details + "）", true);
      } else {
        recover(rendererEnded(details), true);
      }
      return S_OK;
  }
  return S_OK;
}

void WebViewShell::configure() {
  com::Ref<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put()))) {
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    // No reload, print, find or zoom keys: the page is the whole program.
    if (auto s3 = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
      s3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
  }
  ICoreWebView2* v = view.get();
  subscribe<MessageHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [v](auto* h, auto* t) { return v->add_WebMessageReceived(h, t); },
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) { return onMessage(a); });
  subscribe<ResourceHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [v](auto* h, auto* t) { return v->add_WebResourceRequested(h, t); },
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
        return onResource(a);
      });
  v->AddWebResourceRequestedFilter(page_origin::kFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  subscribe<StartingHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [v](auto* h, auto* t) { return v->add_NavigationStarting(h, t); },
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
        return onNavigationStarting(a);
      });
  subscribe<CompletedHandler>(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      [v](auto* h, auto* t) { return v->add_NavigationCompleted(h, t); },
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
        return onNavigationCompleted(a);
      });
  subscribe<NewWindowHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [v](auto* h, auto* t) { return v->add_NewWindowRequested(h, t); },
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
        return a->put_Handled(TRUE);  // handled without a window: no pop-up ever opens
      });
  subscribe<ProcessFailedHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [v](auto* h, auto* t) { return v->add_ProcessFailed(h, t); },
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
        return onProcessFailed(a);
      });
  if (const auto& script = testPageScript(); !script.empty()) {
    v->AddScriptToExecuteOnDocumentCreated(platform::win::widen(script).c_str(), nullptr);
  }
}

}  // namespace platform::shell
