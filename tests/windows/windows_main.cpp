// Entry of the Windows layer's test program: the tests, or one of the roles a test starts it in
// as a second process ("--child <role> <args...>", see child_process.h).
// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "platform/windows/wide.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    // The arguments again from the wide command line: argv holds them in the ANSI code page,
    // which has no room for the CJK folder names some roles get.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 3; i < count; ++i) args.push_back(platform::win::narrow(wide[i]));
    LocalFree(wide);
    return wintest::runChildRole(argv[2], args);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
