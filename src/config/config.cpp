#include "config/config.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "logger/logger.h"
#include "platform/config_location.h"
#include "platform/files.h"
#include "types/fields.h"

template <>
struct types::fields::Schema<config::Config> {
  using R = config::Config;
  static constexpr std::string_view name = "Config";
  static constexpr Field<R> fields[] = {
      F<&R::ServerIP>("serverIP"),
      F<&R::ServerPort>("serverPort"),
      F<&R::HasHandledStartup>("hasHandledStartup"),
  };
};

namespace config {
namespace {

std::shared_mutex g_mu;
std::string g_path;              // guarded by g_mu
std::optional<Config> g_record;  // guarded by g_mu

// A real config.json is a few dozen bytes; anything far larger is not ours and is not read.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

bool startsWith(const std::string& bytes, std::string_view mark) {
  return bytes.compare(0, mark.size(), mark) == 0;
}

// The file's bytes as valid UTF-8, its byte-order mark dropped.
std::string textOf(const std::string& bytes) {
  const std::string_view all(bytes);
  if (startsWith(bytes, "\xEF\xBB\xBF")) return utf8::makeValid(all.substr(3));
  if (startsWith(bytes, "\xFF\xFE")) return utf8::fromUtf16(all.substr(2), false);
  if (startsWith(bytes, "\xFE\xFF")) return utf8::fromUtf16(all.substr(2), true);
  return utf8::makeValid(all);
}

Error store() {  // caller holds g_mu exclusively
  return platform::replaceFile(g_path, encode(*g_record));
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

std::optional<Config> decode(const std::string& bytes) {
  // A value saved in another encoding (GBK, say) must not cost the rest of the file: invalid
  // bytes read as U+FFFD, the way the file's other readers take them.
  const auto doc = nlohmann::ordered_json::parse(textOf(bytes), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  // Lenient: a wrong-typed value empties its field and is no error.
  return types::fields::read<Config>(doc, {.clearMismatched = true}).value;
}

Error initAt(const std::string& file) {
  std::unique_lock lock(g_mu);
  g_path = file;
  g_record = Config{};
  if (const auto bytes = platform::readSmallFile(g_path, kMaxFileBytes)) {
    if (auto record = decode(*bytes)) {
      g_record = std::move(*record);
      return {};
    }
  }
  // Unreadable, too large or not a record (a missing file is not renamed): kept for whoever put
  // it there to see, since the start's first write would replace it.
  const std::string aside = g_path + ".bad";
  if (platform::renameFile(g_path, aside)) {
    logger::Warnf("配置文件无法读取，已另存为 %s", aside);
  }
  return {};
}

std::string fileFor(const std::string& exeDir, const std::string& installDir,
                    const std::string& stateDir) {
  std::error_code ec;
  const bool installed = std::filesystem::equivalent(exeDir, installDir, ec) && !ec;
  return (std::filesystem::path(installed ? stateDir : exeDir) / "config.json").string();
}

Error Init() { return initAt(platform::configFilePath()); }

std::string path() {
  std::shared_lock lock(g_mu);
  return g_path;
}

namespace {

// A decimal number without sign or leading zero, at most max; nothing otherwise.
std::optional<int> plainNumber(std::string_view digits, int max) {
  if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return {};
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
    n = n * 10 + (c - '0');
  }
  if (n > max) return {};
  return n;
}

}  // namespace

std::optional<ServerAddr> ParseServerAddr(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return {};
  const auto port = plainNumber(text.substr(colon + 1), 65535);
  if (!port || *port == 0) return {};
  const std::string_view host = text.substr(0, colon);
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const auto dot = part < 3 ? host.find('.', start) : host.size();
    if (dot == std::string_view::npos || !plainNumber(host.substr(start, dot - start), 255)) {
      return {};
    }
    start = dot + 1;
  }
  return ServerAddr{std::string(host), *port};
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
