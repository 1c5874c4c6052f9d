#include "net/payload.h"

namespace net {

std::string encodePayload(const Payload& payload) {
  if (const auto* raw = std::get_if<jsonRaw>(&payload)) return raw->text;
  if (const auto* value = std::get_if<Value>(&payload)) {
    // Replace rather than throw on text that is not valid UTF-8: an event always reaches the page.
    return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return "null";
}

}  // namespace net
