// The web-view shell on Win32 + WebView2. One frameless, topmost window on the main thread; one
// WebView2 controller fills it. Only the window's thread touches the window and the web view:
// every request from another thread goes through the context's Dispatcher. The COM calls stay
// here; sizes, the page's origin, the routing of calls and the dispatching are plain code beside
// this file.
#include "platform/shell.h"

// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <dwmapi.h>
#include <shlobj.h>
#include <shlwapi.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "logger/logger.h"
#include "platform/call_pool.h"
#include "platform/embedded_page.h"
#include "platform/page_reload.h"
#include "platform/thread_name.h"
#include "platform/windows/resources/resource_ids.h"
#include "platform/windows/webview/com.h"
#include "platform/windows/webview/dispatcher.h"
#include "platform/windows/webview/geometry.h"
#include "platform/windows/webview/page_origin.h"
#include "platform/windows/webview/process_failures.h"
#include "platform/windows/webview/runtime_prompt.h"
#include "platform/windows/webview/webview2.h"
#include "platform/windows/webview/webview2_loader.h"
#include "platform/windows/webview/window_dpi.h"
#include "platform/windows/wide.h"

namespace shell {

namespace {

constexpr int kCallThreads = 4;
constexpr const wchar_t* kWindowClass = L"KolbrinACClientWindow";
// The web view's data, per account; never beside the executable, which may not be written.
constexpr const wchar_t* kDataFolder = L"\\KolbrinACClient\\WebView2";
// The system's translucent backdrop of its automatic kind (Windows 11 22H2 and later; older
// systems ignore the attribute). Named here: older SDK headers lack these names.
constexpr DWORD kSystemBackdropType = 38;  // DWMWA_SYSTEMBACKDROP_TYPE
constexpr int kBackdropAuto = 0;           // DWMSBT_AUTO
constexpr UINT_PTR kReloadTimer = 1;

struct Instrumentation {
  std::string pageScript;
  bridge::Methods methods;
};
Instrumentation& instrumentation() {
  static Instrumentation i;
  return i;
}

}  // namespace

class Context {
 public:
  explicit Context(Options o) : opts(std::move(o)), pool(kCallThreads) {}

