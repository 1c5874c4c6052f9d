// Private network namespaces for the Windows tests under Wine. A Windows program cannot make
// one, so scripts/test-windows.sh makes it for the whole run (loopback, and the LAN address on a
// veth pair) and says so in AC_TEST_NETNS and AC_TEST_LAN; these functions only check that.
#include <cstdlib>
#include <string>

#include "netns.h"

namespace testnet {

namespace {
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

bool enterPrivateNetns(std::string* why) {
  if (inPrivateNetns()) return true;
  *why = "not run by scripts/test-windows.sh, which makes the namespace (AC_TEST_NETNS unset)";
  return false;
}

bool inPrivateNetns() { return env("AC_TEST_NETNS") == "1"; }

bool addLanAddress(const std::string& cidr, std::string* why) {
  if (!inPrivateNetns()) {
    *why = "refusing to use an address outside a private network namespace";
    return false;
  }
  if (env("AC_TEST_LAN") == cidr) return true;
  *why = "the run's namespace has " + env("AC_TEST_LAN") + ", not " + cidr;
  return false;
}

}  // namespace testnet
