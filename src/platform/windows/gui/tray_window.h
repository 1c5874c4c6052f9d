#pragma once
// What the tray's hidden window is known by: its class, the icon's identifier, its callback
// message and its menu commands. Tests find the window by its class and drive it with these.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <functional>

namespace platform::tray {

inline constexpr const wchar_t* kTrayWindowClass = L"KolbrinACClientTray";
inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// The menu's items carry these commands, in menu order.
inline constexpr UINT kFirstMenuCommand = 100;

// Tests stand in for the taskbar: trays made after this call send their Shell_NotifyIconW calls
// here (an empty function restores the taskbar).
void setTaskbarForTest(std::function<BOOL(DWORD, NOTIFYICONDATAW*)> taskbar);

}  // namespace platform::tray
