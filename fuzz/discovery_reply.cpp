// libFuzzer target: reading a discovery reply datagram.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)net::parseDiscoverResp(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
