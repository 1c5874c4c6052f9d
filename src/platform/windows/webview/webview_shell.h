#pragma once
// The shell on Win32 + WebView2: the OS's part behind the shell core. One frameless, topmost
// window on the main thread; one WebView2 controller fills it. Only the window's thread touches
// the window and the web view: every request from another thread goes through the Dispatcher.
// The COM calls stay in these files; sizes, the page's origin, the routing of calls and the
// dispatching are plain code beside them.
// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <string>

#include "platform/shell_core.h"
#include "platform/windows/webview/com.h"
#include "platform/windows/webview/dispatcher.h"
#include "platform/windows/webview/geometry.h"
#include "platform/windows/webview/process_failures.h"
#include "platform/windows/webview/webview2.h"
#include "platform/windows/webview/webview2_loader.h"

namespace platform::shell {

class WebViewShell : public Context {
 public:
  using Context::Context;

  Dispatcher dispatch;
  // The window's thread only:
  HWND window = nullptr;
  unsigned dpi = geometry::kBaseDpi;
  geometry::Size size;                // device-independent pixels
  geometry::PositionScale positions;  // the page's window positions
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

  // ---- window.cpp: the window, its messages and the session's end ----
  LRESULT onWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 protected:
  Error openWindow() override;
  void showWindow() override;
  void resizeWindow(int width, int height) override;
  Point windowPosition() override;
  void moveWindow(Point p) override;

 private:
  void fitView();
  void followMinimised();
  void endSession();
  void sessionGoesOn();

  // ---- startup.cpp: making the web view, at the start and again ----
 protected:
  Error startWebView() override;
  std::string_view startAddress() const override;
  void navigate(const std::string& address) override;
  void reloadAfter(std::chrono::seconds wait) override;
  void restorePage() override;
  bool reloadHeld() override;

 private:
  HRESULT onEnvironment(HRESULT hr, ICoreWebView2Environment* e);
  HRESULT onController(HRESULT hr, ICoreWebView2Controller* c);
  void closeWebView();
  // A process of the web view ended; rebuild: the web view must be made again.
  void recover(const std::string& what, bool rebuild);
  void rebuildFailed(const std::string& what);
  void rebuildFailed(const std::string& what, HRESULT hr);

  // ---- webview.cpp: the web view's settings and events ----
  void configure();
  HRESULT onResource(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args);

  // ---- page_channel.cpp ----
 protected:
  void deliver(std::string text) override;

 private:
  HRESULT onMessage(ICoreWebView2WebMessageReceivedEventArgs* args);

  // ---- shell.cpp: the loop ----
 protected:
  void runLoop() override;
  void endLoop() override;
  Error close() override;
  void postToWindow(std::function<void()> fn) override;
};

// The reload timer's id on the window.
inline constexpr UINT_PTR kReloadTimer = 1;

// A string the runtime allocated, freed once copied.
std::wstring takeString(LPWSTR s);

}  // namespace platform::shell
