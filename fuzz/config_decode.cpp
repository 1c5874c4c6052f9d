// config::decode on arbitrary bytes (UTF-8, UTF-16 after a byte-order mark), and a record it reads
// written back.
#include <cstdint>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto c = config::decode(text)) (void)config::encode(*c);
  return 0;
}
