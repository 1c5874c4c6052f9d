// Does to the client's window what a person or Windows itself would, from another process, for
// the Windows client's end-to-end test (tests only):
//
//   window_tool.exe activate-away <title>   another window of its own is activated, then the
//                                           window titled so again (Alt+Tab away and back)
//   window_tool.exe activated <title>       the window hears it is activated and nothing else:
//                                           what Windows sends when it hands the focus straight
//                                           back to the web view's own child window (Wine always
//                                           adds a WM_SETFOCUS, which Windows then does not)
//   window_tool.exe minimise <title>        the taskbar's minimise
//   window_tool.exe restore <title>         a taskbar click on the minimised window
//
// Prints "ok" and exits 0 once the system says it is done; 1 with the reason after 10 s.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

template <typename Done>
bool waitFor(Done done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    MSG msg;  // our own window must answer its messages meanwhile
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(50);
  }
  return false;
}

int fail(const char* why) {
  std::printf("%s\n", why);
  return 1;
}

int activateAway(HWND target) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"StandinOtherWindow";
  RegisterClassW(&wc);
  HWND other = CreateWindowExW(0, wc.lpszClassName, L"another window", WS_OVERLAPPEDWINDOW, 0, 0,
                               200, 100, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(other, SW_SHOW);
  SetForegroundWindow(other);
  if (!waitFor([&] { return GetForegroundWindow() == other; })) return fail("not activated away");
  SetForegroundWindow(target);
  if (!waitFor([&] { return GetForegroundWindow() == target; })) return fail("not activated again");
  DestroyWindow(other);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3)
    return fail("usage: window_tool.exe activate-away|activated|minimise|restore <title>");
  const std::wstring command = argv[1];
  HWND target = nullptr;
  if (!waitFor([&] { return (target = FindWindowW(nullptr, argv[2])) != nullptr; })) {
    return fail("no such window");
  }
  int rc = 0;
  if (command == L"activate-away") {
    rc = activateAway(target);
  } else if (command == L"activated") {
    SendMessageW(target, WM_ACTIVATE, WA_ACTIVE, 0);
  } else if (command == L"minimise") {
    ShowWindow(target, SW_MINIMIZE);
    if (!waitFor([&] { return IsIconic(target) != FALSE; })) rc = fail("not minimised");
  } else if (command == L"restore") {
    ShowWindow(target, SW_RESTORE);
    if (!waitFor([&] { return IsIconic(target) == FALSE; })) rc = fail("not restored");
  } else {
    rc = fail("unknown command");
  }
  if (rc == 0) std::printf("ok\n");
  return rc;
}
