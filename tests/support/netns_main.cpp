// Entry of the network test binary: the whole process runs in a private network namespace.
// If one cannot be made the tests fail loudly; they never fall back to the host's network.
#include <gtest/gtest.h>

#include <cstdio>

#include "netns.h"

int main(int argc, char** argv) {
  std::string why;
  if (!testnet::enterPrivateNetns(&why)) {
    std::fprintf(stderr, "FATAL: no private network namespace: %s\n", why.c_str());
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
