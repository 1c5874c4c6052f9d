#include "log_capture.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "logger/logger.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

LogCapture::LogCapture() {
  static std::atomic<int> serial{0};
  path_ = (std::filesystem::temp_directory_path() /
           ("log-capture-" + std::to_string(Clock::now().time_since_epoch().count()) + "-" +
            std::to_string(++serial) + ".txt"))
              .string();
  file_ = std::fopen(path_.c_str(), "wb");
  logger::setOutputForTest(file_);
}
LogCapture::~LogCapture() {
  // The logger must let go of the file before it is closed, or a later log line would write to a
  // closed stream.
  logger::setOutputForTest(nullptr);
  if (file_) std::fclose(file_);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

namespace {
// The value after `key=` in a line: bare up to a space, or quoted with backslash escapes.
std::string field(const std::string& line, const std::string& key) {
  const auto at = line.find(" " + key + "=");
  if (at == std::string::npos) return {};
  // Steps over the space, the key and the equals sign: " msg=" found at 10 puts the value at 10 +
  // 3 + 2 = 15.
  std::size_t i = at + key.size() + 2;
  if (i >= line.size()) return {};
  if (line[i] != '"') return line.substr(i, line.find(' ', i) - i);
  std::string out;
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      // Any other escaped character stands for itself, so \" gives a quote and does not end the
      // value.
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    } else {
      out += line[i];
    }
  }
  return out;
}
}  // namespace

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::ifstream in(path_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();
  std::vector<Line> out;
  std::size_t start = 0;
  // Text after the last newline is left out, so a half-written line is not parsed until it is
  // complete.
  for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = all.substr(start, end - start);
    out.push_back({field(line, "level"), field(line, "msg")});
  }
  return out;
}

int LogCapture::count(const std::string& level, const std::string& msg) const {
  int n = 0;
  for (const auto& l : lines()) n += l.level == level && l.msg == msg;
  return n;
}

bool LogCapture::waitFor(const std::string& level, const std::string& msg,
                         std::chrono::milliseconds limit, int times) const {
  const auto until = Clock::now() + limit;
  // Counts before looking at the clock, so even a zero limit gets one check.
  while (count(level, msg) < times) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string LogCapture::dump() const {
  std::string out;
  for (const auto& l : lines()) out += l.level + ": " + l.msg + "\n";
  return out;
}
