#pragma once
// The process's standard output and the local clock, as the logger and the commands need them.
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

// Writes one whole line to standard output in one system call, so that lines of several threads
// or processes never interleave. A missing or closed output just loses the line.
void writeStdout(std::string_view line);

// The file the log goes to instead when the standard output is of no use, or empty when the lines
// are then lost. Windows: a windowed program started from the Run key or the Start menu has no
// standard output, so its lines go to the account's local application data. Linux: the desktop
// session keeps every program's output, so no file.
std::string logFileInstead();

// The calendar time in the machine's time zone.
std::tm localTime(std::time_t t);

}  // namespace platform
