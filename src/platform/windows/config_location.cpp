#include "platform/config_location.h"

// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "platform/files.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// Under the machine's program data (C:\ProgramData); the installer lets the Users group write it.
constexpr const wchar_t* kMachineFolder = L"\\KolbrinACClient";

}  // namespace

std::string configFileFor(const std::string& exeFolder, const std::string& machineFolder) {
  const DWORD marker = GetFileAttributesW(win::widen(exeFolder + kInstalledMarker).c_str());
  if (marker == INVALID_FILE_ATTRIBUTES || (marker & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      machineFolder.empty()) {
    return exeFolder + "config.json";
  }
  // The installer made it; should it have gone since, the accounts may still create it there.
  CreateDirectoryW(win::widen(machineFolder).c_str(), nullptr);
  return machineFolder + "\\config.json";
}

std::string configFilePath() {
  std::string machineFolder;
  PWSTR base = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &base))) {
    machineFolder = win::narrow(std::wstring(base) + kMachineFolder);
  }
  CoTaskMemFree(base);
  return configFileFor(besideExecutable(""), machineFolder);
}

}  // namespace platform
