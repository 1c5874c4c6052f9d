// The window on Win32: a frameless popup, centred on its monitor, that follows the monitor's
// scale; its messages, the session's end among them.
#include <dwmapi.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "logger/logger.h"
#include "platform/thread_name.h"
#include "platform/windows/resources/resource_ids.h"
#include "platform/windows/webview/webview_shell.h"
#include "platform/windows/webview/window_dpi.h"
#include "platform/windows/wide.h"

namespace platform::shell {

namespace {

constexpr const wchar_t* kWindowClass = L"KolbrinACClientWindow";
// The system's translucent backdrop of its automatic kind (Windows 11 22H2 and later; older
// systems ignore the attribute). Named here: older SDK headers lack these names.
constexpr DWORD kSystemBackdropType = 38;  // DWMWA_SYSTEMBACKDROP_TYPE
constexpr int kBackdropAuto = 0;           // DWMSBT_AUTO

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* shell = reinterpret_cast<WebViewShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!shell) return DefWindowProcW(hwnd, msg, wp, lp);
  return shell->onWindowMessage(hwnd, msg, wp, lp);
}

}  // namespace

LRESULT WebViewShell::onWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case Dispatcher::kMessage:
      dispatch.runPending();
      return 0;
    case WM_SIZE:
      followMinimised();
      fitView();
      return 0;
    case WM_MOVE:
      // Keeps the engine's own pop-ups (a select's list) beside the window.
      if (controller) controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the same size in device-independent pixels there,
      // at the place the system suggests.
      dpi = HIWORD(wp);
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      const geometry::Size px = geometry::toPixels(size, dpi);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, px.width, px.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_TIMER:
      if (wp == kReloadTimer) {
        KillTimer(window, kReloadTimer);
        reloadNow();
      }
      return 0;
    case WM_SETFOCUS:
      if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_ACTIVATE:
      // After Alt+Tab or a taskbar click the system hands the focus straight to the web view's
      // own child window, and WM_SETFOCUS never comes: the page must be given it here.
      if (LOWORD(wp) == WA_INACTIVE || !controller) return DefWindowProcW(hwnd, msg, wp, lp);
      controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_CLOSE:
      // Alt+F4 and the taskbar's Close come here; the window itself goes after the loop.
      requestQuit();
      return 0;
    case WM_QUERYENDSESSION:
      sessionMayEnd = true;
      return TRUE;
    case WM_ENDSESSION:
      if (wp) {
        endSession();
      } else {
        sessionGoesOn();  // a logoff or shutdown that was called off
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

Error WebViewShell::openWindow() {
  const Options& o = opts;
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
  window = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (o.transparent) {
    const MARGINS whole{-1, -1, -1, -1};
    DwmExtendFrameIntoClientArea(hwnd, &whole);
    DwmSetWindowAttribute(hwnd, kSystemBackdropType, &kBackdropAuto, sizeof kBackdropAuto);
  }
  // The monitor it was created on gives the scale; centred on that monitor's work area.
  dpi = geometry::dpiOf(hwnd);
  size = geometry::clamp({o.width, o.height}, {o.minWidth, o.minHeight}, {o.maxWidth, o.maxHeight});
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &mi);
  const geometry::Rect area{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
  const geometry::Rect r = geometry::centred(area, geometry::toPixels(size, dpi));
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  dispatch.attach(window);
  return {};
}

void WebViewShell::resizeWindow(int width, int height) {
  size = {width, height};
  const geometry::Size px = geometry::toPixels(size, dpi);
  SetWindowPos(window, nullptr, 0, 0, px.width, px.height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// In the same device-independent pixels as the page's mouse positions on screen.
Point WebViewShell::windowPosition() {
  RECT r{};
  GetWindowRect(window, &r);
  const geometry::Point p = positions.read({r.left, r.top}, dpi);
  return {p.x, p.y};
}

void WebViewShell::moveWindow(Point at) {
  const geometry::Point p = positions.toPixels({at.x, at.y}, dpi);
  SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebViewShell::fitView() {
  if (!controller) return;
  RECT r;
  GetClientRect(window, &r);
  controller->put_Bounds(r);
}

// A minimised window's web view is told it is hidden, so that the runtime throttles the page;
// visible again once the window is restored.
void WebViewShell::followMinimised() {
  if (!controller) return;
  const BOOL visible = IsIconic(window) ? FALSE : TRUE;
  BOOL now = TRUE;
  if (FAILED(controller->get_IsVisible(&now)) || now != visible) {
    controller->put_IsVisible(visible);
  }
}

void WebViewShell::showWindow() {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// A logoff or shutdown sends no WM_CLOSE, and the process may be ended as soon as WM_ENDSESSION
// returns, before Run gets back from the loop: the quit and the shutdown handler run here. Their
// own thread bounds the wait, so that a shutdown that hangs holds up the logoff a few seconds at
// most.
void WebViewShell::endSession() {
  constexpr auto kEndSessionWait = std::chrono::seconds(3);
  requestQuit();
  auto shutdown = std::exchange(opts.onShutdown, nullptr);  // Run does not run it again
  if (!shutdown) return;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([this, shutdown = std::move(shutdown), done] {
    platform::nameThisThread("ac-logoff");
    shutdown(this);
    done->set_value();
  }).detach();
  finished.wait_for(kEndSessionWait);
}

// A logoff or shutdown that was called off: what ended meanwhile is made again.
void WebViewShell::sessionGoesOn() {
  sessionMayEnd = false;
  if (!std::exchange(endedInSession, false) || !running) return;
  logger::Warnf("会话结束已取消，重新创建网页视图");
  restartPending = true;
  KillTimer(window, kReloadTimer);
  reloadNow();
}

}  // namespace platform::shell
