#pragma once
// A window's scale in dots per inch.
#include <windows.h>

#include "platform/windows/webview/geometry.h"

namespace platform::geometry {

// GetDpiForWindow came with Windows 10 1607; before it, the system's one DPI applies.
inline unsigned dpiOf(HWND window) {
  using Fn = UINT(WINAPI*)(HWND);
  static const Fn fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (fn) {
    if (const UINT dpi = fn(window)) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

}  // namespace platform::geometry