  Options opts;
  bridge::Methods windowMethods;  // window position; run on the window's thread
  Dispatcher dispatch;
  CallPool pool;
  std::atomic<bool> running{false};
  // The window's thread only:
  HWND window = nullptr;
  unsigned dpi = geometry::kBaseDpi;
  geometry::Size size;                // device-independent pixels
  geometry::PositionScale positions;  // the page's window positions
  bool shown = false;                 // shown once the page first finished loading
  page_reload::Backoff reloads;
  process_failures::Watch failures;
  bool restartPending = false;  // the web view must be made again (its browser process ended)
  // From WM_QUERYENDSESSION to WM_ENDSESSION the runtime's processes may end with the session:
  // an end is only noted then, and answered if the session goes on after all.
  bool sessionMayEnd = false;
  bool endedInSession = false;
  com::Ref<ICoreWebView2Environment> env;
  com::Ref<ICoreWebView2Controller> controller;
  com::Ref<ICoreWebView2> view;
  Error failure;  // the web view could not be made: Run returns it
};

namespace {

geometry::Size minSize(const Options& o) { return {o.minWidth, o.minHeight}; }
geometry::Size maxSize(const Options& o) { return {o.maxWidth, o.maxHeight}; }

std::wstring takeString(LPWSTR s) {
  std::wstring out = s ? s : L"";
  if (s) CoTaskMemFree(s);
  return out;
}

void requestQuit(Context* ctx) {
  if (!ctx->running) return;
  if (ctx->opts.onBeforeClose && ctx->opts.onBeforeClose(ctx)) return;
  ctx->running = false;
  PostQuitMessage(0);
}

// A logoff or shutdown sends no WM_CLOSE, and the process may be ended as soon as WM_ENDSESSION
// returns, before Run gets back from the loop: the quit and the shutdown handler run here. Their
// own thread bounds the wait, so that a shutdown that hangs holds up the logoff a few seconds at
// most.
void endSession(Context* ctx) {
  constexpr auto kEndSessionWait = std::chrono::seconds(3);
  requestQuit(ctx);
  auto shutdown = std::exchange(ctx->opts.onShutdown, nullptr);  // Run does not run it again
  if (!shutdown) return;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([ctx, shutdown = std::move(shutdown), done] {
    platform::nameThisThread("ac-logoff");
    shutdown(ctx);
    done->set_value();
  }).detach();
  finished.wait_for(kEndSessionWait);
}

// A reply or an event for the page: posted as JSON, which the page receives as a parsed value.
// It is data: nothing in it is ever run.
void deliver(Context* ctx, std::string text) {
  ctx->dispatch.post([ctx, text = std::move(text)] {
    if (ctx->view) ctx->view->PostWebMessageAsJson(platform::win::widen(text).c_str());
  });
}

// ---- the window ----

void resizeTo(Context* ctx, geometry::Size dip) {
  ctx->size = dip;
  const geometry::Size px = geometry::toPixels(dip, ctx->dpi);
  SetWindowPos(ctx->window, nullptr, 0, 0, px.width, px.height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void fitView(Context* ctx) {
  if (!ctx->controller) return;
  RECT r;
  GetClientRect(ctx->window, &r);
  ctx->controller->put_Bounds(r);
}

// A minimised window's web view is told it is hidden, so that the runtime throttles the page;
// visible again once the window is restored.
void followMinimised(Context* ctx) {
  if (!ctx->controller) return;
  const BOOL visible = IsIconic(ctx->window) ? FALSE : TRUE;
  BOOL now = TRUE;
  if (FAILED(ctx->controller->get_IsVisible(&now)) || now != visible) {
    ctx->controller->put_IsVisible(visible);
  }
}

void show(Context* ctx) {
  if (IsIconic(ctx->window)) ShowWindow(ctx->window, SW_RESTORE);
  ShowWindow(ctx->window, SW_SHOW);
  SetForegroundWindow(ctx->window);
  if (ctx->controller) ctx->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void reloadNow(Context* ctx);
void rebuildFailed(Context* ctx, const std::string& what);
void sessionGoesOn(Context* ctx);

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* ctx = reinterpret_cast<Context*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!ctx) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case Dispatcher::kMessage:
      ctx->dispatch.runPending();
      return 0;
    case WM_SIZE:
      followMinimised(ctx);
      fitView(ctx);
      return 0;
    case WM_MOVE:
      // Keeps the engine's own pop-ups (a select's list) beside the window.
      if (ctx->controller) ctx->controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the same size in device-independent pixels there,
      // at the place the system suggests.
      ctx->dpi = HIWORD(wp);
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      const geometry::Size px = geometry::toPixels(ctx->size, ctx->dpi);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, px.width, px.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_TIMER:
      if (wp == kReloadTimer) reloadNow(ctx);
      return 0;
    case WM_SETFOCUS:
      if (ctx->controller) ctx->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_ACTIVATE:
      // After Alt+Tab or a taskbar click the system hands the focus straight to the web view's
      // own child window, and WM_SETFOCUS never comes: the page must be given it here.
      if (LOWORD(wp) == WA_INACTIVE || !ctx->controller) return DefWindowProcW(hwnd, msg, wp, lp);
      ctx->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_CLOSE:
      // Alt+F4 and the taskbar's Close come here; the window itself goes after the loop.
      requestQuit(ctx);
      return 0;
    case WM_QUERYENDSESSION:
      ctx->sessionMayEnd = true;
      return TRUE;
    case WM_ENDSESSION:
      if (wp) {
        endSession(ctx);
      } else {
        sessionGoesOn(ctx);  // a logoff or shutdown that was called off
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

Error makeWindow(Context* ctx) {
  const Options& o = ctx->opts;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // Black is what the extended frame below shows as see-through.
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kWindowClass;
  wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(AC_IDI_APP), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                           LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(AC_IDI_APP), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!RegisterClassExW(&wc)) {
    return Error("RegisterClassExW: " + webview2::describe(HRESULT_FROM_WIN32(GetLastError())));
  }
  // A popup has no frame; the minimise box and the system menu keep the taskbar's minimise and
  // close. The user cannot resize it: there is no sizing border.
  const DWORD style =
      (o.frameless ? WS_POPUP : WS_OVERLAPPEDWINDOW & ~WS_THICKFRAME) | WS_MINIMIZEBOX | WS_SYSMENU;
  const DWORD exStyle = o.alwaysOnTop ? WS_EX_TOPMOST : 0;
  HWND hwnd =
      CreateWindowExW(exStyle, kWindowClass, platform::win::widen(o.title).c_str(), style,
                      CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!hwnd) {
    return Error("CreateWindowExW: " + webview2::describe(HRESULT_FROM_WIN32(GetLastError())));
  }
  ctx->window = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ctx));
  if (o.transparent) {
    const MARGINS whole{-1, -1, -1, -1};
    DwmExtendFrameIntoClientArea(hwnd, &whole);
    DwmSetWindowAttribute(hwnd, kSystemBackdropType, &kBackdropAuto, sizeof kBackdropAuto);
  }
  // The monitor it was created on gives the scale; centred on that monitor's work area.
  ctx->dpi = geometry::dpiOf(hwnd);
  ctx->size = geometry::clamp({o.width, o.height}, minSize(o), maxSize(o));
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &mi);
  const geometry::Rect area{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
  const geometry::Rect r = geometry::centred(area, geometry::toPixels(ctx->size, ctx->dpi));
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return {};
}

void makeWindowMethods(Context* ctx) {
  // In the same device-independent pixels as the page's mouse positions on screen.
  ctx->windowMethods["runtime.WindowGetPosition"] =
      bridge::bind("runtime.WindowGetPosition", [ctx]() -> nlohmann::json {
        RECT r{};
        GetWindowRect(ctx->window, &r);
        const geometry::Point p = ctx->positions.read({r.left, r.top}, ctx->dpi);
        return {{"x", p.x}, {"y", p.y}};
      });
  ctx->windowMethods["runtime.WindowSetPosition"] =
      bridge::bind("runtime.WindowSetPosition", [ctx](int x, int y) {
        const geometry::Point p = ctx->positions.toPixels({x, y}, ctx->dpi);
        SetWindowPos(ctx->window, nullptr, p.x, p.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      });
}

// ---- the web view's events ----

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

HRESULT onMessage(Context* ctx, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  if (!page_origin::pathOf(platform::win::narrow(takeString(source)))) return S_OK;  // not our page
  LPWSTR raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw))) return S_OK;  // only texts are calls
  bridge::route(
      platform::win::narrow(takeString(raw)), ctx->windowMethods, ctx->opts.methods,
      [ctx](std::function<void()> task) { ctx->pool.post(std::move(task)); },
      [ctx](std::string reply) { deliver(ctx, std::move(reply)); });
  return S_OK;
}

