#include "logger/logger.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>

#include "common/utf8.h"
#include "logger/log_file.h"
#include "platform/console.h"

namespace logger {
namespace {

// The log file, where there is one: 1 MiB and the one before it. A disk that stalls holds up to
// 256 KiB of lines in memory before lines are dropped; the process's end waits a second for them.
constexpr std::uintmax_t kFileCap = 1024 * 1024;
constexpr std::size_t kMaxQueued = 256 * 1024;
constexpr std::chrono::seconds kFlushWait{1};

std::mutex g_mu;                  // one whole line per write, lines never interleave
std::FILE* g_test_out = nullptr;  // guarded by g_mu

const char* levelName(Level level) {
  switch (level) {
    case Level::Error:
      return "error";
    case Level::Warning:
      return "warning";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
  }
  return "info";
}

bool isBare(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
}

// Runes that Go's %q writes as escapes although they are valid: C1 controls and the
// invisible separators and format characters most likely to appear in messages.
bool isUnprintable(char32_t r) {
  return (r >= 0x80 && r <= 0xA0) || r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF ||
         (r >= 0x200B && r <= 0x200F) || (r >= 0x2060 && r <= 0x2064);
}

std::string timestampNow() {
  std::time_t now = std::time(nullptr);
  const std::tm local = platform::localTime(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

std::string dropNote(std::size_t lines) {
  return formatLine(Level::Warning, timestampNow(),
                    formatf("日志文件写入过慢，%d 行日志丢失", lines));
}

// Made with the first line when the standard output goes nowhere, and never destroyed: a line
// logged while the process ends still finds it. Its lines are written before the process ends.
QueuedWriter* fileOutput() {
  static QueuedWriter* const writer = []() -> QueuedWriter* {
    const std::string path = platform::logFileInstead();
    if (path.empty()) return nullptr;
    try {
      auto file = std::make_shared<RotatingFile>(path, kFileCap);
      auto* w = new QueuedWriter([file](const std::string& text) { file->write(text); }, kMaxQueued,
                                 dropNote);
      std::atexit([] { (void)fileOutput()->flush(kFlushWait); });
      return w;
    } catch (const std::system_error&) {  // no thread for it: the lines are lost, as without a file
      return nullptr;
    }
  }();
  return writer;
}

}  // namespace

std::string quoteIfNeeded(std::string_view m) {
  bool bare = true;
  for (unsigned char c : m) bare = bare && isBare(c);
  if (bare) return std::string(m);
  std::string out;
  out.reserve(m.size() + 2);
  out += '"';
  // Runs of runes that stand as they are are copied whole: a long message (a peer's bad line)
  // costs one append per escape rather than one per rune.
  std::size_t run = 0;
  for (std::size_t i = 0; i < m.size();) {
    char32_t r = 0;
    const std::size_t len = utf8::rune(m, i, r);
    const bool plain =
        len != 0 && r >= 0x20 && r != 0x7F && r != '"' && r != '\\' && !isUnprintable(r);
    if (plain) {
      i += len;
      continue;
    }
    out.append(m.substr(run, i - run));
    if (len == 0) {  // an invalid byte is written as \xNN, as Go does
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(m[i]));
      run = i += 1;
      continue;
    }
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (r < 0x20 || r == 0x7F) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
        } else {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        }
    }
    run = i += len;
  }
  out.append(m.substr(run));
  out += '"';
  return out;
}

std::string formatLine(Level level, std::string_view timestamp, std::string_view message) {
  std::string line = fmt::format("time=\"{}\" level={}", timestamp, levelName(level));
  if (!message.empty()) {
    line += " msg=";
    line += quoteIfNeeded(message);
  }
  line += '\n';
  return line;
}

void write(Level level, std::string_view message) {
  const std::string line = formatLine(level, timestampNow(), message);
  std::lock_guard lock(g_mu);
  if (g_test_out != nullptr) {
    std::fwrite(line.data(), 1, line.size(), g_test_out);
    std::fflush(g_test_out);
    return;
  }
  if (QueuedWriter* file = fileOutput()) {
    file->push(line);
    return;
  }
  platform::writeStdout(line);
}

void Init() {
  // The writer needs no state of its own beyond its lock; Init only has to exist so that the
  // start-up order of the program reads as designed. The minimum level is debug.
}

// Lines still on their way to the file are written; logging goes on after.
void Close() {
  if (QueuedWriter* file = fileOutput()) (void)file->flush(kFlushWait);
}

void setOutputForTest(std::FILE* out) {
  std::lock_guard lock(g_mu);
  g_test_out = out;
}

namespace detail {
std::string apply(std::string_view format, const std::string* args, std::size_t count) {
  std::string out;
  out.reserve(format.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char verb = format[i + 1];
      if (verb == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (verb == 's' || verb == 'd' || verb == 'v') {
        out += next < count ? args[next] : std::string("%!") + verb + "(MISSING)";
        ++next;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}
}  // namespace detail

}  // namespace logger
