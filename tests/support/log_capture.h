#pragma once
// The client's log lines, taken from the logger's test output while the capture lives.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  struct Line {
    std::string level;
    std::string msg;
  };
  std::vector<Line> lines() const;
  int count(const std::string& level, const std::string& msg) const;
  bool waitFor(const std::string& level, const std::string& msg, std::chrono::milliseconds limit,
               int times = 1) const;
  std::string dump() const;

 private:
  std::string path_;  // a file of its own, read back through a second handle
  std::FILE* file_;
};
