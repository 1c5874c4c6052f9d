// The tray icon on Windows: a notification-area icon of a hidden window that lives on a thread of
// its own with its own message loop. Clicks and menu choices arrive as that window's messages.
#include "platform/tray_host.h"

// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <functional>
#include <mutex>
#include <utility>

#include "logger/logger.h"
#include "platform/windows/gui/tray_window.h"
#include "platform/windows/resources/resource_ids.h"
#include "platform/windows/wide.h"

namespace platform::tray {

using platform::win::widen;

struct Host::State {
  Content content;

  std::mutex mu;
  bool quitting = false;
  HWND window = nullptr;  // set once the window exists, cleared when it is destroyed

  HICON icon = nullptr;
  UINT taskbarCreated = 0;
  HMENU menu = nullptr;
  bool retryingAdd = false;  // the window's thread only
};

namespace {

using StatePtr = std::shared_ptr<Host::State>;

// At logon the taskbar may not take icons yet: a refused icon is offered again this often.
constexpr UINT_PTR kAddRetryTimer = 1;
constexpr UINT kAddRetryMs = 1000;

std::function<BOOL(DWORD, NOTIFYICONDATAW*)>& taskbarForTest() {
  static std::function<BOOL(DWORD, NOTIFYICONDATAW*)> taskbar;
  return taskbar;
}

BOOL notifyIcon(DWORD message, NOTIFYICONDATAW* data) {
  const auto& taskbar = taskbarForTest();
  return taskbar ? taskbar(message, data) : Shell_NotifyIconW(message, data);
}

// The system's small-icon size at the system's DPI, picked from the images of the resource
// (16 px at 100 %, 32 px at 200 %) rather than scaled from one of them.
HICON loadIcon() {
  HICON icon = nullptr;
  if (SUCCEEDED(LoadIconMetric(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(AC_IDI_APP), LIM_SMALL,
                               &icon))) {
    return icon;
  }
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(AC_IDI_APP),
                                       IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                       GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

NOTIFYICONDATAW iconData(const Host::State& state) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = state.window;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = state.icon;
  const std::wstring tip = widen(state.content.title);
  lstrcpynW(data.szTip, tip.c_str(), ARRAYSIZE(data.szTip));
  return data;
}

// Also after Explorer restarts: the new taskbar knows no icon of ours until it is added again.
// A refusal is retried on a timer until the icon is in, whether or not TaskbarCreated comes. The
// taskbar also refuses an icon it has already (TaskbarCreated comes on a change of scale too):
// then it is in.
void addIcon(Host::State& state) {
  NOTIFYICONDATAW data = iconData(state);
  if (!notifyIcon(NIM_ADD, &data) && !notifyIcon(NIM_MODIFY, &data)) {
    if (!std::exchange(state.retryingAdd, true)) logger::Debugf("托盘: 无法添加图标，稍后重试");
    SetTimer(state.window, kAddRetryTimer, kAddRetryMs, nullptr);
    return;
  }
  if (std::exchange(state.retryingAdd, false)) KillTimer(state.window, kAddRetryTimer);
  data.uVersion = NOTIFYICON_VERSION_4;
  notifyIcon(NIM_SETVERSION, &data);
}

void removeIcon(Host::State& state) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = state.window;
  data.uID = kTrayIconId;
  notifyIcon(NIM_DELETE, &data);
}

HMENU makeMenu(const Content& content) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  for (std::size_t i = 0; i < content.menu.size(); ++i) {
    const std::wstring title = widen(content.menu[i].title);
    AppendMenuW(menu, MF_STRING, kFirstMenuCommand + i, title.c_str());
  }
  return menu;
}

// The menu at the mouse pointer. The window must be in the foreground for the menu to close when
// the user clicks elsewhere, and the message after it lets the menu's loop end cleanly.
void showMenu(Host::State& state) {
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(state.window);
  UINT flags = TPM_RIGHTBUTTON;
  flags |= GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  TrackPopupMenuEx(state.menu, flags, at.x, at.y, state.window, nullptr);
  PostMessageW(state.window, WM_NULL, 0, 0);
}

void run(const std::function<void()>& handler) {
  if (handler) handler();
}

// With NOTIFYICON_VERSION_4 the event is the low word of lParam.
void onIconEvent(Host::State& state, UINT event) {
  switch (event) {
    case WM_LBUTTONUP:
    case NIN_KEYSELECT:
      run(state.content.onClick);
      break;
    case WM_LBUTTONDBLCLK:
      run(state.content.onDoubleClick);
      break;
    case WM_CONTEXTMENU:
      showMenu(state);
      break;
    default:
      break;
  }
}

void onCommand(Host::State& state, UINT id) {
  if (id < kFirstMenuCommand || id - kFirstMenuCommand >= state.content.menu.size()) return;
  run(state.content.menu[id - kFirstMenuCommand].chosen);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<Host::State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    state = static_cast<Host::State*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  }
  if (state == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == kTrayCallbackMessage) {
    onIconEvent(*state, LOWORD(lParam));
    return 0;
  }
  if (state->taskbarCreated != 0 && message == state->taskbarCreated) {
    addIcon(*state);
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      onCommand(*state, LOWORD(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == kAddRetryTimer) addIcon(*state);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      removeIcon(*state);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool registerClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTrayWindowClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

void runTray(const StatePtr& state) {
  // A top-level window, never shown: a message-only window would not hear TaskbarCreated, which
  // is broadcast to top-level windows.
  HWND window = nullptr;
  if (registerClass()) {
    window = CreateWindowExW(0, kTrayWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                             GetModuleHandleW(nullptr), state.get());
  }
  if (window == nullptr) {
    logger::Debugf("托盘: 无法创建窗口");
    return;
  }
  state->taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  state->icon = loadIcon();
  state->menu = makeMenu(state->content);
  {
    std::lock_guard lock(state->mu);
    state->window = window;
    if (state->quitting) PostMessageW(window, WM_CLOSE, 0, 0);  // quit came before the window
  }
  addIcon(*state);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  {
    std::lock_guard lock(state->mu);
    state->window = nullptr;
  }
  if (state->menu != nullptr) DestroyMenu(state->menu);
  if (state->icon != nullptr) DestroyIcon(state->icon);
}

}  // namespace

void setTaskbarForTest(std::function<BOOL(DWORD, NOTIFYICONDATAW*)> taskbar) {
  taskbarForTest() = std::move(taskbar);
}

std::shared_ptr<Host::State> Host::makeState(Content content) {
  auto state = std::make_shared<State>();
  state->content = std::move(content);
  return state;
}

void Host::run(const StatePtr& state) { runTray(state); }

void Host::quit() {
  std::lock_guard lock(state_->mu);
  if (state_->quitting) return;
  state_->quitting = true;
  if (state_->window != nullptr) PostMessageW(state_->window, WM_CLOSE, 0, 0);
}

}  // namespace platform::tray
