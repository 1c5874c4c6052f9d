#pragma once
// Private network namespaces for tests: nothing a test sends can reach the host's interfaces.
#include <string>

namespace testnet {

// Moves the calling process into a new network namespace of its own, with loopback up.
bool enterPrivateNetns(std::string* why);

// True when enterPrivateNetns moved this process out of the namespace it started in.
bool inPrivateNetns();

// Gives the private namespace a LAN-like address (e.g. "192.168.1.23/24") on one end of a veth
// pair. Refuses to run in the host's namespace.
bool addLanAddress(const std::string& cidr, std::string* why);

}  // namespace testnet