HRESULT onResource(Context* ctx, ICoreWebView2WebResourceRequestedEventArgs* args) {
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
      ctx->env->CreateWebResourceResponse(body, r.status, platform::win::widen(r.reason).c_str(),
                                          platform::win::widen(r.headers).c_str(), response.put());
  if (body) body->Release();
  if (SUCCEEDED(hr)) args->put_Response(response.get());
  return S_OK;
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

HRESULT onNavigationCompleted(Context* ctx, ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = FALSE;
  if (SUCCEEDED(args->get_IsSuccess(&success)) && success) ctx->failures.pageLoaded();
  if (ctx->shown) return S_OK;
  ctx->shown = true;
  show(ctx);
  return S_OK;
}

// ---- a web process that ended ----

Error startWebView(Context* ctx);

void closeWebView(Context* ctx) {
  if (ctx->controller) ctx->controller->Close();
  ctx->view.reset();
  ctx->controller.reset();
  ctx->env.reset();
}

// The page comes back from the state the native side keeps: it asks for that state at start-up
// as on its first load, and the mark in its address tells it not to show the window or announce
// the connection again. A runtime whose browser process ended has closed the web view: that one
// is made again, environment and all.
void reloadNow(Context* ctx) {
  KillTimer(ctx->window, kReloadTimer);
  if (!ctx->running) return;
  if (ctx->sessionMayEnd) {
    ctx->endedInSession = true;
    return;
  }
  if (ctx->restartPending) {
    ctx->restartPending = false;
    closeWebView(ctx);
    if (Error e = startWebView(ctx)) rebuildFailed(ctx, e.message());
    return;
  }
  if (ctx->view) ctx->view->Navigate(page_origin::kRestoredUrl);
}

// `what` says what happened. The first end is answered at once; ends soon after a reload wait
// longer each time, so a page or a runtime that dies while loading does not spin.
void recover(Context* ctx, const std::string& what, bool rebuild) {
  if (rebuild) ctx->restartPending = true;
  if (!ctx->running) {
    logger::Warnf("%s，程序正在退出，不再载入页面", what);
    return;
  }
  if (ctx->sessionMayEnd) {
    ctx->endedInSession = true;
    logger::Warnf("%s，会话可能正在结束，暂不载入页面", what);
    return;
  }
  const auto wait = ctx->reloads.next(page_reload::Clock::now());
  if (wait.count() == 0) {
    logger::Warnf("%s，重新载入页面", what);
    reloadNow(ctx);
    return;
  }
  logger::Warnf("%s，%d 秒后重新载入页面", what, static_cast<int>(wait.count()));
  SetTimer(ctx->window, kReloadTimer, static_cast<UINT>(wait.count() * 1000), nullptr);
}

// The first start fails as a whole. Once the page has been shown, a web view that cannot be made
// again (a runtime being updated, its processes ended by other software) is tried again on the
// same schedule: the client never quits for it.
void rebuildFailed(Context* ctx, const std::string& what) {
  if (!ctx->shown) {
    ctx->failure = Error(what);
    ctx->running = false;
    PostQuitMessage(0);
    return;
  }
  closeWebView(ctx);
  recover(ctx, "网页视图未能重新创建（" + what + "）", true);
}

void rebuildFailed(Context* ctx, const std::string& what, HRESULT hr) {
  rebuildFailed(ctx, what + ": " + webview2::describe(hr));
}

// A logoff or shutdown that was called off: what ended meanwhile is made again.
void sessionGoesOn(Context* ctx) {
  ctx->sessionMayEnd = false;
  if (!std::exchange(ctx->endedInSession, false) || !ctx->running) return;
  logger::Warnf("会话结束已取消，重新创建网页视图");
  ctx->restartPending = true;
  reloadNow(ctx);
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

// Every report is logged with what the runtime says of it; process_failures decides the answer.
HRESULT onProcessFailed(Context* ctx, ICoreWebView2ProcessFailedEventArgs* args) {
  using process_failures::Action;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  const std::string details = process_failures::describe(readFailure(args, kind));
  switch (ctx->failures.decide(kind, process_failures::Clock::now())) {
    case Action::Log:
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        logger::Warnf("网页进程无响应（%s），等待其恢复", details);
      } else {
        logger::Warnf("WebView2 进程已退出（%s），由运行时自行恢复", details);
      }
      return S_OK;
    case Action::Reload:
      recover(ctx, "网页进程已结束（" + details + "）", false);
      return S_OK;
    case Action::Rebuild:
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        recover(ctx, "网页进程持续无响应（" + details + "）", true);
      } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED) {
        recover(ctx, "GPU 进程再次退出（" + details + "）", true);
      } else {
        recover(ctx, "网页进程已结束（" + details + "）", true);
      }
      return S_OK;
  }
  return S_OK;
}

