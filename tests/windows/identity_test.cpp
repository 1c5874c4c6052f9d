// The identity from the adapter list of GetAdaptersAddresses: the list read in its order, fed to
// the same choice as on Linux.
#include <gtest/gtest.h>

// winsock2.h first: windows.h would otherwise bring the older winsock.h, which clashes with it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/identity.h"
#include "platform/windows/adapters.h"

namespace {

// Adapters as GetAdaptersAddresses links them, built in memory.
class AdapterList {
 public:
  void add(IFTYPE type, IF_OPER_STATUS status, const std::vector<const char*>& addresses) {
    auto& adapter = adapters_.emplace_back();
    adapter.IfType = type;
    adapter.OperStatus = status;
    IP_ADAPTER_UNICAST_ADDRESS* last = nullptr;
    for (const char* text : addresses) {
      auto& unicast = unicasts_.emplace_back();
      auto& storage = sockaddrs_.emplace_back();
      if (std::strchr(text, ':') != nullptr) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
        a6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &a6->sin6_addr);
        unicast.Address.iSockaddrLength = sizeof(sockaddr_in6);
      } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
        a4->sin_family = AF_INET;
        inet_pton(AF_INET, text, &a4->sin_addr);
        unicast.Address.iSockaddrLength = sizeof(sockaddr_in);
      }
      unicast.Address.lpSockaddr = reinterpret_cast<SOCKADDR*>(&storage);
      (last ? last->Next : adapter.FirstUnicastAddress) = &unicast;
      last = &unicast;
    }
    if (adapters_.size() > 1) adapters_[adapters_.size() - 2].Next = &adapter;
  }
  const IP_ADAPTER_ADDRESSES* first() const {
    return adapters_.empty() ? nullptr : &adapters_.front();
  }

 private:
  // Deques: what was added keeps its address, so the links stay valid.
  std::deque<IP_ADAPTER_ADDRESSES> adapters_;
  std::deque<IP_ADAPTER_UNICAST_ADDRESS> unicasts_;
  // sockaddr_storage is large and aligned enough for either address family, so one deque serves
  // both.
  std::deque<sockaddr_storage> sockaddrs_;
};

constexpr IFTYPE kEthernet = IF_TYPE_ETHERNET_CSMACD;
constexpr IFTYPE kWifi = IF_TYPE_IEEE80211;
constexpr IFTYPE kLoopback = IF_TYPE_SOFTWARE_LOOPBACK;

TEST(AdapterIdentity, ChoiceFromTheAdapterList) {
  struct Adapter {
    IFTYPE type;
    IF_OPER_STATUS status;
    std::vector<const char*> addresses;
  };
  struct Case {
    const char* name;
    std::vector<Adapter> adapters;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"no adapters", {}, "127.0.0.1"},
      {"LAN range on a later adapter wins",
       {{kEthernet, IfOperStatusUp, {"172.16.0.7"}}, {kWifi, IfOperStatusUp, {"10.0.0.7"}}},
       "10.0.0.7"},
      {"only another range", {{kEthernet, IfOperStatusUp, {"172.16.0.7"}}}, "172.16.0.7"},
      {"first match in adapter and address order",
       {{kEthernet, IfOperStatusUp, {"fe80::1", "10.1.2.3", "192.168.1.23"}},
        {kWifi, IfOperStatusUp, {"192.168.9.9"}}},
       "10.1.2.3"},
      {"a disconnected adapter is skipped",
       {{kEthernet, IfOperStatusDown, {"192.168.1.5"}}, {kWifi, IfOperStatusUp, {"169.254.3.4"}}},
       "169.254.3.4"},
      {"the loopback adapter is skipped",
       {{kLoopback, IfOperStatusUp, {"127.0.0.1", "192.168.7.7"}}},
       "127.0.0.1"},
      {"an IPv4-mapped IPv6 address counts as IPv4",
       {{kEthernet, IfOperStatusUp, {"2001:db8::5", "::ffff:192.168.1.50"}}},
       "192.168.1.50"},
      {"IPv6 only", {{kEthernet, IfOperStatusUp, {"2001:db8::5"}}}, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    AdapterList list;
    for (const auto& a : c.adapters) list.add(a.type, a.status, a.addresses);
    const std::string ip = net::chooseLocalIP(platform::win::fromAdapters(list.first()));
    EXPECT_EQ(ip, c.expected) << c.name;
  }
}

TEST(AdapterIdentity, TheMachineNumberIsTheLastPart) {
  AdapterList list;
  list.add(kEthernet, IfOperStatusUp, {"192.168.1.23"});
  EXPECT_EQ(net::machineNoOf(net::chooseLocalIP(platform::win::fromAdapters(list.first()))), "23");
}

// The system's own list and name, in the run's namespace (scripts/test-windows.sh): loopback and
// one LAN address, on the host "ac-test-pc".
TEST(AdapterIdentity, TheSystemsAdaptersAndName) {
  // No list is passed in here, so these expectations hold only where the system itself has this
  // address and host name.
  EXPECT_EQ(net::getLocalIP(), "192.168.1.23");
  EXPECT_EQ(net::GetMachineNo(), "23");
  EXPECT_EQ(net::getComputerName(), "ac-test-pc");
}

}  // namespace
