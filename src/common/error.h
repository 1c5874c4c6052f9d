#pragma once
#include <string>
#include <utility>

// An operation's outcome: empty on success, otherwise the failure's message.
// Errors cross module boundaries as values; nothing is thrown across them.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)), failed_(true) {}

  explicit operator bool() const { return failed_; }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
  bool failed_ = false;
};

// A value and the error met while making it, returned whole instead of through an out-parameter.
// Each function says what the value holds when the error is set (its default, or what could be
// read).
template <typename T>
struct Result {
  T value{};
  Error error;
};
