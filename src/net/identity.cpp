// Placeholder until the interface walk lands.
#include "net/identity.h"

namespace net {

std::string getLocalIP() { return "127.0.0.1"; }
std::string machineNoOf(const std::string& ip) { return ip.substr(ip.rfind('.') + 1); }
std::string GetMachineNo() { return machineNoOf(getLocalIP()); }
std::string getComputerName() { return {}; }

}  // namespace net