void configure(Context* ctx) {
  com::Ref<ICoreWebView2Settings> settings;
  if (SUCCEEDED(ctx->view->get_Settings(settings.put()))) {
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
  ICoreWebView2* view = ctx->view.get();
  subscribe<MessageHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [view](auto* h, auto* t) { return view->add_WebMessageReceived(h, t); },
      [ctx](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
        return onMessage(ctx, a);
      });
  subscribe<ResourceHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [view](auto* h, auto* t) { return view->add_WebResourceRequested(h, t); },
      [ctx](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
        return onResource(ctx, a);
      });
  view->AddWebResourceRequestedFilter(page_origin::kFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  subscribe<StartingHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [view](auto* h, auto* t) { return view->add_NavigationStarting(h, t); },
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
        return onNavigationStarting(a);
      });
  subscribe<CompletedHandler>(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      [view](auto* h, auto* t) { return view->add_NavigationCompleted(h, t); },
      [ctx](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
        return onNavigationCompleted(ctx, a);
      });
  subscribe<NewWindowHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [view](auto* h, auto* t) { return view->add_NewWindowRequested(h, t); },
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
        return a->put_Handled(TRUE);  // handled without a window: no pop-up ever opens
      });
  subscribe<ProcessFailedHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [view](auto* h, auto* t) { return view->add_ProcessFailed(h, t); },
      [ctx](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
        return onProcessFailed(ctx, a);
      });
  if (const auto& script = instrumentation().pageScript; !script.empty()) {
    view->AddScriptToExecuteOnDocumentCreated(platform::win::widen(script).c_str(), nullptr);
  }
}

// ---- making the web view ----

using ControllerDone = com::Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    HRESULT, ICoreWebView2Controller*>;
using EnvironmentDone = com::Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     HRESULT, ICoreWebView2Environment*>;

HRESULT onController(Context* ctx, HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr) || !controller) {
    rebuildFailed(ctx, "无法创建 WebView2 控件", FAILED(hr) ? hr : E_FAIL);
    return S_OK;
  }
  controller->AddRef();
  *ctx->controller.put() = controller;
  // Transparent before anything is drawn: the window stays hidden until the page has loaded, and
  // its first frame already shows the page over nothing.
  if (ctx->opts.transparent) {
    auto c2 = ctx->controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2);
    if (c2) c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  }
  if (FAILED(hr = controller->get_CoreWebView2(ctx->view.put()))) {
    rebuildFailed(ctx, "无法取得 WebView2 页面", hr);
    return S_OK;
  }
  configure(ctx);
  followMinimised(ctx);  // made again while the window is minimised
  fitView(ctx);
  // A web view made again after its runtime ended brings the page back as it was.
  ctx->view->Navigate(ctx->shown ? page_origin::kRestoredUrl : page_origin::kStartUrl);
  return S_OK;
}

