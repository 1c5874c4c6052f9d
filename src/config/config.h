#pragma once
// config.json: the central controller's address and the start-up flag. Process-wide, one record
// behind one read-write lock. Where the file lives is decided in one place, fileFor.
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace config {

struct Config {
  std::string ServerIP;
  int ServerPort = 0;
  bool HasHandledStartup = false;
};

// Loads config.json from where fileFor puts it for this executable. A file there that holds no
// record is renamed config.json.bad (replacing an older one), with a warning, so that the first
// write does not destroy what someone put there.
Error Init();

// Where config.json lives. A copy of the client run from a folder of its own keeps it beside the
// executable. The installed client (its executable in installDir, a folder that only the
// administrator may write, so that no account can replace the program every account runs) keeps it
// in stateDir instead, a folder that holds nothing else and that the accounts running the client
// may write. On Linux: /opt/ac-client and /var/lib/ac-client, as the package lays them out.
std::string fileFor(const std::string& exeDir, const std::string& installDir,
                    const std::string& stateDir);

struct ServerAddr {
  std::string host;
  int port = 0;
};
ServerAddr GetServerAddr();
// An address as an administrator gives it at install time, "192.0.2.10:8080": an IPv4 address in
// dotted form and a port from 1 to 65535, each number in plain decimal (no sign, no leading zero,
// which some readers take as octal). Nothing for any other text.
std::optional<ServerAddr> ParseServerAddr(std::string_view text);
Error SetServerAddr(const std::string& host, int port);
bool GetHasHandledStartup();
Error SetHasHandledStartup(bool flag);

// The file's exact bytes for a record (two-space indent, fixed key order, "{}" when empty,
// no trailing line end).
std::string encode(const Config& c);
// Lenient reading of the file's bytes: keys matched without regard to case, a wrong-typed value
// leaves its field empty. UTF-8 may start with a byte-order mark; UTF-16 is read when it starts
// with one (Windows editors and PowerShell save text so). Nothing when the text is not one JSON
// object.
std::optional<Config> decode(const std::string& bytes);

// Like Init, but with the file at the given path (tests).
Error initAt(const std::string& path);
std::string path();

}  // namespace config
