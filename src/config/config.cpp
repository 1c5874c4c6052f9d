#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <shared_mutex>

#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace config {
namespace {

std::shared_mutex g_mu;
std::string g_path;               // guarded by g_mu
std::optional<Config> g_record;   // guarded by g_mu

// A real config.json is a few dozen bytes; anything far larger is not ours and is not read.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

std::string executableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path().string();
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

// The package's layout: the program in a folder only root may write, and config.json in a state
// folder of its own that the accounts running the client may write.
constexpr const char* kInstallDir = "/opt/ac-client";
constexpr const char* kStateDir = "/var/lib/ac-client";

std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= kMaxFileBytes) {
    std::string data;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && data.size() <= kMaxFileBytes) {
      data.append(buf, static_cast<std::size_t>(n));
    }
    if (n == 0 && data.size() <= kMaxFileBytes) out = std::move(data);
  }
  ::close(fd);
  return out;
}

Error errnoError(const char* what, const std::string& path) {
  return Error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

// Writes to a temporary file in the same folder and renames it over the target, so a crash or a
// full disk mid-write never leaves a cut or empty config.json behind.
Error writeFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errnoError("open", tmp);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error err = errnoError("write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
    Error err = errnoError("sync", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error err = errnoError("rename", tmp);
    ::unlink(tmp.c_str());
    return err;
  }
  return {};
}

bool equalsFold(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

Error store() {  // caller holds g_mu exclusively
  return writeFileAtomically(g_path, encode(*g_record));
}

}  // namespace

std::string encode(const Config& c) {
  std::string lines;
  auto add = [&lines](const std::string& line) {
    if (!lines.empty()) lines += ",\n";
    lines += "  " + line;
  };
  if (!c.ServerIP.empty()) add("\"serverIP\": " + nlohmann::json(c.ServerIP).dump());
  if (c.ServerPort != 0) add("\"serverPort\": " + std::to_string(c.ServerPort));
  if (c.HasHandledStartup) add("\"hasHandledStartup\": true");
  return lines.empty() ? "{}" : "{\n" + lines + "\n}";
}

Config decode(const std::string& text) {
  Config c;
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) return c;
  // A value saved in another encoding (GBK, say) must not cost the rest of the file: invalid
  // bytes read as U+FFFD, the way the file's other readers take them.
  const auto doc = nlohmann::ordered_json::parse(utf8::makeValid(text), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return c;
  // Document order, so a later key wins over an earlier one that names the same field.
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (equalsFold(key, "serverIP")) {
      c.ServerIP = value.is_string() ? value.get<std::string>() : std::string();
    } else if (equalsFold(key, "serverPort")) {
      const bool fits = value.is_number_integer() && value.get<long long>() >= INT_MIN &&
                        value.get<long long>() <= INT_MAX &&
                        !(value.is_number_unsigned() && value.get<unsigned long long>() > INT_MAX);
      c.ServerPort = fits ? value.get<int>() : 0;
    } else if (equalsFold(key, "hasHandledStartup")) {
      c.HasHandledStartup = value.is_boolean() && value.get<bool>();
    }
  }
  return c;
}

Error initAt(const std::string& file) {
  std::unique_lock lock(g_mu);
  g_path = file;
  g_record = Config{};
  if (const auto text = readSmallFile(g_path)) g_record = decode(*text);
  return {};
}

std::string fileFor(const std::string& exeDir, const std::string& installDir,
                    const std::string& stateDir) {
  std::error_code ec;
  const bool installed = std::filesystem::equivalent(exeDir, installDir, ec) && !ec;
  return (std::filesystem::path(installed ? stateDir : exeDir) / "config.json").string();
}

Error Init() { return initAt(fileFor(executableDir(), kInstallDir, kStateDir)); }

std::string path() {
  std::shared_lock lock(g_mu);
  return g_path;
}

ServerAddr GetServerAddr() {
  std::shared_lock lock(g_mu);
  if (!g_record) return {};
  return {g_record->ServerIP, g_record->ServerPort};
}

bool GetHasHandledStartup() {
  std::shared_lock lock(g_mu);
  return g_record && g_record->HasHandledStartup;
}

Error SetServerAddr(const std::string& host, int port) {
  std::unique_lock lock(g_mu);
  if (!g_record) g_record = Config{};
  g_record->ServerIP = host;
  g_record->ServerPort = port;
  if (g_path.empty()) return Error("config: not initialised");
  return store();
}

Error SetHasHandledStartup(bool flag) {
  std::unique_lock lock(g_mu);
  if (!g_record) g_record = Config{};
  g_record->HasHandledStartup = flag;
  if (g_path.empty()) return Error("config: not initialised");
  return store();
}

}  // namespace config
