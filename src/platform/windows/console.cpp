#include "platform/console.h"

// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "platform/windows/wide.h"

namespace platform {

namespace {

// Beside the web view's data, in the account's own folder: every account may write it.
constexpr const wchar_t* kLogFolder = L"\\KolbrinACClient";
constexpr const wchar_t* kLogFile = L"\\ac-client.log";

// Started from the Run key, the Start menu or Explorer, a windowed program has no standard output;
// one started with its output redirected has a file or a pipe there.
bool stdoutUsable() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(out) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

std::string logFileInstead() {
  if (stdoutUsable()) return {};
  std::string path;
  PWSTR base = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base))) {
    const std::wstring folder = std::wstring(base) + kLogFolder;
    CreateDirectoryW(folder.c_str(), nullptr);
    path = win::narrow(folder + kLogFile);
  }
  CoTaskMemFree(base);
  return path;
}

// A GUI-subsystem program has no console; a parent that redirected the output still gets the lines.
void writeStdout(std::string_view line) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(out, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

std::tm localTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace platform
