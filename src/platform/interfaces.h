#pragma once
// The machine's network interfaces and its name, as the identity needs them.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class AddressFamily { IPv4, IPv6 };

// One address of one interface.
struct InterfaceAddress {
  bool up = false;
  bool loopback = false;
  AddressFamily family = AddressFamily::IPv4;
  std::uint8_t bytes[16]{};  // 4 bytes for IPv4, 16 for IPv6, in network order
};

// Every IPv4 and IPv6 address of every interface: interfaces in the system's index order, and
// within one interface the system's address order. Empty when the list cannot be had.
std::vector<InterfaceAddress> interfaceAddresses();

// The machine's host name; empty when it cannot be had.
std::string hostName();

}  // namespace platform
