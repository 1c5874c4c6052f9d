#pragma once
// A file for one test's captured output, read back and gone when it is closed.
#include <cstdio>

#ifdef _WIN32
#include <process.h>

#include <atomic>
#include <filesystem>
#include <string>
#endif

inline std::FILE* scratchFile() {
#ifdef _WIN32
  // Not tmpfile: msvcrt names it "\s<pid>.<n>" at the root of the current drive, and under Wine
  // test processes of other prefixes (other servers) repeat the pid, so two runs took one name
  // and one of them got no file at all. The temp folder is the prefix's own.
  static std::atomic<int> serial{0};
  const auto path = std::filesystem::temp_directory_path() /
                    ("scratch-" + std::to_string(_getpid()) + "-" + std::to_string(++serial));
  return _wfopen(path.c_str(), L"w+bD");  // D: deleted when closed
#else
  return std::tmpfile();
#endif
}
