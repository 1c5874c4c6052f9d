#pragma once
// The machine's identity, worked out afresh on every call (nothing cached).
#include <string>
#include <vector>

#include "platform/interfaces.h"

namespace net {

using platform::AddressFamily;
using platform::InterfaceAddress;

// The choice itself: first a 192.168./10. address, else any IPv4, else "127.0.0.1".
std::string chooseLocalIP(const std::vector<InterfaceAddress>& addresses);

std::string getLocalIP();
std::string GetMachineNo();
std::string machineNoOf(const std::string& localIP);
std::string getComputerName();

}  // namespace net
