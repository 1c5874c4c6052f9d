/*
 * Reads the machine's IPv4 and IPv6 interface addresses and its host name from the system,
 * reporting failure of either query as an empty result.
 */
#include "platform/interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {

std::vector<InterfaceAddress> interfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  struct Entry {
    unsigned index;
    InterfaceAddress addr;
  };
  std::vector<Entry> entries;
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // An interface without an address has a null ifa_addr, so this check must precede the family
    // reads.
    if (it->ifa_addr == nullptr) continue;
    InterfaceAddress a;
    a.up = (it->ifa_flags & IFF_UP) != 0;
    a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    if (it->ifa_addr->sa_family == AF_INET) {
      a.family = AddressFamily::IPv4;
      std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, 4);
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      a.family = AddressFamily::IPv6;
      std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    // if_nametoindex gives 0 when the name no longer resolves, so such an entry sorts first.
    entries.push_back({if_nametoindex(it->ifa_name), a});
  }
  freeifaddrs(list);
  // getifaddrs lists by address family first; the identity wants interfaces in index order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& x, const Entry& y) { return x.index < y.index; });
  // Addresses of one interface keep their getifaddrs order: indexes 2, 1, 2 come out as 1, 2, 2.
  std::vector<InterfaceAddress> ordered;
  ordered.reserve(entries.size());
  for (const auto& e : entries) ordered.push_back(e.addr);
  return ordered;
}

std::string hostName() {
  char name[256] = {};
  // The zeroed last byte is withheld from the call, so a truncated name still ends in a null.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace platform
