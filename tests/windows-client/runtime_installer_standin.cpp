// Stands in for Microsoft's WebView2 runtime installer in the installer's test: the test puts it
// beside ac-client-setup.exe under the installer's usual name. It records the arguments it was
// given (one line in "<its own path>.args"), then, as a runtime install does, records the
// runtime's version where the installer looks and the runtime's folder where the loader looks:
// <AC_STANDIN_RUNTIME>\<version>, where the test put the idle runtime (the loader takes the
// version from the folder's name). AC_STANDIN_EXIT, when set, is
// its exit code instead, and then it records nothing: a failed install. Never installed or shipped.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr const wchar_t* kRuntime = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kVersion = L"130.0.2849.80";

bool setValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY k = nullptr;
  // The runtime records itself in the 32-bit view, as the real one does.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &k, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG r = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

}  // namespace

int main() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring args = std::wstring(self) + L".args";
  // Everything after the program's own name, as it was given.
  const wchar_t* line = GetCommandLineW();
  const bool quoted = *line == L'"';
  line = quoted ? std::wcschr(line + 1, L'"') : std::wcschr(line, L' ');
  line = line ? line + 1 : L"";
  while (*line == L' ') ++line;
  if (FILE* f = _wfopen(args.c_str(), L"a")) {
    std::fwprintf(f, L"%ls\n", line);
    std::fclose(f);
  }
  if (const char* code = std::getenv("AC_STANDIN_EXIT")) return std::atoi(code);
  const wchar_t* folder = _wgetenv(L"AC_STANDIN_RUNTIME");
  const std::wstring base = L"SOFTWARE\\Microsoft\\EdgeUpdate\\";
  const bool ok = setValue(base + L"Clients\\" + kRuntime, L"pv", kVersion) &&
                  (!folder || setValue(base + L"ClientState\\" + kRuntime, L"EBWebView",
                                       std::wstring(folder) + L"\\" + kVersion));
  return ok ? 0 : 1;
}
