#pragma once
// What the tray's hidden window is known by: its class, the icon's identifier, its callback
// message and its menu commands. Tests find the window by its class and drive it with these.
#include <windows.h>

namespace tray {

inline constexpr const wchar_t* kTrayWindowClass = L"KolbrinACClientTray";
inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// The menu's items carry these commands, in menu order.
inline constexpr UINT kFirstMenuCommand = 100;

}  // namespace tray
