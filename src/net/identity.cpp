#include "net/identity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace net {
namespace {

// IPv4 address of an entry (an IPv4-mapped IPv6 address counts as IPv4), or nothing.
bool ipv4Of(const InterfaceAddress& a, std::uint8_t out[4]) {
  if (a.family == AF_INET) {
    std::memcpy(out, a.bytes, 4);
    return true;
  }
  if (a.family == AF_INET6) {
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

std::string getLocalIP() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  struct Entry {
    unsigned index;
    InterfaceAddress addr;
  };
  std::vector<Entry> entries;
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr) continue;
    InterfaceAddress a;
    a.up = (it->ifa_flags & IFF_UP) != 0;
    a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    a.family = it->ifa_addr->sa_family;
    if (a.family == AF_INET) {
      std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, 4);
    } else if (a.family == AF_INET6) {
      std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    entries.push_back({if_nametoindex(it->ifa_name), a});
  }
  freeifaddrs(list);
  // Interfaces in index order; within one interface the system's address order is kept.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& x, const Entry& y) { return x.index < y.index; });
  std::vector<InterfaceAddress> ordered;
  ordered.reserve(entries.size());
  for (const auto& e : entries) ordered.push_back(e.addr);
  return chooseLocalIP(ordered);
}

std::string machineNoOf(const std::string& localIP) {
  const auto dot = localIP.rfind('.');
  return dot == std::string::npos ? localIP : localIP.substr(dot + 1);
}

std::string GetMachineNo() { return machineNoOf(getLocalIP()); }

std::string getComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace net
