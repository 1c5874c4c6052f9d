#pragma once
// Finding the central controller: the stored address, else one UDP request and its first reply.
#include <chrono>
#include <string>
#include <vector>

#include "common/error.h"

namespace net {

struct ServerAddress {
  std::string host;  // empty when nothing was found
  int port = 0;
  bool fromConfig = false;
};

// A descriptor that becomes readable when the search is to end at once (the client is quitting);
// -1 for none. The exchange then returns without a reply, an error or a log line.

// Deadlines of one UDP exchange, counted from the socket's opening; tests shorten them.
struct DiscoveryOptions {
  std::chrono::milliseconds sendDeadline{1000};
  std::chrono::milliseconds receiveDeadline{3000};
  unsigned short port = 57001;
};

ServerAddress discoverServer(const DiscoveryOptions& options = {}, int cancelFd = -1);

struct DiscoverResult {
  std::string host;
  int port = 0;
  Error error;
  bool cancelled = false;
};
DiscoverResult udpDiscover(const DiscoveryOptions& options = {}, int cancelFd = -1);

// The request datagram: {"type":"DISCOVER","version":"1.0"} (35 bytes).
const std::string& discoverRequest();
// 127.0.0.1, the local address, 255.255.255.255 and, for a dotted quad, its ".255" neighbour.
std::vector<std::string> discoveryDestinations(const std::string& localIP);

// The reply read into its record; `error` set when it is not JSON of the right types.
struct discoverResp {
  std::string Type;
  std::string ServerIP;
  long long WsPort = 0;
  std::string KolbrinName;
};
Error parseDiscoverResp(const std::string& bytes, discoverResp& out);

}  // namespace net
