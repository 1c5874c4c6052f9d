#pragma once
// The process-wide logger: text lines of key=value pairs on the standard output,
//   time="2025-01-31 23:59:59" level=info msg="..."
// usable from process start (before Init) and after Close.
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "common/error.h"

namespace logger {

enum class Level { Error, Warning, Info, Debug };

void Init();
void Close();

// Writes one whole line; never blocks the caller on a missing output.
void write(Level level, std::string_view message);

// Tests send lines to their own stream instead of the standard output (nullptr restores it).
void setOutputForTest(std::FILE* out);

// The text a message is written as: bare when it holds only [A-Za-z0-9-._/@^+], else quoted with
// Go-style escapes.
std::string quoteIfNeeded(std::string_view message);
// The whole line (with its line end) for a level, timestamp text and message.
std::string formatLine(Level level, std::string_view timestamp, std::string_view message);

namespace detail {
template <typename T>
std::string text(const T& v) {
  if constexpr (std::is_same_v<T, Error>) {
    return v.message();
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else {
    return fmt::format("{}", v);
  }
}
std::string apply(std::string_view format, const std::string* args, std::size_t count);
}  // namespace detail

// Formats with the placeholders %s, %d and %v (each takes the next argument's text form).
template <typename... Args>
std::string formatf(std::string_view format, const Args&... args) {
  const std::string texts[] = {detail::text(args)..., std::string()};
  return detail::apply(format, texts, sizeof...(Args));
}

template <typename... Args>
void Errorf(std::string_view f, const Args&... a) {
  write(Level::Error, formatf(f, a...));
}
template <typename... Args>
void Warnf(std::string_view f, const Args&... a) {
  write(Level::Warning, formatf(f, a...));
}
template <typename... Args>
void Infof(std::string_view f, const Args&... a) {
  write(Level::Info, formatf(f, a...));
}
template <typename... Args>
void Debugf(std::string_view f, const Args&... a) {
  write(Level::Debug, formatf(f, a...));
}

}  // namespace logger
