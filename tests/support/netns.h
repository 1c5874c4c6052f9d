#pragma once
// Private network namespaces for tests: nothing a test sends can reach the host's interfaces.
#include <string>

namespace testnet {

// The host name inside the private namespaces (a UTS namespace comes with the network one).
inline constexpr const char* kHostName = "ac-test-pc";

// Moves the calling process into a new network namespace of its own, with loopback up.
bool enterPrivateNetns(std::string* why);

// True when enterPrivateNetns moved this process out of the namespace it started in.
bool inPrivateNetns();

// Gives the private namespace a LAN-like address (e.g. "192.168.1.23/24") on one end of a veth
// pair, with a default route through it. Refuses to run in the host's namespace. A second call
// in the same process keeps the first address.
bool addLanAddress(const std::string& cidr, std::string* why);

}  // namespace testnet
