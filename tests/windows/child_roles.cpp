// What the test program does when a test starts it as a second process.
#include <cstdio>

#include "child_process.h"
#include "config/config.h"
#include "platform/single_instance.h"

namespace wintest {

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Returns when the parent closes our standard input (or the read fails).
void waitForInputToClose() {
  char buf[64];
  while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
  }
}

// Takes the lock, says whether it got it, and holds it until the input closes.
int holdLock(const std::vector<std::string>& args) {
  auto lock = platform::single_instance::Lock::acquire(args.at(0));
  say(lock ? "held" : "busy");
  if (lock) waitForInputToClose();
  return 0;
}

// Stores the address the file does not hold yet and says so ("stored", or why not), then stores
// two addresses in turn as fast as it can, until killed.
int storeForever(const std::vector<std::string>& args) {
  config::initAt(args.at(0));
  const Error first = config::SetServerAddr("10.0.0.7", 9);
  say(first ? first.message() : "stored");
  for (unsigned i = 0;; ++i) {
    if (i % 2) {
      (void)config::SetServerAddr("10.0.0.7", 9);
    } else {
      (void)config::SetServerAddr("192.168.1.5", 8080);
    }
  }
}

// The client's own start: config.json beside the executable, found and rewritten.
int configBesideExecutable(const std::vector<std::string>&) {
  config::Init();
  say(config::path());
  const Error err = config::SetServerAddr("192.168.1.5", 8080);
  say(err ? err.message() : "stored");
  return 0;
}

}  // namespace

int runChildRole(const std::string& role, const std::vector<std::string>& args) {
  if (role == "hold-lock") return holdLock(args);
  if (role == "store-forever") return storeForever(args);
  if (role == "config-beside-executable") return configBesideExecutable(args);
  return -1;
}

}  // namespace wintest
