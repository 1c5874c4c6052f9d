#include "platform/open_url.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

namespace {

// One command-line argument as CommandLineToArgvW reads it back: quoted only when it must be.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace

void openBrowser(const std::string& url) {
  // rundll32 from the system folder by its full path, so no program of that name elsewhere on
  // the search path can stand in for it.
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::wstring program = std::wstring(system, n) + L"\\rundll32.exe";
  std::wstring commandLine =
      quoteArgument(program) + L" url.dll,FileProtocolHandler " + quoteArgument(win::widen(url));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return;
  }
  // Not waited for: the handles go at once, the process runs on.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace platform
