/*
 * Picks one IPv4 address from the machine's network interfaces and derives the machine number from
 * its last part. The choice and the derivation work only on their arguments; thin wrappers feed
 * them live platform data. Among equally good addresses the first listed wins, so the order of the
 * list matters.
 */
#include "net/identity.h"

#include <cstring>

namespace net {
namespace {

// IPv4 address of an entry (an IPv4-mapped IPv6 address counts as IPv4), or nothing.
bool ipv4Of(const InterfaceAddress& a, std::uint8_t out[4]) {
  if (a.family == AddressFamily::IPv4) {
    std::memcpy(out, a.bytes, 4);
    return true;
  }
  if (a.family == AddressFamily::IPv6) {
    static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a.bytes, kMapped, 12) == 0) {
      std::memcpy(out, a.bytes + 12, 4);
      return true;
    }
  }
  return false;
}

std::string dotted(const std::uint8_t b[4]) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

}  // namespace

std::string chooseLocalIP(const std::vector<InterfaceAddress>& addresses) {
  auto usable = [](const InterfaceAddress& a, std::uint8_t ip[4]) {
    // The order matters: ip is filled only once ipv4Of succeeds, so its first byte is read last.
    return a.up && !a.loopback && ipv4Of(a, ip) && ip[0] != 127;
  };
  for (const auto& a : addresses) {  // first pass: the usual private LAN ranges
    std::uint8_t ip[4];
    if (!usable(a, ip)) continue;
    const std::string text = dotted(ip);
    if (text.rfind("192.168.", 0) == 0 || text.rfind("10.", 0) == 0) return text;
  }
  for (const auto& a : addresses) {  // second pass: any IPv4 address
    std::uint8_t ip[4];
    if (usable(a, ip)) return dotted(ip);
  }
  return "127.0.0.1";
}

std::string getLocalIP() { return chooseLocalIP(platform::interfaceAddresses()); }

std::string machineNoOf(const std::string& localIP) {
  const auto dot = localIP.rfind('.');
  return dot == std::string::npos ? localIP : localIP.substr(dot + 1);
}

std::string GetMachineNo() { return machineNoOf(getLocalIP()); }

std::string getComputerName() { return platform::hostName(); }

}  // namespace net