HRESULT onEnvironment(Context* ctx, HRESULT hr, ICoreWebView2Environment* env) {
  if (FAILED(hr) || !env) {
    rebuildFailed(ctx, "无法启动 WebView2 运行时", FAILED(hr) ? hr : E_FAIL);
    return S_OK;
  }
  env->AddRef();
  *ctx->env.put() = env;
  auto* done = new ControllerDone(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [ctx](HRESULT r, ICoreWebView2Controller* c) { return onController(ctx, r, c); });
  hr = env->CreateCoreWebView2Controller(ctx->window, done);
  done->Release();
  if (FAILED(hr)) rebuildFailed(ctx, "无法创建 WebView2 控件", hr);
  return S_OK;
}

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

Error startWebView(Context* ctx) {
  std::wstring folder;
  if (Error e = dataFolder(&folder)) return e;
  auto* done = new EnvironmentDone(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [ctx](HRESULT r, ICoreWebView2Environment* e) { return onEnvironment(ctx, r, e); });
  const HRESULT hr = webview2::createEnvironment(folder, done);
  done->Release();
  if (FAILED(hr)) return Error("无法启动 WebView2 运行时: " + webview2::describe(hr));
  return {};
}

void runLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

Error Run(Options options) {
  // The engine wants a single-threaded apartment on the window's thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Error("CoInitializeEx: " + webview2::describe(com));
  if (Error e = ensureRuntime(options.title.c_str())) {
    CoUninitialize();
    return e;
  }

  for (auto& [name, method] : instrumentation().methods) options.methods[name] = method;
  // Lives as long as the process: other threads may still hold it after Run returns.
  auto* ctx = new Context(std::move(options));
  if (Error e = makeWindow(ctx)) {
    CoUninitialize();
    return e;
  }
  ctx->dispatch.attach(ctx->window);
  makeWindowMethods(ctx);
  ctx->running = true;
  // Transparent from a controller's first frame, before put_DefaultBackgroundColor can reach it:
  // a web view made again in the shown window would otherwise flash white. The runtime's
  // processes read it from ours; the value is AARRGGBB in hex.
  if (ctx->opts.transparent)
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"00000000");
  if (Error e = startWebView(ctx)) {
    ctx->dispatch.detach();
    DestroyWindow(std::exchange(ctx->window, nullptr));
    CoUninitialize();
    return e;
  }

  std::thread startup;
  if (ctx->opts.onStartup) {
    startup = std::thread([ctx] {
      platform::nameThisThread("ac-startup");
      ctx->opts.onStartup(ctx);
    });
  }

  runLoop();

  if (startup.joinable()) startup.join();
  if (ctx->opts.onShutdown) ctx->opts.onShutdown(ctx);
  ctx->pool.join();  // calls still running finish; their replies are never delivered
  ctx->dispatch.detach();
  closeWebView(ctx);
  DestroyWindow(std::exchange(ctx->window, nullptr));
  CoUninitialize();
  return ctx->failure;
}

void WindowShow(Context* ctx) {
  if (!ctx) return;
  ctx->dispatch.post([ctx] { show(ctx); });
}

void WindowSetSize(Context* ctx, int width, int height) {
  if (!ctx) return;
  const geometry::Size size =
      geometry::clamp({width, height}, minSize(ctx->opts), maxSize(ctx->opts));
  ctx->dispatch.post([ctx, size] { resizeTo(ctx, size); });
}

void Quit(Context* ctx) {
  if (!ctx) return;
  ctx->dispatch.post([ctx] { requestQuit(ctx); });
}

void EventsEmit(Context* ctx, const std::string& name, const std::string& payloadJSON) {
  if (!ctx) return;
  deliver(ctx, bridge::eventText(name, payloadJSON));
}

// A windowed process gets no console signals. A management tool's close (taskkill without /F)
// reaches the window as WM_CLOSE; a logoff or shutdown sends no WM_CLOSE but WM_ENDSESSION. Both
// take the one quit path.
void CatchQuitSignals() {}

void addTestInstrumentation(std::string pageScript, bridge::Methods methods) {
  instrumentation() = {std::move(pageScript), std::move(methods)};
}

}  // namespace shell
