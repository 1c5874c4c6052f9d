#pragma once
// The process's standard output and the local clock, as the logger and the commands need them.
#include <ctime>
#include <string_view>

namespace platform {

// Writes one whole line to standard output in one system call, so that lines of several threads
// or processes never interleave. A missing or closed output just loses the line.
void writeStdout(std::string_view line);

// The calendar time in the machine's time zone.
std::tm localTime(std::time_t t);

}  // namespace platform
