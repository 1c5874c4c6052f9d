/*
 * Writes lines straight to the standard output descriptor, unbuffered, and converts times to local
 * time.
 */
#include "platform/console.h"

#include <unistd.h>

namespace platform {

void writeStdout(std::string_view line) {
  const char* p = line.data();
  std::size_t left = line.size();
  // A short write continues with the remaining bytes; an error drops them.
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string logFileInstead() { return {}; }

std::tm localTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace platform
