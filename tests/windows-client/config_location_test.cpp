// Where the client keeps config.json: beside the executable, or, when an installer has put the
// "installed" marker there, in the machine's folder for it (the program's own folder is then
// writable by administrators alone).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/config_location.h"
#include "platform/windows/wide.h"

namespace {

using platform::win::widen;

std::string tempFolder(const char* name) {
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  const std::string folder = platform::win::narrow(base) + name + "\\";
  CreateDirectoryW(widen(folder).c_str(), nullptr);
  return folder;
}

TEST(ConfigLocation, BesideTheExecutableUnlessInstalled) {
  const std::string exe = tempFolder("程序 目录");  // a CJK name with a space, as users pick
  const std::string machine = tempFolder("machine") + "KolbrinACClient";
  DeleteFileW(widen(exe + "installed").c_str());
  RemoveDirectoryW(widen(exe + "installed").c_str());
  RemoveDirectoryW(widen(machine).c_str());

  EXPECT_EQ(platform::configFileFor(exe, machine), exe + "config.json");

  // A folder of that name is no marker.
  ASSERT_TRUE(CreateDirectoryW(widen(exe + "installed").c_str(), nullptr));
  EXPECT_EQ(platform::configFileFor(exe, machine), exe + "config.json");
  RemoveDirectoryW(widen(exe + "installed").c_str());

  HANDLE marker = CreateFileW(widen(exe + "installed").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);
  CloseHandle(marker);
  EXPECT_EQ(platform::configFileFor(exe, machine), machine + "\\config.json");
  // Made again when it has gone, so that the first write can succeed.
  const DWORD attributes = GetFileAttributesW(widen(machine).c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // Without a machine folder to be had, beside the executable after all.
  EXPECT_EQ(platform::configFileFor(exe, ""), exe + "config.json");

  DeleteFileW(widen(exe + "installed").c_str());
  RemoveDirectoryW(widen(machine).c_str());
}

}  // namespace
