// config::decode on arbitrary bytes, and its output written back.
#include <cstdint>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const config::Config c = config::decode(text);
  (void)config::encode(c);
  return 0;
}
