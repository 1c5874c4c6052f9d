#include "netns.h"

#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace testnet {
namespace {

struct stat g_host {};
bool g_host_known = false;

bool run(std::vector<std::string> argv, std::string* why) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    *why = "cannot start " + argv[0];
    return false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = "command failed: " + argv[0] + " " + argv[1] + " " + argv[2];
    return false;
  }
  return true;
}

}  // namespace

bool inPrivateNetns() {
  struct stat self {};
  if (!g_host_known || stat("/proc/self/ns/net", &self) != 0) return false;
  return self.st_ino != g_host.st_ino || self.st_dev != g_host.st_dev;
}

bool enterPrivateNetns(std::string* why) {
  // Remember the namespace we leave, so later checks can prove we are no longer in it.
  g_host_known = stat("/proc/self/ns/net", &g_host) == 0;
  if (unshare(CLONE_NEWNET) != 0) {
    *why = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
    return false;
  }
  // A host name of our own too, so what the client reports of this computer is known exactly.
  if (unshare(CLONE_NEWUTS) != 0 || sethostname(kHostName, std::strlen(kHostName)) != 0) {
    *why = std::string("cannot set a private host name: ") + std::strerror(errno);
    return false;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = "socket failed";
    return false;
  }
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  close(fd);
  if (!ok) *why = "cannot bring loopback up in the new namespace";
  return ok;
}

bool addLanAddress(const std::string& cidr, std::string* why) {
  if (!inPrivateNetns()) {
    *why = "refusing to add an address outside a private network namespace";
    return false;
  }
  if (if_nametoindex("lan0") != 0) return true;  // an earlier test of this process made it
  // With a default route, as on a café PC, the limited broadcast (255.255.255.255) can be sent.
  return run({"ip", "link", "add", "lan0", "type", "veth", "peer", "name", "lan1"}, why) &&
         run({"ip", "addr", "add", cidr, "dev", "lan0"}, why) &&
         run({"ip", "link", "set", "lan1", "up"}, why) &&
         run({"ip", "link", "set", "lan0", "up"}, why) &&
         run({"ip", "route", "add", "default", "dev", "lan0"}, why);
}

}  // namespace testnet
