#pragma once
// Finding the central controller: the stored address, else one UDP request and its first reply.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"

namespace boost::asio {
class io_context;
}

namespace net {

struct ServerAddress {
  std::string host;  // empty when nothing was found
  int port = 0;
  bool fromConfig = false;
};

// Ends a search at once, from any thread (the client is quitting); a search begun afterwards ends
// at once too. The exchange then returns without a reply, an error or a log line.
class DiscoveryCancel {
 public:
  void cancel();

 private:
  friend class CancelScope;
  std::mutex mu_;
  bool cancelled_ = false;
  boost::asio::io_context* running_ = nullptr;  // the exchange under way, guarded by mu_
};

// Deadlines of one UDP exchange, counted from the socket's opening; tests shorten them.
struct DiscoveryOptions {
  std::chrono::milliseconds sendDeadline{1000};
  std::chrono::milliseconds receiveDeadline{3000};
  unsigned short port = 57001;
};

ServerAddress discoverServer(const DiscoveryOptions& options = {},
                             DiscoveryCancel* cancel = nullptr);

// One UDP exchange: the address of the first reply, else the error. A cancelled search gives
// neither an address nor an error.
Result<ServerAddress> udpDiscover(const DiscoveryOptions& options = {},
                                  DiscoveryCancel* cancel = nullptr);

// The request datagram: {"type":"DISCOVER","version":"1.0"} (35 bytes).
const std::string& discoverRequest();
// 127.0.0.1, the local address, 255.255.255.255 and, for a dotted quad, its ".255" neighbour.
std::vector<std::string> discoveryDestinations(const std::string& localIP);

// The reply read into its record; the error set when it is not JSON of the right types, the
// record then holding what could be read.
struct discoverResp {
  std::string Type;
  std::string ServerIP;
  long long WsPort = 0;
  std::string KolbrinName;
};
Result<discoverResp> parseDiscoverResp(const std::string& bytes);

}  // namespace net
