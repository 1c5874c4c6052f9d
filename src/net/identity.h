#pragma once
// The machine's identity, worked out afresh on every call (nothing cached).
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// One address of one interface, in the order the system lists them.
struct InterfaceAddress {
  bool up = false;
  bool loopback = false;
  int family = 0;             // AF_INET or AF_INET6
  std::uint8_t bytes[16]{};   // 4 bytes for AF_INET, 16 for AF_INET6
};

// The choice itself: first a 192.168./10. address, else any IPv4, else "127.0.0.1".
std::string chooseLocalIP(const std::vector<InterfaceAddress>& addresses);

std::string getLocalIP();
std::string GetMachineNo();
std::string machineNoOf(const std::string& localIP);
std::string getComputerName();

}  // namespace net
