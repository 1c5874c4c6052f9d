#pragma once
// config.json beside the executable: the central controller's address and the start-up flag.
// Process-wide, one record behind one read-write lock.
#include <string>

#include "common/error.h"

namespace config {

struct Config {
  std::string ServerIP;
  int ServerPort = 0;
  bool HasHandledStartup = false;
};

Error Init();

struct ServerAddr {
  std::string host;
  int port = 0;
};
ServerAddr GetServerAddr();
Error SetServerAddr(const std::string& host, int port);
bool GetHasHandledStartup();
Error SetHasHandledStartup(bool flag);

// The file's exact bytes for a record (two-space indent, fixed key order, "{}" when empty,
// no trailing line end).
std::string encode(const Config& c);
// Lenient reading: keys matched without regard to case, a wrong-typed value leaves its field
// empty, text that is not one JSON object (or starts with a byte-order mark) gives an empty record.
Config decode(const std::string& text);

// Like Init, but with the file at the given path (tests).
Error initAt(const std::string& path);
std::string path();

}  // namespace config
